#include "rendering/ImageDecoder.h"

#include "rendering/SvgSanitizer.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {
// An SVG may declare any size; drawing is bounded like raster decoding is by QImageReader.
constexpr int maxSvgSide = 4096;
// The sanitised document may grow a little past the original (escapes, expanded entities).
constexpr qsizetype maxSanitizedSvgBytes = qsizetype(32) << 20;

bool looksLikeSvg(const QByteArray& data, const QString& contentType) {
    if (contentType.contains(QLatin1String("svg"), Qt::CaseInsensitive))
        return true;
    const QByteArray head = data.left(512).trimmed();
    return head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg"));
}

// Draws the SVG at the size `sizeFor` gives for its own size (which may be empty).
QImage renderSvg(const QByteArray& data, const std::function<QSize(QSize)>& sizeFor) {
    // Qt's reader loads what the document names (local files included): it only ever sees the
    // sanitised document, which names nothing outside itself.
    const QByteArray svg = SvgSanitizer::sanitize(data, maxSanitizedSvgBytes);
    if (svg.isEmpty())
        return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QSize size = sizeFor(renderer.defaultSize());
    if (size.isEmpty())
        return {};
    if (size.width() > maxSvgSide || size.height() > maxSvgSide)
        size.scale(maxSvgSide, maxSvgSide, Qt::KeepAspectRatio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// Draws an SVG at the size `svgSizeFor` gives for its own, else reads a raster picture with the
// reader that `prepare` has set up (when it refuses, nothing is decoded).
QImage decodeWith(const QByteArray& data, const QString& contentType,
                  const std::function<QSize(QSize)>& svgSizeFor,
                  const std::function<bool(QImageReader&)>& prepare) {
    // Copied first: the test that set it may clear it once this decoding is let go.
    if (const std::function<void()> hook = ImageDecoder::beforeDecode)
        hook();
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // Whatever the type says, an SVG never reaches Qt's own SVG image reader.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (looksLikeSvg(data, contentType) || format.startsWith("svg"))
        return renderSvg(data, svgSizeFor);
    if (format.isEmpty())
        return {};
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    return prepare(reader) ? reader.read() : QImage();
}
} // namespace

namespace ImageDecoder {

QImage decode(const QByteArray& data, const QString& contentType, QSize svgSize) {
    return decodeWith(
        data, contentType, [svgSize](QSize own) { return svgSize.isEmpty() ? own : svgSize; },
        [](QImageReader&) { return true; });
}

QImage decodeFitting(const QByteArray& data, const QString& contentType, int maxSide,
                     qint64 maxPixels) {
    return decodeWith(
        data, contentType,
        [maxSide](QSize own) { return own.isEmpty() ? QSize() : fittedSize(own, maxSide); },
        [maxSide, maxPixels](QImageReader& reader) {
            const QSize size = reader.size();
            if (!size.isValid() || size.isEmpty())
                return false;
            // Formats that cannot decode at a smaller size decode the whole picture first.
            if (!reader.supportsOption(QImageIOHandler::ScaledSize) &&
                qint64(size.width()) * size.height() > maxPixels)
                return false;
            reader.setScaledSize(fittedSize(size, maxSide));
            return true;
        });
}

QSize fittedSize(QSize size, int maxSide) {
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal rw = w > 1 ? maxSide / w : maxSide;
    const qreal rh = h > 1 ? maxSide / h : maxSide;
    const qreal scale = std::min({rw, rh, 1.0});
    return {std::max(1, static_cast<int>(std::lround(w * scale))),
            std::max(1, static_cast<int>(std::lround(h * scale)))};
}

QString formatToTake(const QStringList& formats) {
    if (formats.contains(QLatin1String("image/png")))
        return QStringLiteral("image/png");
    const auto image = std::find_if(formats.begin(), formats.end(), [](const QString& format) {
        return format.startsWith(QLatin1String("image/"));
    });
    return image != formats.end() ? *image : QString();
}

QThreadPool* pool() {
    static QThreadPool* const threads = new QThreadPool;
    return threads;
}

} // namespace ImageDecoder
