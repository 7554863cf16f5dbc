#pragma once

#include <ctime>

// Nanoseconds on the system's monotonic clock, the one clock that separate processes of a
// benchmark share.
inline long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
