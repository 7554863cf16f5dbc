#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QThreadPool;

// Decodes pictures that come from outside (an answer's image, a file to attach, the clipboard):
// raster formats with QImageReader from memory, SVG drawn from SvgSanitizer's copy so that it
// reaches nothing outside itself (Qt's own SVG reader opens the files a document names, and a pipe
// or a device there holds it for good). Every decoding runs on pool(), never on the main thread.
namespace ImageDecoder {
// SVG when the type says so or the data looks like it, else any raster format Qt reads; a null
// image when it is neither. An SVG is drawn at `svgSize` (its own size when empty), bounded.
QImage decode(const QByteArray& data, const QString& contentType, QSize svgSize = {});
// The picture shrunk (never enlarged) to fit `maxSide` on both sides, decoded at that size where
// its format can. A raster picture of more than `maxPixels` that its format cannot decode small
// is not decoded (null).
QImage decodeFitting(const QByteArray& data, const QString& contentType, int maxSide,
                     qint64 maxPixels);
// `size` shrunk (never enlarged) so that neither side exceeds `maxSide`; at least 1 x 1.
QSize fittedSize(QSize size, int maxSide);
// Of the formats (MIME types) a picture is offered in, the one to take its bytes in: PNG where
// offered, else the first image format; empty when there is none.
QString formatToTake(const QStringList& formats);

// Threads of their own for decoding and for the reads that feed it, rather than the application's
// pool, which is waited for at exit: drawing an SVG can take minutes (a dashed stroke of a few
// hundred bytes does) and a read may never end, and quitting must wait for neither. The pool is
// never destroyed for the same reason.
QThreadPool* pool();

// For tests: what runs on the decoding thread before each decoding.
inline std::function<void()> beforeDecode;
} // namespace ImageDecoder
