// Pictures through the decoder process (the real tovix executable started as the decoder, as the
// application starts it, walls and all):
//   first picture   a 1000 x 800 PNG answer image, from asking until the picture is here, the
//                   decoder's start included (median of a few fresh decoders; goal under 150 ms)
//   paste           a 3840 x 2160 picture pasted (a fresh decoder decodes it, then it is encoded
//                   and written off the interface thread) until its chip is ready, against
//                   encoding it as PNG in this process ("ratio: paste-vs-encode", goal at most
//                   1.5); the interface thread's longest gap meanwhile (goal under 50 ms)
//   ratio           the answer image with the decoder already running, against QImageReader in
//                   this process: the median of per-sample ratios (goal at most 1.5); the last
//                   line, "ratio: decode-process-vs-inprocess".

#include "chat/AttachmentReader.h"
#include "chat/PastedPictures.h"
#include "platform/imaging/PictureDecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
// A photograph's worth of detail: a gradient with noise, which PNG does not shrink much.
QImage photograph(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x * 255 / width + noise) & 0xff, (y * 255 / height + noise) & 0xff,
                           ((x + y) * 255 / (width + height)) & 0xff);
        }
    }
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray answerImage() {
    return png(photograph(1000, 800));
}

struct Paste {
    double ms = 0;
    qint64 longestGapMs = 0;
    bool ok = false;
};

// Pastes a copy holding `bytes` as PNG, until its chip is ready; the interface thread's turns are
// watched meanwhile.
Paste paste(const QByteArray& bytes) {
    QMimeData data;
    data.setData(QStringLiteral("image/png"), bytes);
    QObject chat;
    std::optional<QList<ChatAttachment>> pasted;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    heartbeat.start(5);
    AttachmentReader::fromMimeData(&data, &chat,
                                   [&pasted](const QList<ChatAttachment>& list) { pasted = list; });
    while (!pasted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Paste result{double(clock.nsecsElapsed()) / 1e6, std::max(longest, clock.elapsed() - last),
                 pasted->size() == 1};
    for (const ChatAttachment& attachment : *pasted)
        PastedPictures::remove(attachment);
    return result;
}

QImage inProcess(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

QImage throughDecoder(PictureDecoder& decoder, const QByteArray& bytes) {
    DecodeRequest request;
    request.bytes = bytes;
    request.contentType = QStringLiteral("image/png");
    QObject context;
    std::optional<QImage> result;
    decoder.decode(PictureDecoder::Lane::remote, request, &context,
                   [&result](const QImage& image) { result = image; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char* argv[]) {
    // Pasted pictures are written to a runtime folder of the benchmark's own.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    PictureDecoder::setDefaultProgram(QStringLiteral(TOVIX_EXECUTABLE));
    QCoreApplication app(argc, argv);
    DecoderChannel::Options options = PictureDecoder::defaultOptions();
    const QByteArray bytes = answerImage();
    std::printf("answer image: 1000 x 800 PNG of %lld bytes\n",
                static_cast<long long>(bytes.size()));

    std::vector<double> firsts;
    for (int round = 0; round < 7; ++round) {
        PictureDecoder decoder(options);
        QElapsedTimer timer;
        timer.start();
        if (throughDecoder(decoder, bytes).size() != QSize(1000, 800)) {
            std::printf("the decoder gave no picture\n");
            return 1;
        }
        firsts.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("first picture, the decoder's start included: %.1f ms (median of %zu; goal under "
                "150 ms)\n",
                median(firsts), firsts.size());

    const QImage large = photograph(3840, 2160);
    const QByteArray copied = png(large);
    std::vector<double> pastes, encodes, gaps;
    for (int round = 0; round < 5; ++round) {
        // Alternating order, as below.
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                const Paste pasted = paste(copied);
                if (!pasted.ok) {
                    std::printf("the paste gave no attachment\n");
                    return 1;
                }
                pastes.push_back(pasted.ms);
                gaps.push_back(double(pasted.longestGapMs));
            } else {
                QElapsedTimer timer;
                timer.start();
                if (png(large).isEmpty())
                    return 1;
                encodes.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
    }
    std::printf("paste of a 3840 x 2160 picture (PNG of %lld bytes) until its chip is ready: "
                "%.1f ms; encoding it in-process: %.1f ms (medians of %zu)\n",
                static_cast<long long>(copied.size()), median(pastes), median(encodes),
                pastes.size());
    std::printf("the interface thread's longest gap while pasting: %.0f ms (median; worst %.0f "
                "ms; goal under 50 ms)\n",
                median(gaps), *std::max_element(gaps.begin(), gaps.end()));
    std::printf("ratio: paste-vs-encode %.3f\n", median(pastes) / median(encodes));

    PictureDecoder decoder(options);
    qint64 checksum = throughDecoder(decoder, bytes).width() + inProcess(bytes).width();
    std::vector<double> processMs, inProcessMs, ratios;
    for (int sample = 0; sample < 41; ++sample) {
        QElapsedTimer timer;
        double process = 0, local = 0;
        // Alternating order, so that both see the same load on this shared machine.
        for (int turn = 0; turn < 2; ++turn) {
            timer.start();
            if ((sample + turn) % 2 == 0) {
                checksum += throughDecoder(decoder, bytes).pixel(500, 400);
                process = double(timer.nsecsElapsed()) / 1e6;
            } else {
                checksum += inProcess(bytes).pixel(500, 400);
                local = double(timer.nsecsElapsed()) / 1e6;
            }
        }
        processMs.push_back(process);
        inProcessMs.push_back(local);
        ratios.push_back(process / local);
    }
    std::printf("decoder process: %.2f ms, in-process: %.2f ms (medians; checksum %lld)\n",
                median(processMs), median(inProcessMs), static_cast<long long>(checksum));
    std::printf("ratio: decode-process-vs-inprocess %.3f\n", median(ratios));
    return 0;
}
