#include "chat/ChatPanelPlacement.h"

#include "platform/ScreenPoints.h"

#include <algorithm>
#include <cmath>

namespace ChatPanelPlacement {

const char* name(AnchorRegion anchor) {
    switch (anchor) {
    case AnchorRegion::top:
        return "top";
    case AnchorRegion::center:
        return "center";
    case AnchorRegion::bottom:
        return "bottom";
    }
    return "center";
}

Placement frameForPoint(QPointF point, qreal h, const QRectF& visible) {
    Placement placement;
    // An empty visible frame (no screen) gives a share of infinity or NaN; both fall through to
    // the plain rules below and the clamp puts the panel at the margin.
    const qreal s = (point.y() - bottomOf(visible)) / visible.height();
    qreal y = 0;
    if (s < 0.25) {
        y = point.y() + pointGap;
        placement.anchor = AnchorRegion::bottom;
    } else if (s > 0.75) {
        y = point.y() - h - pointGap;
        placement.anchor = AnchorRegion::top;
    } else {
        y = point.y() - h / 2;
        placement.anchor = AnchorRegion::center;
    }
    const qreal t = (point.x() - visible.left()) / visible.width();
    qreal x = t > 0.7 ? point.x() - panelWidth - pointGap : point.x() + pointGap;
    // The lower bound wins when both cannot hold.
    x = std::max(visible.left() + screenMargin,
                 std::min(visible.right() - panelWidth - screenMargin, x));
    y = std::max(bottomOf(visible) + screenMargin, std::min(topOf(visible) - h - screenMargin, y));
    placement.frame = QRectF(x, y, panelWidth, h);
    return placement;
}

std::optional<QRectF> followHeight(const QRectF& frame, qreal h, AnchorRegion anchor,
                                   std::optional<qreal> stableTop,
                                   std::optional<qreal> stableBottom, const QRectF& visible) {
    if (std::abs(frame.height() - h) < 0.1)
        return std::nullopt;
    qreal y = anchor == AnchorRegion::bottom ? stableBottom.value_or(bottomOf(frame))
                                             : stableTop.value_or(topOf(frame)) - h;
    // The same 10-point margin as when placing; the top one wins.
    if (y < bottomOf(visible) + screenMargin)
        y = bottomOf(visible) + screenMargin;
    if (y + h > topOf(visible) - screenMargin)
        y = topOf(visible) - screenMargin - h;
    return QRectF(frame.x(), y, frame.width(), h);
}

QRectF expandedFrame(const QRectF& current, const QRectF& visible) {
    return QRectF(current.x(), bottomOf(visible) + expandedMargin, panelWidth,
                  visible.height() - 2 * expandedMargin);
}

QRectF collapsedFrame(const QRectF& current, qreal height) {
    return QRectF(current.x(), topOf(current) - height, panelWidth, height);
}

QRectF toQt(const QRectF& frame, qreal primaryHeight) {
    return ScreenPoints::rectToQt(frame, primaryHeight);
}

QRectF fromQt(const QRectF& frame, qreal primaryHeight) {
    return ScreenPoints::rectFromQt(frame, primaryHeight);
}

} // namespace ChatPanelPlacement
