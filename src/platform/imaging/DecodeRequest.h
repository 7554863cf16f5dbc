#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// One picture to decode: its bytes as they came from outside, and what may be made of them.
struct DecodeRequest {
    // The largest picture decoded whole: 64 MiB of pixels, the size an SVG is drawn at at most.
    static constexpr qint64 defaultMaxPixels = qint64(4096) * 4096;

    QByteArray bytes;
    // The type the bytes came with (HTTP, the clipboard, the file's name); an SVG is told by its
    // content too.
    QString contentType;
    // The size an SVG is drawn at when the picture is decoded whole (its own size when empty).
    QSize svgSize;
    // More than 0: the picture shrunk (never enlarged) to fit this on both sides, decoded at that
    // size where its format can.
    int maxSide = 0;
    // Decoded whole, a picture of more pixels is not decoded. Shrunk to fit, only one whose format
    // must decode it whole first is held to this.
    qint64 maxPixels = defaultMaxPixels;
    // More than 0: a deadline shorter than the decoder's own.
    int deadlineMs = 0;
};
