#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The value below which the fraction `p` of `values` lies (nearest rank); `values` is not empty.
inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}
