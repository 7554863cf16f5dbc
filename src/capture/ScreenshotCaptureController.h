#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <optional>

class ScreenshotOverlayView;

// Region capture: a full-screen overlay on the primary screen lets the user drag a rectangle; once
// the overlay is gone the region is grabbed from the screen and handed to the owner. The overlay
// shows the screen frozen as it was once our own windows that went away with the request (the
// quick-actions menu that offered it) had left it. Every capture that reaches the overlay ends
// with exactly one call of onScreenshotCaptured: the image, or nothing when it was cancelled, too
// small or failed. Main thread only.
class ScreenshotCaptureController : public QObject {
    Q_OBJECT
public:
    explicit ScreenshotCaptureController(QObject* parent = nullptr);
    ~ScreenshotCaptureController() override;

    static constexpr qreal minimumSide = 10;

    // Brings the overlay up captureDelayMs later, over the screen as it is then.
    void startCapture();
    // Removes the overlay, or drops one that is yet to come up; safe without one.
    void endCapture();
    // Ends the overlay and grabs `rect` (overlay coordinates) once the screen has redrawn.
    void handleRegionSelected(QRectF rect);

    bool isCapturing() const { return !m_overlayView.isNull(); }
    ScreenshotOverlayView* overlayView() const { return m_overlayView; }

    // How long the screen gets to redraw after our own windows went away (the menu that started
    // the capture, the overlay) before it is grabbed.
    int captureDelayMs = 150;

    std::function<void(std::optional<QImage>)> onScreenshotCaptured;

private:
    void showOverlay();
    void captureRegion(QRectF rect);
    void deliver(std::optional<QImage> image);

    QPointer<ScreenshotOverlayView> m_overlayView;
    // Runs while the overlay is yet to come up; a newer start or an end stops it.
    QTimer m_pendingOverlay;
};
