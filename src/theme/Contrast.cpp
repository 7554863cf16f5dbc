#include "theme/Contrast.h"

#include "theme/Theme.h"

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

namespace {

// The amount nearest `from` on the way to `to` for which `holds` does, where it holds from some
// point of the way on; `to` where it does not even there. The colours along the way move steadily
// in luminance, so halving the way finds it.
template <typename Holds> double firstHolding(double from, double to, Holds holds) {
    if (holds(from))
        return from;
    if (!holds(to))
        return to;
    double near = from;
    double far = to;
    for (int step = 0; step < 20; ++step) {
        const double amount = (near + far) / 2;
        (holds(amount) ? far : near) = amount;
    }
    return far;
}

} // namespace

QColor nearestReadable(const QColor& color, const QColor& toward,
                       const std::vector<QColor>& backdrops, double least) {
    const double amount = firstHolding(0, 1, [&](double amount) {
        const QColor candidate = Theme::mixed(color, toward, amount);
        return std::all_of(backdrops.begin(), backdrops.end(), [&](const QColor& backdrop) {
            return ratio(candidate, backdrop) >= least;
        });
    });
    return amount == 0 ? color : Theme::mixed(color, toward, amount);
}

double readableOpacity(const QColor& color, double opacity, const std::vector<QColor>& backdrops,
                       double least) {
    return firstHolding(opacity, 1, [&](double amount) {
        return std::all_of(backdrops.begin(), backdrops.end(), [&](const QColor& backdrop) {
            return ratio(Theme::mixed(backdrop, color, amount), backdrop) >= least;
        });
    });
}

double readableShadeOpacity(const QColor& text, const QColor& shade, double opacity,
                            const std::vector<QColor>& backdrops, double least) {
    return firstHolding(opacity, 0, [&](double amount) {
        return std::all_of(backdrops.begin(), backdrops.end(), [&](const QColor& backdrop) {
            return ratio(text, Theme::mixed(backdrop, shade, amount)) >= least;
        });
    });
}

} // namespace Contrast
