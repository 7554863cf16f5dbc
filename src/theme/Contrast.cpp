#include "theme/Contrast.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace Contrast {

double luminance(const QColor& color) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

double ratio(const QColor& one, const QColor& other) {
    const double a = luminance(one) + 0.05;
    const double b = luminance(other) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

QColor firstReadable(const QColor& other, std::initializer_list<QColor> candidates, double least) {
    QColor best;
    double bestRatio = 0;
    for (const QColor& candidate : candidates) {
        const double candidateRatio = ratio(candidate, other);
        if (candidateRatio >= least)
            return candidate;
        if (candidateRatio > bestRatio) {
            best = candidate;
            bestRatio = candidateRatio;
        }
    }
    return best;
}

} // namespace Contrast
