#pragma once

// Pictures made to hurt whatever decodes them, for the tests of the decoder and its users; and a
// plain one to follow them.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

#include <algorithm>

namespace HostilePictures {

// An SVG that draws for minutes: a thick, finely dashed stroke back and forth 5000 times (some
// seconds on a fast machine, which still draws it long past any deadline of the tests).
inline QByteArray longDrawingSvg() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><path d=\"M0 "
           "0 " +
           QByteArray("L100 100 L0 0 ").repeated(5000) +
           "\" stroke=\"black\" stroke-dasharray=\"0.25\" stroke-width=\"30\"/></svg>";
}

// longDrawingSvg() grown to `bytes` by a comment ahead of its drawing: a large picture that holds
// its decoder for as long as it is let.
inline QByteArray longDrawingLargeSvg(qsizetype bytes) {
    const QByteArray drawing = longDrawingSvg();
    const QByteArray open = "<!--";
    const QByteArray close = "-->";
    const qsizetype padding = std::max<qsizetype>(0, bytes - drawing.size() - 7);
    return open + QByteArray(padding, 'x') + close + drawing;
}

// An SVG whose text draws for minutes (a thick, finely dashed outline around 2000 words),
// drawing with the fonts of the process that draws it the whole time.
inline QByteArray longDrawingTextSvg() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" +
           QByteArray("<text x=\"0\" y=\"80\" font-size=\"90\" stroke=\"black\" "
                      "stroke-dasharray=\"0.1\" stroke-width=\"10\">Wy</text>")
               .repeated(2000) +
           "</svg>";
}

// An entity of 4000 characters used 35000 times: about a gigabyte once expanded, from 104 KB.
inline QByteArray entityExpansionInText() {
    return "<!DOCTYPE svg [<!ENTITY e \"" + QByteArray(4000, 'x') +
           "\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><text>" +
           QByteArray("&e;").repeated(35000) + "</text></svg>";
}

// The same expansion in the value of an attribute.
inline QByteArray entityExpansionInAttribute() {
    return "<!DOCTYPE svg [<!ENTITY e \"" + QByteArray(4000, 'x') +
           "\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect id=\"" +
           QByteArray("&e;").repeated(35000) + "\"/></svg>";
}

// A parameter entity expanded while the document type is read, before any element.
inline QByteArray entityExpansionInTheDocumentType() {
    return "<!DOCTYPE svg [<!ENTITY % p \"<!ENTITY x '" + QByteArray(4000, 'x') + "'>\">" +
           QByteArray("%p;").repeated(35000) +
           "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
}

// `image` in `format`.
inline QByteArray encoded(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG of more pixels than a picture may have, small on the wire: 5600 x 5600 grey pixels, 31
// megabytes once decoded, within what Qt's own reader would allocate.
inline QByteArray hugeRaster() {
    QImage image(5600, 5600, QImage::Format_Grayscale8);
    image.fill(Qt::gray);
    return encoded(image);
}

// A plain PNG of `size` in `color`.
inline QByteArray png(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image);
}

} // namespace HostilePictures
