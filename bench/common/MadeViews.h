#pragma once

#include "rendering/MarkdownMessageView.h"

// How many of an answer's segments have views of their own: only those that came on or near
// the screen are made.
struct MadeViews {
    qsizetype views = 0;
    qsizetype segments = 0;

    // Whether every segment has its view.
    bool all() const { return segments > 0 && views == segments; }

    static MadeViews of(const MarkdownMessageView* view) {
        MadeViews made{0, view->segmentCount()};
        for (qsizetype i = 0; i < view->segmentCount(); ++i)
            made.views += view->hasSegmentView(i) ? 1 : 0;
        return made;
    }
};
