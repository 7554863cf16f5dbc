#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

// Screen points handed between capture, the coordinator, the menu and the chat use AppKit's global
// orientation: origin at the bottom-left corner of the primary screen, y growing upward, in
// device-independent points. Window placement happens in that space and is flipped to Qt's
// top-left orientation once, here.
namespace ScreenPoints {
// `primaryHeight` is the primary screen's height in points.
inline QPointF fromQt(QPointF qtGlobal, qreal primaryHeight) {
    return {qtGlobal.x(), primaryHeight - qtGlobal.y()};
}
inline QPointF toQt(QPointF appKit, qreal primaryHeight) {
    return {appKit.x(), primaryHeight - appKit.y()};
}
// A rectangle flipped the same way: its bottom edge in one orientation is its top in the other.
inline QRectF rectFromQt(const QRectF& qtGlobal, qreal primaryHeight) {
    return {qtGlobal.x(), primaryHeight - qtGlobal.y() - qtGlobal.height(), qtGlobal.width(),
            qtGlobal.height()};
}
inline QRectF rectToQt(const QRectF& appKit, qreal primaryHeight) {
    return {appKit.x(), primaryHeight - appKit.y() - appKit.height(), appKit.width(),
            appKit.height()};
}
// An X root-window pixel position in points: divided by the device pixel ratio, then flipped.
inline QPointF fromDevicePixels(QPointF pixels, qreal devicePixelRatio, qreal primaryHeight) {
    return fromQt(pixels / (devicePixelRatio > 0 ? devicePixelRatio : 1.0), primaryHeight);
}

// The primary screen's height in points and its device pixel ratio; 0 and 1 without a screen.
qreal primaryScreenHeight();
qreal primaryDevicePixelRatio();

// The mouse position in AppKit orientation.
QPointF mouseLocation();

// The main (primary) screen's whole frame and its frame without panels and docks, in AppKit
// orientation; absent without a screen.
std::optional<QRectF> mainScreenFrame();
std::optional<QRectF> mainScreenVisibleFrame();
} // namespace ScreenPoints
