#pragma once

#include <QByteArray>

// SVG from outside (an answer's image, a server's icon) rewritten so that drawing it reaches
// nothing but the document itself. Qt's SVG reader would otherwise load what the document names:
// an <image> from a local path (a device or a named pipe there blocks for good), a style sheet
// named by a processing instruction. What is kept:
// - references within the document ("#id") on any element but <image>, and url(#id) in styles;
// - on <image>, only "data:" pictures: a raster picture is written back as plain base64 of the
//   very bytes checked here, an SVG one is itself sanitised (to a small depth); an image left
//   without a picture is dropped.
// Dropped: every other href, any attribute or style sheet that names url() outside the document,
// imports or uses CSS escapes, processing instructions, comments and the document type
// declaration. A document that declares entities is refused whole: a few bytes of declaration
// can expand to gigabytes before any limit on the result could apply. The result is plain UTF-8
// XML.
namespace SvgSanitizer {
// The rewritten document, or an empty array when `svg` is not well-formed XML, declares entities
// or the result would be larger than `maxBytes`.
QByteArray sanitize(const QByteArray& svg, qsizetype maxBytes);
} // namespace SvgSanitizer
