#include "platform/imaging/PictureDecoder.h"

#include "platform/Log.h"
#include "platform/imaging/DecoderProcess.h"

#include <QCoreApplication>

#include <utility>

namespace {
QString& defaultProgram() {
    static QString program;
    return program;
}

DecoderChannel::Options forLane(DecoderChannel::Options options, PictureDecoder::Lane lane) {
    options.freshProcessPerPicture = lane == PictureDecoder::Lane::user;
    options.outsidePictures = lane != PictureDecoder::Lane::user;
    return options;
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
    for (size_t lane = 0; lane < m_channels.size(); ++lane) {
        m_channels[lane] = new DecoderChannel(forLane(options, Lane(lane)), this);
        connect(m_channels[lane], &DecoderChannel::unwalled, this, [this](const QString& reason) {
            if (std::exchange(m_unwalledLogged, true))
                return;
            Log::line(
                QStringLiteral("⚠️ Pictures from answers and servers are not decoded: %1. "
                               "The user's own pictures still are, each by a fresh decoder")
                    .arg(reason));
        });
    }
}

void PictureDecoder::decode(Lane lane, const DecodeRequest& request, QObject* context, Done done) {
    channel(lane).decode(request, context, std::move(done));
}

void PictureDecoder::stop() {
    for (DecoderChannel* channel : m_channels)
        channel->stop();
}

void PictureDecoder::setOptions(const DecoderChannel::Options& options) {
    for (size_t lane = 0; lane < m_channels.size(); ++lane)
        m_channels[lane]->setOptions(forLane(options, Lane(lane)));
}
