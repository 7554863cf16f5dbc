#pragma once

class QColor;

// How far apart two opaque colours read, as contrast ratios are worked out: from 1 (the same) to
// 21 (black on white).
namespace Contrast {

// The relative luminance of a colour, from 0 (black) to 1 (white).
double luminance(const QColor& color);
double ratio(const QColor& one, const QColor& other);

} // namespace Contrast
