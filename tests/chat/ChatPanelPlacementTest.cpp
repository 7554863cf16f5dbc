#include "chat/ChatPanelPlacement.h"

#include <QTest>

using namespace ChatPanelPlacement;

Q_DECLARE_METATYPE(ChatPanelPlacement::AnchorRegion)

// A work area 2000 wide and 1000 high whose bottom edge sits 25 points above the screen's.
namespace {
const QRectF screen(0, 25, 2000, 1000);
} // namespace

class ChatPanelPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void placesBesideThePoint_data() {
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<AnchorRegion>("anchor");
        // Low on the screen the panel sits 20 above the point and keeps its bottom edge.
        QTest::newRow("10 % high")
            << screen << QPointF(200, 125) << QRectF(220, 145, 520, 200) << AnchorRegion::bottom;
        // High on the screen its top edge is 20 below the point.
        QTest::newRow("90 % high")
            << screen << QPointF(200, 925) << QRectF(220, 705, 520, 200) << AnchorRegion::top;
        QTest::newRow("exactly 25 %")
            << screen << QPointF(200, 275) << QRectF(220, 175, 520, 200) << AnchorRegion::center;
        QTest::newRow("exactly 75 %")
            << screen << QPointF(200, 775) << QRectF(220, 675, 520, 200) << AnchorRegion::center;
        // In the right 30 % the panel's right edge is 20 left of the point.
        QTest::newRow("71 % wide")
            << screen << QPointF(1420, 525) << QRectF(880, 425, 520, 200) << AnchorRegion::center;
        QTest::newRow("exactly 70 % wide")
            << screen << QPointF(1400, 525) << QRectF(1420, 425, 520, 200) << AnchorRegion::center;
        // Near the right edge the panel goes left of the point, which keeps it on screen.
        QTest::newRow("5 from the right edge")
            << screen << QPointF(1995, 525) << QRectF(1455, 425, 520, 200) << AnchorRegion::center;
        // On a narrow screen the right margin pulls the panel back: right edge - 530.
        QTest::newRow("narrow screen") << QRectF(0, 0, 600, 1000) << QPointF(400, 500)
                                       << QRectF(70, 400, 520, 200) << AnchorRegion::center;
        // The 10-point margin also holds at the top and bottom.
        QTest::newRow("at the very top")
            << screen << QPointF(200, 1025) << QRectF(220, 805, 520, 200) << AnchorRegion::top;
        QTest::newRow("at the very bottom")
            << screen << QPointF(200, 25) << QRectF(220, 45, 520, 200) << AnchorRegion::bottom;
        // Without a screen the work area is empty and the panel lands at (10, 10).
        QTest::newRow("no screen")
            << QRectF() << QPointF(300, 300) << QRectF(10, 10, 520, 200) << AnchorRegion::top;
        QTest::newRow("no screen, origin")
            << QRectF() << QPointF(0, 0) << QRectF(10, 10, 520, 200) << AnchorRegion::center;
    }
    void placesBesideThePoint() {
        QFETCH(QRectF, visible);
        QFETCH(QPointF, point);
        QFETCH(QRectF, frame);
        QFETCH(AnchorRegion, anchor);
        const Placement placement = frameForPoint(point, 200, visible);
        QCOMPARE(placement.frame, frame);
        QCOMPARE(placement.anchor, anchor);
    }

    void followsTheContentHeight_data() {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<AnchorRegion>("anchor");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QRectF>("expected");
        // Opened low: the bottom edge stays and the panel grows upwards.
        QTest::newRow("bottom anchor grows up")
            << QRectF(220, 145, 520, 200) << AnchorRegion::bottom << 300.0
            << QRectF(220, 145, 520, 300);
        // Opened high or centred: the top edge stays and the panel grows downwards.
        QTest::newRow("top anchor grows down") << QRectF(220, 705, 520, 200) << AnchorRegion::top
                                               << 300.0 << QRectF(220, 605, 520, 300);
        QTest::newRow("center anchor grows down")
            << QRectF(220, 425, 520, 200) << AnchorRegion::center << 100.0
            << QRectF(220, 525, 520, 100);
        // Growing towards an edge of the work area stops 10 points short of it, as placing does.
        QTest::newRow("kept above the bottom")
            << QRectF(220, 45, 520, 200) << AnchorRegion::top << 400.0 << QRectF(220, 35, 520, 400);
        QTest::newRow("center anchor kept above the bottom")
            << QRectF(220, 100, 520, 200) << AnchorRegion::center << 500.0
            << QRectF(220, 35, 520, 500);
        QTest::newRow("kept below the top") << QRectF(220, 700, 520, 200) << AnchorRegion::bottom
                                            << 400.0 << QRectF(220, 615, 520, 400);
        // Exactly filling the work area less both margins.
        QTest::newRow("as tall as the work area allows")
            << QRectF(220, 705, 520, 200) << AnchorRegion::top << 980.0
            << QRectF(220, 35, 520, 980);
        // Taller than the work area: the top margin wins, the bottom goes below the screen.
        QTest::newRow("taller than the screen") << QRectF(220, 705, 520, 200) << AnchorRegion::top
                                                << 2000.0 << QRectF(220, -985, 520, 2000);
    }
    void followsTheContentHeight() {
        QFETCH(QRectF, frame);
        QFETCH(AnchorRegion, anchor);
        QFETCH(qreal, height);
        QFETCH(QRectF, expected);
        const auto next =
            followHeight(frame, height, anchor, topOf(frame), bottomOf(frame), screen);
        QVERIFY(next);
        QCOMPARE(*next, expected);
    }

    void smallHeightChangesAreIgnored() {
        const QRectF frame(220, 145, 520, 300);
        QVERIFY(!followHeight(frame, 300.05, AnchorRegion::bottom, 445, 145, screen));
        QVERIFY(followHeight(frame, 300.2, AnchorRegion::bottom, 445, 145, screen));
    }

    // The stable edges, not the current frame, say where the anchored edge goes.
    void stableEdgesWin() {
        const QRectF frame(220, 300, 520, 200);
        QCOMPARE(*followHeight(frame, 250, AnchorRegion::top, 800.0, 300.0, screen),
                 QRectF(220, 550, 520, 250));
        QCOMPARE(*followHeight(frame, 250, AnchorRegion::bottom, 800.0, 120.0, screen),
                 QRectF(220, 120, 520, 250));
    }

    void expandsAndCollapses() {
        const QRectF expanded = expandedFrame(QRectF(220, 145, 520, 300), screen);
        QCOMPARE(expanded, QRectF(220, 45, 520, 960));
        // Collapsing keeps the top edge and returns to 520 x 200, or to the chat's own height.
        QCOMPARE(collapsedFrame(expanded), QRectF(220, 805, 520, 200));
        QCOMPARE(collapsedFrame(expanded, 340), QRectF(220, 665, 520, 340));
    }

    void flipsToQtOnce() {
        const QRectF frame(220, 145, 520, 300);
        const QRectF qt = toQt(frame, 1080);
        QCOMPARE(qt, QRectF(220, 635, 520, 300));
        QCOMPARE(fromQt(qt, 1080), frame);
    }

    void namesTheAnchors() {
        QCOMPARE(QString::fromLatin1(name(AnchorRegion::top)), QStringLiteral("top"));
        QCOMPARE(QString::fromLatin1(name(AnchorRegion::center)), QStringLiteral("center"));
        QCOMPARE(QString::fromLatin1(name(AnchorRegion::bottom)), QStringLiteral("bottom"));
    }
};

QTEST_APPLESS_MAIN(ChatPanelPlacementTest)
#include "ChatPanelPlacementTest.moc"
