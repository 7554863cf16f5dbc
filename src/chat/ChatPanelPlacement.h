#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

// Where the floating chat panel goes, as pure functions. Every rectangle here is in the desktop's
// y-up screen space (see ScreenPoints): x() is the left edge, y() the BOTTOM edge and y() +
// height() the top edge, so the placement rules read as they are stated.
namespace ChatPanelPlacement {

// The region of the screen the panel was opened in, and so which edge stays put while the
// panel's height follows its content.
enum class AnchorRegion { top, center, bottom };
const char* name(AnchorRegion anchor);

constexpr qreal panelWidth = 520;
constexpr qreal panelHeight = 200;
constexpr qreal pointGap = 20;
constexpr qreal screenMargin = 10;
constexpr qreal expandedMargin = 20;

inline qreal bottomOf(const QRectF& r) {
    return r.y();
}
inline qreal topOf(const QRectF& r) {
    return r.y() + r.height();
}

struct Placement {
    QRectF frame;
    AnchorRegion anchor = AnchorRegion::center;
    bool operator==(const Placement&) const = default;
};

// A panel of height h beside the point: above it low on the screen, below it high on the screen,
// centred on it in between; to its left in the right 30 % of the screen; kept 10 points inside
// the visible frame.
Placement frameForPoint(QPointF point, qreal h, const QRectF& visible);

// The new frame when the content asks for height h, or nothing when the panel keeps its frame
// (a change under 0.1 point). The anchored edge stays at its stable value; the result is kept 10
// points inside the visible frame, with the top margin winning.
std::optional<QRectF> followHeight(const QRectF& frame, qreal h, AnchorRegion anchor,
                                   std::optional<qreal> stableTop,
                                   std::optional<qreal> stableBottom, const QRectF& visible);

// Expanded: the visible frame's full height less 20 points above and below, at the same left
// edge. Collapsed: back to 520 wide and `height` high (the chat's own height) with the top edge
// where it was.
QRectF expandedFrame(const QRectF& current, const QRectF& visible);
QRectF collapsedFrame(const QRectF& current, qreal height = panelHeight);

// Between this space and Qt's top-left one, given the primary screen's height.
QRectF toQt(const QRectF& frame, qreal primaryHeight);
QRectF fromQt(const QRectF& frame, qreal primaryHeight);

} // namespace ChatPanelPlacement
