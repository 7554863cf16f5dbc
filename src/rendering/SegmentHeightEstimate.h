#pragma once

#include "rendering/ContentSegment.h"

// A guess of a segment view's height at a width, from the length of its text and its fonts'
// metrics, without laying anything out. It stands in for the view of a segment far from the
// screen, which is not made until it comes near; the view's real height then replaces it.
class SegmentHeightEstimate {
public:
    static int of(const ContentSegment& segment, int width);
};
