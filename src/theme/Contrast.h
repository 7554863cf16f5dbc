#pragma once

#include <initializer_list>

class QColor;

// How far apart two opaque colours read, as contrast ratios are worked out: from 1 (the same) to
// 21 (black on white).
namespace Contrast {

// Text of ordinary size reads well at this ratio and above.
constexpr double readable = 4.5;

// The relative luminance of a colour, from 0 (black) to 1 (white).
double luminance(const QColor& color);
double ratio(const QColor& one, const QColor& other);

// The first of `candidates` that stands at least `least` from `other`; when none does, the one
// that stands furthest. For a choice in order of preference: text for a fill, or a fill for text.
QColor firstReadable(const QColor& other, std::initializer_list<QColor> candidates,
                     double least = readable);

} // namespace Contrast
