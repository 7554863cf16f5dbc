#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

class ScreenshotOverlayView;

// Region capture: a full-screen overlay on the primary screen lets the user drag a rectangle; once
// the overlay is gone the region is grabbed from the screen and handed to the owner. Every capture
// that reaches the overlay ends with exactly one call of onScreenshotCaptured: the image, or
// nothing when it was cancelled, too small or failed. Main thread only.
class ScreenshotCaptureController : public QObject {
    Q_OBJECT
public:
    explicit ScreenshotCaptureController(QObject* parent = nullptr);
    ~ScreenshotCaptureController() override;

    static constexpr qreal minimumSide = 10;

    void startCapture();
    // Removes the overlay; safe without one.
    void endCapture();
    // Ends the overlay and grabs `rect` (overlay coordinates) once the screen has redrawn.
    void handleRegionSelected(QRectF rect);

    bool isCapturing() const { return !m_overlayView.isNull(); }
    ScreenshotOverlayView* overlayView() const { return m_overlayView; }

    // How long the screen gets to redraw without the overlay before the grab.
    int captureDelayMs = 150;

    std::function<void(std::optional<QImage>)> onScreenshotCaptured;

private:
    void captureRegion(QRectF rect);
    void deliver(std::optional<QImage> image);

    QPointer<ScreenshotOverlayView> m_overlayView;
};
