#include "platform/imaging/PictureDecoder.h"

#include "platform/imaging/DecoderProcess.h"

#include <QCoreApplication>

namespace {
QString& defaultProgram() {
    static QString program;
    return program;
}
} // namespace

PictureDecoder& PictureDecoder::shared() {
    static PictureDecoder* decoder = [] {
        auto* created = new PictureDecoder(defaultOptions(), QCoreApplication::instance());
        // Quitting waits for no picture, and leaves no decoder behind.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, created,
                         &PictureDecoder::stop);
        return created;
    }();
    return *decoder;
}

void PictureDecoder::setDefaultProgram(const QString& program) {
    defaultProgram() = program;
}

DecoderChannel::Options PictureDecoder::defaultOptions() {
    DecoderChannel::Options options;
    options.program = defaultProgram();
    options.arguments = {QString::fromLatin1(DecoderProcess::argument)};
    return options;
}

PictureDecoder::PictureDecoder(const DecoderChannel::Options& options, QObject* parent)
    : QObject(parent) {
    for (DecoderChannel*& channel : m_channels)
        channel = new DecoderChannel(options, this);
}

void PictureDecoder::decode(Lane lane, const DecodeRequest& request, QObject* context, Done done) {
    channel(lane).decode(request, context, std::move(done));
}

void PictureDecoder::stop() {
    for (DecoderChannel* channel : m_channels)
        channel->stop();
}

void PictureDecoder::setOptions(const DecoderChannel::Options& options) {
    for (DecoderChannel* channel : m_channels)
        channel->setOptions(options);
}
