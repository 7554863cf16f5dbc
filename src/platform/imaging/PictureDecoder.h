#pragma once

#include "platform/imaging/DecodeRequest.h"
#include "platform/imaging/DecoderChannel.h"

#include <QImage>
#include <QObject>

#include <array>
#include <functional>

// Where the application has every picture from outside decoded (answer images, server icons,
// attachment thumbnails, pasted and clipboard pictures): never in its own process, but in a
// decoder process with hard limits (DecoderChannel, DecoderProcess), so that a picture can cost
// itself, never the application's memory, time or life. Bytes go in, pixels come out; the
// decoder is given no file name.
//
// Two lanes, each its own decoder process with its own queue: the user's own files and pastes
// never wait behind pictures from answers and servers, which may each take up to the deadline.
class PictureDecoder : public QObject {
    Q_OBJECT
public:
    enum class Lane { remote, user };
    using Done = DecoderChannel::Done;

    // The decoder the application uses: the program setDefaultProgram() names, with the usual
    // limits. It is stopped as the application quits.
    static PictureDecoder& shared();
    // The program the shared decoder runs with DecoderProcess::argument: the application's own
    // executable (tests and benchmarks name one of theirs). Without one, no picture is decoded.
    static void setDefaultProgram(const QString& program);
    static DecoderChannel::Options defaultOptions();

    explicit PictureDecoder(const DecoderChannel::Options& options, QObject* parent = nullptr);

    // Decodes `request` in the lane's process; `done` runs on the event loop with the picture, or
    // a null image when it was not loaded, and not at all when `context` has gone.
    void decode(Lane lane, const DecodeRequest& request, QObject* context, Done done);
    // Ends both processes at once; pictures still waiting are dropped.
    void stop();

    DecoderChannel& channel(Lane lane) { return *m_channels[size_t(lane)]; }
    void setOptions(const DecoderChannel::Options& options);

private:
    std::array<DecoderChannel*, 2> m_channels{};
};
