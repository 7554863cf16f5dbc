#include "ThemeTestSupport.h"

#include "theme/Hoverable.h"

#include <QEnterEvent>
#include <QTest>

#include <vector>

// The hover base of the rows and controls: entering and leaving, an owner's hold, the repaint,
// and the fade on Qt's animation clock.
class HoverableTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void followsThePointer();
    void holdKeepsTheHover();
    void setByTheOwner();
    void fadeRunsOnTheAnimationClock();
};

namespace {

class Row : public Hoverable<QWidget> {
public:
    using Hoverable::Hoverable;
    using Hoverable::setHoverFade;

    std::vector<bool> changes;
    int paints = 0;
    bool held = false;

protected:
    void hoverChanged(bool hovered) override { changes.push_back(hovered); }
    bool holdsHover() const override { return held; }
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A row in a window, the pointer away from it.
struct Fixture {
    QWidget window;
    Row* row;

    Fixture() {
        window.resize(200, 100);
        row = new Row(&window);
        row->setGeometry(100, 60, 80, 30);
        window.show();
    }
    bool shown() {
        if (!waitExposed(&window))
            return false;
        QTest::mouseMove(&window, QPoint(5, 5));
        return QTest::qWaitFor([&] { return !row->underMouse(); }, Patience::eventMs);
    }
};

void enter(QWidget* widget) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void HoverableTest::initTestCase() {
    StepClock::installed();
}

void HoverableTest::followsThePointer() {
    Fixture f;
    QVERIFY(f.shown());
    Row& row = *f.row;
    QVERIFY(!row.isHovered());
    const int painted = row.paints;
    QTest::mouseMove(&f.window, QPoint(120, 70));
    QTRY_VERIFY(row.isHovered());
    QTRY_VERIFY(row.paints > painted);
    // Without a fade the progress jumps.
    QCOMPARE(row.hoverProgress(), 1.0);
    QTest::mouseMove(&f.window, QPoint(5, 5));
    QTRY_VERIFY(!row.isHovered());
    QCOMPARE(row.hoverProgress(), 0.0);
    QCOMPARE(row.changes, (std::vector<bool>{true, false}));
}

void HoverableTest::holdKeepsTheHover() {
    Row row;
    enter(&row);
    row.held = true;
    leave(&row);
    QVERIFY(row.isHovered());
    row.held = false;
    leave(&row);
    QVERIFY(!row.isHovered());
}

void HoverableTest::setByTheOwner() {
    Row row;
    row.setHovered(true);
    row.setHovered(true);
    QVERIFY(row.isHovered());
    row.setHovered(false);
    QCOMPARE(row.changes, (std::vector<bool>{true, false}));
}

void HoverableTest::fadeRunsOnTheAnimationClock() {
    Fixture f;
    Row& row = *f.row;
    row.setHoverFade(150);
    QVERIFY(f.shown());
    enter(&row);
    QVERIFY(row.isHovered());
    QTest::qWait(200);
    QCOMPARE(row.hoverProgress(), 0.0);
    StepClock::installed().run(64);
    QVERIFY(row.hoverProgress() > 0.0);
    QVERIFY(row.hoverProgress() < 1.0);
    StepClock::installed().run(160);
    QCOMPARE(row.hoverProgress(), 1.0);
    // Leaving half-way fades back from where it stands.
    leave(&row);
    StepClock::installed().run(64);
    const qreal halfWay = row.hoverProgress();
    QVERIFY2(halfWay > 0.0 && halfWay < 1.0, qPrintable(QString::number(halfWay)));
    enter(&row);
    QCOMPARE(row.hoverProgress(), halfWay);
    StepClock::installed().run(200);
    QCOMPARE(row.hoverProgress(), 1.0);
}

QTEST_MAIN(HoverableTest)
#include "HoverableTest.moc"
