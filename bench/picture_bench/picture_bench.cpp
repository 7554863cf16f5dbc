// A 1000 x 800 PNG answer image decoded by the decoder process (the real tovix executable started
// as the decoder, as the application starts it), against QImageReader in this process:
//   first picture   from asking until the picture is here, the decoder's start included (median
//                   of a few fresh decoders; goal under 150 ms)
//   ratio           the decoder already running, the median of per-sample ratios of the two
//                   (goal at most 1.5); the last line, "ratio: decode-process-vs-inprocess".

#include "platform/imaging/PictureDecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
// A photograph's worth of detail: a gradient with noise, which PNG does not shrink much.
QByteArray answerImage() {
    QImage image(1000, 800, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x * 255 / 1000 + noise) & 0xff, (y * 255 / 800 + noise) & 0xff,
                           ((x + y) * 255 / 1800) & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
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
    QCoreApplication app(argc, argv);
    DecoderChannel::Options options = PictureDecoder::defaultOptions();
    options.program = QStringLiteral(TOVIX_EXECUTABLE);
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
