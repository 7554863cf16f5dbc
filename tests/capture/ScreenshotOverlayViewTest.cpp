#include "capture/ScreenshotOverlayView.h"
#include "capture/ScreenshotCaptureController.h"

#include <QTest>

class ScreenshotOverlayViewTest : public QObject {
    Q_OBJECT
private slots:
    void dragDirectionDoesNotMatter() {
        QCOMPARE(ScreenshotOverlayView::normalizedRect({300, 250}, {100, 50}),
                 QRectF(100, 50, 200, 200));
        QCOMPARE(ScreenshotOverlayView::normalizedRect({100, 50}, {300, 250}),
                 QRectF(100, 50, 200, 200));
    }

    void sizeLabelTruncates() {
        QCOMPARE(ScreenshotOverlayView::sizeLabel(QRectF(3, 4, 640.7, 480.2)),
                 QString::fromUtf8("640 × 480"));
    }

    void labelSitsBelowUnlessItWouldLeaveTheScreen_data() {
        QTest::addColumn<qreal>("bottom");
        QTest::addColumn<bool>("shown");
        // A 20 point high text needs 24 points below the rectangle in a 1000 point high view.
        QTest::newRow("room below") << 975.0 << true;
        QTest::newRow("touches the edge") << 976.0 << false;
        QTest::newRow("at the edge") << 1000.0 << false;
    }
    void labelSitsBelowUnlessItWouldLeaveTheScreen() {
        QFETCH(qreal, bottom);
        QFETCH(bool, shown);
        const QRectF rect(100, bottom - 100, 300, 100);
        const auto box = ScreenshotOverlayView::labelBox(rect, QSizeF(50, 20), 1000);
        QCOMPARE(box.has_value(), shown);
        if (box)
            QCOMPARE(*box, QRectF(400 - 58, bottom, 58, 24));
    }

    void escapeCancelsAndOtherKeysDoNot() {
        ScreenshotCaptureController controller;
        int deliveries = 0;
        bool gotImage = true;
        controller.onScreenshotCaptured = [&](std::optional<QImage> image) {
            ++deliveries;
            gotImage = image.has_value();
        };
        controller.captureDelayMs = 1;
        controller.startCapture();
        QTRY_VERIFY(controller.isCapturing());
        QTest::keyClick(controller.overlayView(), Qt::Key_A);
        QCOMPARE(deliveries, 0);
        QTest::keyClick(controller.overlayView(), Qt::Key_Escape);
        QCOMPARE(deliveries, 1);
        QVERIFY(!gotImage);
        QVERIFY(!controller.isCapturing());
    }

    void tooSmallRegionsDeliverNothing_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("a click") << QRectF(50, 50, 0, 0);
        QTest::newRow("9.5 wide") << QRectF(50, 50, 9.5, 200);
    }
    void tooSmallRegionsDeliverNothing() {
        QFETCH(QRectF, rect);
        ScreenshotCaptureController controller;
        controller.captureDelayMs = 1;
        int deliveries = 0;
        bool gotImage = true;
        controller.onScreenshotCaptured = [&](std::optional<QImage> image) {
            ++deliveries;
            gotImage = image.has_value();
        };
        controller.startCapture();
        controller.handleRegionSelected(rect);
        QVERIFY(!controller.isCapturing());
        QTRY_COMPARE(deliveries, 1);
        QVERIFY(!gotImage);
    }
};

QTEST_MAIN(ScreenshotOverlayViewTest)
#include "ScreenshotOverlayViewTest.moc"
