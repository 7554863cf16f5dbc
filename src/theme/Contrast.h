#pragma once

#include <initializer_list>
#include <vector>

class QColor;

// How far apart two opaque colours read, as contrast ratios are worked out: from 1 (the same) to
// 21 (black on white).
namespace Contrast {

// Text of ordinary size reads well at this ratio and above.
constexpr double readable = 4.5;
// Symbols (icons, marks) stand out well enough at this ratio and above.
constexpr double discernible = 3.0;

// The relative luminance of a colour, from 0 (black) to 1 (white).
double luminance(const QColor& color);
double ratio(const QColor& one, const QColor& other);

// The first of `candidates` that stands at least `least` from `other`; when none does, the one
// that stands furthest. For a choice in order of preference: text for a fill, or a fill for text.
QColor firstReadable(const QColor& other, std::initializer_list<QColor> candidates,
                     double least = readable);

// Of the colours on the way from `color` to `toward`, the one nearest `color` that stands at least
// `least` from every colour of `backdrops`; `toward` where none does. All opaque.
QColor nearestReadable(const QColor& color, const QColor& toward,
                       const std::vector<QColor>& backdrops, double least = readable);
// The least opacity, no less than `opacity`, at which `color` laid over each of the opaque
// `backdrops` stands at least `least` from it; 1 where none does. For text dimmed by design that
// must still read on what it lies on.
double readableOpacity(const QColor& color, double opacity, const std::vector<QColor>& backdrops,
                       double least = readable);
// The greatest opacity, no more than `opacity`, at which `shade` laid over each of the opaque
// `backdrops` leaves the opaque `text` standing at least `least` from it; 0 where none does. For
// a tint that a view lays behind text.
double readableShadeOpacity(const QColor& text, const QColor& shade, double opacity,
                            const std::vector<QColor>& backdrops, double least = readable);

} // namespace Contrast
