#pragma once

#include "platform/imaging/DecodeRequest.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// Decodes pictures that come from outside (an answer's image, a file to attach, the clipboard):
// raster formats with QImageReader from memory, SVG drawn from SvgSanitizer's copy so that it
// reaches nothing outside itself (Qt's own SVG reader opens the files a document names, and a pipe
// or a device there holds it for good).
//
// decode() parses what came from outside, and so runs only in the decoder process (DecoderProcess),
// behind its limits; the application hands its pictures to PictureDecoder.
namespace ImageDecoder {
// SVG when the type says so or the data looks like it, else any raster format Qt reads, decoded
// as the request asks; a null image when it is neither, or past the request's limits. An SVG is
// never drawn larger than 4096 on a side.
QImage decode(const DecodeRequest& request);

// `size` shrunk (never enlarged) so that neither side exceeds `maxSide`; at least 1 x 1.
QSize fittedSize(QSize size, int maxSide);
// Of the formats (MIME types) a picture is offered in, the one to take its bytes in: PNG where
// offered, else the first image format this Qt reads; empty when there is none.
QString formatToTake(const QStringList& formats);
} // namespace ImageDecoder
