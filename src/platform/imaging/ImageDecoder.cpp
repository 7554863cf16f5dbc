#include "platform/imaging/ImageDecoder.h"

#include "platform/imaging/SvgSanitizer.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace {
// An SVG may declare any size; drawing is bounded like raster decoding is.
constexpr int maxSvgSide = 4096;
// The sanitised document may grow a little past the original (escapes, pictures in plain base64).
constexpr qsizetype maxSanitizedSvgBytes = qsizetype(32) << 20;

qint64 pixelsOf(QSize size) {
    return qint64(size.width()) * size.height();
}

bool looksLikeSvg(const QByteArray& data, const QString& contentType) {
    if (contentType.contains(QLatin1String("svg"), Qt::CaseInsensitive))
        return true;
    const QByteArray head = data.left(512).trimmed();
    return head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg"));
}

// The size an SVG of its own size `own` (which may be empty) is drawn at.
QSize svgSizeFor(const DecodeRequest& request, QSize own) {
    if (request.maxSide > 0)
        return own.isEmpty() ? QSize() : ImageDecoder::fittedSize(own, request.maxSide);
    return request.svgSize.isEmpty() ? own : request.svgSize;
}

QImage renderSvg(const DecodeRequest& request) {
    // Qt's reader loads what the document names (local files included): it only ever sees the
    // sanitised document, which names nothing outside itself.
    const QByteArray svg = SvgSanitizer::sanitize(request.bytes, maxSanitizedSvgBytes);
    if (svg.isEmpty())
        return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QSize size = svgSizeFor(request, renderer.defaultSize());
    if (size.isEmpty())
        return {};
    if (size.width() > maxSvgSide || size.height() > maxSvgSide)
        size.scale(maxSvgSide, maxSvgSide, Qt::KeepAspectRatio);
    if (pixelsOf(size) > request.maxPixels)
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// The picture's format: the common ones by their signature, which saves loading every image
// plugin to ask it; the others as Qt's readers tell.
QByteArray formatOf(const QByteArray& data, QBuffer& buffer) {
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (data.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "gif";
    return QImageReader::imageFormat(&buffer);
}

// Whether the picture the reader holds may be read, set up to read it as the request asks.
bool prepare(QImageReader& reader, const DecodeRequest& request) {
    const QSize size = reader.size();
    if (request.maxSide <= 0)
        return !size.isValid() || pixelsOf(size) <= request.maxPixels;
    if (!size.isValid() || size.isEmpty())
        return false;
    // Formats that cannot decode at a smaller size decode the whole picture first.
    if (!reader.supportsOption(QImageIOHandler::ScaledSize) && pixelsOf(size) > request.maxPixels)
        return false;
    reader.setScaledSize(ImageDecoder::fittedSize(size, request.maxSide));
    return true;
}
} // namespace

namespace ImageDecoder {

QImage decode(const DecodeRequest& request) {
    if (request.bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(request.bytes);
    buffer.open(QIODevice::ReadOnly);
    // Whatever the type says, an SVG never reaches Qt's own SVG image reader.
    const QByteArray format = formatOf(request.bytes, buffer);
    if (looksLikeSvg(request.bytes, request.contentType) || format.startsWith("svg"))
        return renderSvg(request);
    if (format.isEmpty())
        return {};
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    if (!prepare(reader, request))
        return {};
    QImage image = reader.read();
    // A format that did not tell its size before reading is held to the limit now.
    if (request.maxSide <= 0 && pixelsOf(image.size()) > request.maxPixels)
        return {};
    return image;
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
    // SVG is drawn here, not by Qt's reader of it.
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    const auto image =
        std::find_if(formats.begin(), formats.end(), [&readable](const QString& format) {
            return format == QLatin1String("image/svg+xml") || readable.contains(format.toLatin1());
        });
    return image != formats.end() ? *image : QString();
}

} // namespace ImageDecoder
