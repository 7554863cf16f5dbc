#include "capture/ScreenshotCaptureController.h"

#include "capture/ScreenshotOverlayView.h"
#include "platform/Log.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cmath>

ScreenshotCaptureController::ScreenshotCaptureController(QObject* parent) : QObject(parent) {
    m_pendingOverlay.setSingleShot(true);
    connect(&m_pendingOverlay, &QTimer::timeout, this, &ScreenshotCaptureController::showOverlay);
}

ScreenshotCaptureController::~ScreenshotCaptureController() {
    delete m_overlayView;
}

void ScreenshotCaptureController::deliver(std::optional<QImage> image) {
    if (onScreenshotCaptured)
        onScreenshotCaptured(std::move(image));
}

void ScreenshotCaptureController::startCapture() {
    if (!QGuiApplication::primaryScreen()) {
        deliver(std::nullopt);
        return;
    }
    endCapture();
    // The request comes from a click in one of our windows that goes away right after (the
    // quick-actions menu hides once its action has run): the screen is frozen only once that
    // window's unmapping has reached the X server, which takes our requests in order, and the
    // windows below have had a moment to redraw.
    m_pendingOverlay.start(captureDelayMs);
}

void ScreenshotCaptureController::showOverlay() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        deliver(std::nullopt);
        return;
    }
    auto* view = new ScreenshotOverlayView(screen->grabWindow(0).toImage());
    view->onRegionSelected = [this](QRectF rect) { handleRegionSelected(rect); };
    view->onCancelled = [this] {
        endCapture();
        deliver(std::nullopt);
    };
    view->setGeometry(screen->geometry());
    view->show();
    view->raise();
    view->activateWindow();
    view->setFocus();
    // A window that bypasses the window manager may not be given the focus by it: take the
    // keyboard while the overlay is up, so that Escape always reaches it.
    view->grabKeyboard();
    m_overlayView = view;
    Log::line(QStringLiteral("📸 Screenshot capture started - crosshair cursor active"));
}

void ScreenshotCaptureController::endCapture() {
    m_pendingOverlay.stop();
    if (!m_overlayView)
        return;
    // The view may be inside its own event handler: let it go once that has returned.
    m_overlayView->releaseKeyboard();
    m_overlayView->hide();
    m_overlayView->deleteLater();
    m_overlayView = nullptr;
    Log::line(QStringLiteral("📸 Screenshot capture ended"));
}

void ScreenshotCaptureController::handleRegionSelected(QRectF rect) {
    endCapture();
    QTimer::singleShot(captureDelayMs, this, [this, rect] { captureRegion(rect); });
}

void ScreenshotCaptureController::captureRegion(QRectF rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        deliver(std::nullopt);
        return;
    }
    if (rect.width() < minimumSide || rect.height() < minimumSide) {
        Log::line(QStringLiteral("📸 Selection too small, cancelling"));
        deliver(std::nullopt);
        return;
    }
    const int x = static_cast<int>(std::trunc(rect.x()));
    const int y = static_cast<int>(std::trunc(rect.y()));
    const int width = static_cast<int>(std::trunc(rect.width()));
    const int height = static_cast<int>(std::trunc(rect.height()));
    const QImage image = screen->grabWindow(0, x, y, width, height).toImage();
    if (image.isNull()) {
        Log::line(QStringLiteral("❌ Failed to capture the screen region"));
        deliver(std::nullopt);
        return;
    }
    Log::line(QStringLiteral("📸 Screenshot captured: %1x%2").arg(width).arg(height));
    deliver(image);
}
