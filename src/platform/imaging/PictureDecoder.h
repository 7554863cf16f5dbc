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
// Three lanes, each its own decoder process with its own bounded queue: the user's own files and
// pastes never wait behind pictures from answers, which may each take up to the deadline, and
// neither do the small icons of servers and sign-in buttons. The user's pictures are each decoded
// by a fresh decoder, so that a picture that took a decoder over never touches one of them (a
// paste is sent on to the agent); the other lanes' decoders serve many pictures. Where the system
// lets the decoder raise no walls of its own, the answers' and the icons' lanes decode nothing and
// say why (DecoderChannel::refusal()); the user's lane still decodes, and that is logged once.
class PictureDecoder : public QObject {
    Q_OBJECT
public:
    enum class Lane { remote, icons, user };
    using Done = DecoderChannel::Done;

    // The decoder the application uses: the program setDefaultProgram() names, with the usual
    // limits. It is stopped as the application quits.
    static PictureDecoder& shared();
    // The program the shared decoder runs with DecoderProcess::argument: the application's own
    // executable (tests and benchmarks name one of theirs). Without one, no picture is decoded.
    static void setDefaultProgram(const QString& program);
    static DecoderChannel::Options defaultOptions();

    // Every lane with `options`; the user's lane with a fresh decoder for each picture.
    explicit PictureDecoder(const DecoderChannel::Options& options, QObject* parent = nullptr);

    // Decodes `request` in the lane's process; `done` runs on the event loop with the picture, or
    // a null image when it was not loaded, and not at all when `context` has gone.
    void decode(Lane lane, const DecodeRequest& request, QObject* context, Done done);
    // Ends every lane's process at once; pictures still waiting are dropped.
    void stop();

    DecoderChannel& channel(Lane lane) { return *m_channels[size_t(lane)]; }
    void setOptions(const DecoderChannel::Options& options);

private:
    std::array<DecoderChannel*, 3> m_channels{};
    bool m_unwalledLogged = false;
};
