#include "chat/ActivityIslandView.h"
#include "chat/ActivityIslandViewModel.h"
#include "chat/ActivityIslandWindowController.h"
#include "platform/ScreenPoints.h"

#include "WindowsTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

class ActivityIslandTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useOwnSettings(m_dir);
    }

    void frame_data() {
        QTest::addColumn<QRectF>("screen");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("laptop") << QRectF(0, 0, 1512, 982) << QRectF(596, 930, 320, 52);
        QTest::newRow("screen to the right")
            << QRectF(1512, 0, 1920, 1080) << QRectF(2312, 1028, 320, 52);
        QTest::newRow("narrower than the island")
            << QRectF(0, 0, 300, 200) << QRectF(-10, 148, 320, 52);
    }
    void frame() {
        QFETCH(QRectF, screen);
        QFETCH(QRectF, expected);
        QCOMPARE(ActivityIslandWindowController::islandFrame(screen), expected);
    }

    void showFadesInAtTheTopCentre() {
        ActivityIslandWindowController island;
        island.fadeDurationMs = 80;
        QSignalSpy visible(&island, &ActivityIslandWindowController::isVisibleChanged);
        island.viewModel().setTitle("Read File");
        island.viewModel().setDetail("Reading notes.md");
        island.show();
        QVERIFY(island.isVisible());
        QVERIFY(island.viewModel().isVisible());
        QCOMPARE(visible.count(), 1);
        QWidget* window = island.islandWindow();
        QVERIFY(window->isVisible());
        QVERIFY(window->windowOpacity() < 1.0);
        QTRY_COMPARE(window->windowOpacity(), 1.0);
        // The offscreen screen is 800 wide: centred, touching the top edge.
        QCOMPARE(window->geometry(), QRect(240, 0, 320, 52));
        // Clicks pass through and the focus stays where it is (checked on a real X server).
        QVERIFY(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));

        // A second show changes the texts at once and fades nothing in.
        island.viewModel().setTitle("Web Search");
        island.show();
        QCOMPARE(window->windowOpacity(), 1.0);
        QCOMPARE(visible.count(), 1);
        QCOMPARE(island.islandView()->titleText(), QStringLiteral("Web Search"));
    }

    void hideFadesOutThenTakesItAway() {
        ActivityIslandWindowController island;
        island.fadeDurationMs = 60;
        island.hide(); // never shown: nothing
        QVERIFY(!island.islandWindow());
        island.show();
        QTRY_COMPARE(island.islandWindow()->windowOpacity(), 1.0);
        QVERIFY(island.islandView()->areBarsAnimating());

        island.hide();
        // Visible until the fade-out ends.
        QVERIFY(island.isVisible());
        QVERIFY(island.viewModel().isVisible());
        QTRY_VERIFY(!island.isVisible());
        QVERIFY(!island.viewModel().isVisible());
        QVERIFY(!island.islandWindow()->isVisible());
        QCOMPARE(island.islandWindow()->windowOpacity(), 0.0);
        QVERIFY(!island.islandView()->areBarsAnimating());
        island.hide();
        QVERIFY(!island.isVisible());
    }

    void showDuringFadeOutStaysShown() {
        ActivityIslandWindowController island;
        island.fadeDurationMs = 80;
        island.show();
        QTRY_COMPARE(island.islandWindow()->windowOpacity(), 1.0);
        island.hide();
        // Half of the fade-out has run.
        QWidget* window = island.islandWindow();
        QPropertyAnimation* fadeOut = runningFade(window);
        QVERIFY(fadeOut);
        fadeOut->setCurrentTime(island.fadeDurationMs / 2);
        QVERIFY(window->windowOpacity() < 1.0);
        island.show();
        // The fade-in began after the fade-out it took over and lasts as long: once it has ended,
        // so would have the fade-out.
        QTRY_VERIFY(!runningFade(window));
        QVERIFY(island.isVisible());
        QVERIFY(island.viewModel().isVisible());
        QVERIFY(island.islandWindow()->isVisible());
        QCOMPARE(island.islandWindow()->windowOpacity(), 1.0);
        // And it still goes when asked.
        island.hide();
        QTRY_VERIFY(!island.islandWindow()->isVisible());
    }

    void placeholdersForEmptyTexts_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("shownDetail");
        QTest::newRow("nothing yet") << ""
                                     << ""
                                     << "Working"
                                     << "Thinking...";
        QTest::newRow("a tool") << "Web Search"
                                << "Searching the web"
                                << "Web Search"
                                << "Searching the web";
        QTest::newRow("agent without a status") << "Tovix Agent"
                                                << ""
                                                << "Tovix Agent"
                                                << "Thinking...";
    }
    void placeholdersForEmptyTexts() {
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, shownTitle);
        QFETCH(QString, shownDetail);
        ActivityIslandViewModel model;
        model.setTitle(title);
        model.setDetail(detail);
        ActivityIslandView view(&model);
        QCOMPARE(view.titleText(), shownTitle);
        QCOMPARE(view.detailText(), shownDetail);
    }

    void drawsNothingWhileHidden() {
        ActivityIslandViewModel model;
        ActivityIslandView view(&model);
        view.setAttribute(Qt::WA_TranslucentBackground);
        view.resize(320, 52);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, {}, {}, QWidget::DrawChildren);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
        QVERIFY(!view.areBarsAnimating());
    }

    void pillOutline() {
        const QPainterPath pill = ActivityIslandView::notchPath(QRectF(0, 0, 320, 52), 0, 20);
        // Square at the top, round at the bottom.
        QVERIFY(pill.contains(QPointF(0.5, 0.5)));
        QVERIFY(pill.contains(QPointF(319.5, 0.5)));
        QVERIFY(!pill.contains(QPointF(1, 51)));
        QVERIFY(!pill.contains(QPointF(319, 51)));
        QVERIFY(pill.contains(QPointF(160, 51.5)));
        QCOMPARE(pill.boundingRect(), QRectF(0, 0, 320, 52));
        // Radii never exceed half the width.
        const QPainterPath narrow = ActivityIslandView::notchPath(QRectF(0, 0, 20, 52), 30, 30);
        QCOMPARE(narrow.boundingRect(), QRectF(0, 0, 20, 52));
    }
};

QTEST_MAIN(ActivityIslandTest)
#include "ActivityIslandTest.moc"
