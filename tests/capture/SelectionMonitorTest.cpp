#include "FakeCapturePlatform.h"

#include "capture/SelectionDetector.h"
#include "capture/SelectionMonitor.h"
#include "platform/Clock.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using Kind = GlobalMouseEvent::Kind;

Q_DECLARE_METATYPE(QList<qint64>)

class SelectionMonitorTest : public QObject {
    Q_OBJECT

    struct Recorder {
        QList<std::pair<DetectedContent, QPointF>> detected;
        QList<QPointF> tripleClicks;
        int cleared = 0;
        void attach(SelectionMonitor& monitor) {
            monitor.onSelectionDetected = [this](const DetectedContent& c, QPointF p) {
                detected.append({c, p});
            };
            monitor.onTripleClickDetected = [this](QPointF p) { tripleClicks.append(p); };
            monitor.onSelectionCleared = [this] { ++cleared; };
        }
    };

    // The monitor's waits run on a clock that only the test moves.
    static Clock* manualClock(SelectionMonitor& monitor) {
        Clock* clock = Clock::manual(&monitor);
        monitor.setClock(clock);
        return clock;
    }

    // Moves the clock past the monitor's waits for the desktop to settle (not as far as a poll of
    // the file manager): every step due by then has run.
    static void passDelays(Clock* clock, const SelectionMonitor& monitor) {
        const int longest = std::max({monitor.tripleClickDelayMs, monitor.selectionCheckDelayMs,
                                      monitor.clickOutsideDelayMs});
        QVERIFY(longest < monitor.finderPollIntervalMs);
        clock->advance(longest);
    }

    // Moves the clock by `count` polls of the file manager.
    static void poll(Clock* clock, const SelectionMonitor& monitor, int count = 1) {
        for (int i = 0; i < count; ++i)
            clock->advance(monitor.finderPollIntervalMs);
    }

    static void drag(FakeDesktop& desktop, QPointF from, QPointF to, bool own = false) {
        desktop.input->mouse(Kind::leftDown, from, own);
        desktop.now += 200;
        desktop.input->mouse(Kind::leftUp, to, own);
        desktop.now += 600;
    }

private slots:
    void dragDistanceDecidesWhetherTextIsRead_data() {
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<bool>("read");
        QTest::newRow("click without movement") << 0.0 << false;
        QTest::newRow("exactly the threshold") << 20.0 << false;
        QTest::newRow("just past the threshold") << 20.5 << true;
    }
    void dragDistanceDecidesWhetherTextIsRead() {
        QFETCH(qreal, dx);
        QFETCH(bool, read);
        FakeDesktop desktop;
        desktop.apps->set("gedit");
        desktop.text->selection = QStringLiteral("  ");
        SelectionMonitor monitor(desktop.platform());
        Clock* const clock = manualClock(monitor);
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();

        drag(desktop, {100, 100}, {100 + dx, 100});
        passDelays(clock, monitor);
        if (read) {
            QCOMPARE(recorder.detected.size(), 1);
            // Whitespace is text: only an empty string counts as nothing.
            QCOMPARE(
                recorder.detected[0].first,
                (DetectedContent{DetectedContent::ContentType::text, QStringLiteral("  "), {}}));
            QCOMPARE(recorder.detected[0].second, QPointF(100 + dx, 100));
            QVERIFY(monitor.hasActiveSelection());
            QCOMPARE(monitor.selectionLocation(), QPointF(100 + dx, 100));
        } else {
            QCOMPARE(desktop.text->selectionReads, 0);
            QVERIFY(recorder.detected.isEmpty());
        }
    }

    // The wait for the application to settle counts from when the button's release was read:
    // the time spent finding the pointer is not waited again.
    void settleWaitCountsFromTheRelease() {
        FakeDesktop desktop;
        desktop.apps->set("gedit");
        desktop.text->selection = QStringLiteral("line");
        SelectionMonitor monitor(desktop.platform());
        monitor.selectionCheckDelayMs = 200;
        monitor.startMonitoring();
        desktop.input->mouse(Kind::leftDown, {100, 100});
        GlobalMouseEvent release;
        release.kind = Kind::leftUp;
        release.location = {300, 100};
        release.readAt.start();
        QTRY_VERIFY(release.readAt.hasExpired(monitor.selectionCheckDelayMs));
        desktop.input->onMouse(release);
        // Nothing is left of the wait: the reading is due on the next turn of the event loop.
        QCOMPARE(desktop.text->selectionReads, 0);
        QCoreApplication::processEvents();
        QCOMPARE(desktop.text->selectionReads, 1);
    }

    void tripleClickTiming_data() {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<int>("expected"); // index of the click that completes a triple, or -1
        const QPointF p(50, 50);
        QTest::newRow("within limits")
            << QList<qint64>{0, 200, 500} << QList<QPointF>{p, {300, 300}, {56, 58}} << 2;
        QTest::newRow("0.51 s") << QList<qint64>{0, 200, 510} << QList<QPointF>{p, p, p} << -1;
        QTest::newRow("10.5 points")
            << QList<qint64>{0, 100, 200} << QList<QPointF>{p, p, {60.5, 50}} << -1;
        QTest::newRow("span slides to the fourth")
            << QList<qint64>{0, 400, 700, 800} << QList<QPointF>{p, p, p, p} << 3;
    }
    void tripleClickTiming() {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<QPointF>, points);
        QFETCH(int, expected);
        FakeDesktop desktop;
        SelectionMonitor monitor(desktop.platform());
        Clock* const clock = manualClock(monitor);
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();
        const qint64 start = desktop.now;
        for (int i = 0; i < times.size(); ++i) {
            desktop.now = start + times[i];
            desktop.input->mouse(Kind::leftDown, points[i]);
            desktop.input->mouse(Kind::leftUp, points[i]);
        }
        passDelays(clock, monitor);
        if (expected < 0) {
            QVERIFY(recorder.tripleClicks.isEmpty());
        } else {
            QCOMPARE(recorder.tripleClicks.size(), 1);
            QCOMPARE(recorder.tripleClicks[0], points[expected]);
        }
        // A triple click carries no content.
        QVERIFY(!monitor.hasActiveSelection());
    }

    void fourQuickClicksMakeOneTripleAndTheThirdStartsNoDrag() {
        FakeDesktop desktop;
        desktop.apps->set("gedit");
        desktop.text->selection = QStringLiteral("word");
        SelectionMonitor monitor(desktop.platform());
        Clock* const clock = manualClock(monitor);
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();
        for (int i = 0; i < 3; ++i) {
            desktop.now += 50;
            desktop.input->mouse(Kind::leftDown, {10, 10});
            if (i < 2)
                desktop.input->mouse(Kind::leftUp, {10, 10});
        }
        // The third press is dragged away: its release reads what the triple click selected,
        // once, as a triple click and not as a drag.
        desktop.input->mouse(Kind::leftUp, {200, 10});
        desktop.now += 50;
        desktop.input->mouse(Kind::leftDown, {10, 10});
        desktop.input->mouse(Kind::leftUp, {10, 10});
        passDelays(clock, monitor);
        QCOMPARE(recorder.tripleClicks.size(), 1);
        QCOMPARE(desktop.text->selectionReads, 1);
        passDelays(clock, monitor);
        QCOMPARE(recorder.tripleClicks.size(), 1);
        QCOMPARE(desktop.text->selectionReads, 1);
    }

    // A triple click selects a line in most applications: once its button is up, the line is
    // read as after a drag and reported at the click, where the menu already is; where nothing
    // may or can be read, the triple click is still reported on its own.
    void aTripleClickReadsTheLineItSelected_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<int>("reads");
        QTest::addColumn<QString>("expected"); // empty: nothing reported
        QTest::newRow("a line selected") << "xterm" << true << "a whole line\n"
                                         << 1 << "a whole line\n";
        QTest::newRow("nothing selected") << "xterm" << true << "" << 1 << "";
        QTest::newRow("signed out") << "xterm" << false << "a whole line" << 0 << "";
        QTest::newRow("file manager") << "Thunar" << true << "Documents" << 0 << "";
    }
    void aTripleClickReadsTheLineItSelected() {
        QFETCH(QString, app);
        QFETCH(bool, signedIn);
        QFETCH(QString, selection);
        QFETCH(int, reads);
        QFETCH(QString, expected);
        FakeDesktop desktop;
        desktop.apps->set(app);
        desktop.signedIn = signedIn;
        desktop.text->selection = selection.isEmpty() ? std::nullopt : std::optional(selection);
        SelectionMonitor monitor(desktop.platform());
        Clock* const clock = manualClock(monitor);
        // Only the triple click's own reading counts here.
        monitor.finderPollIntervalMs = 3600000;
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();
        for (int i = 0; i < 3; ++i) {
            desktop.now += 100;
            desktop.input->mouse(Kind::leftDown, {40, 60});
            // The line is offered when the button comes up, not at the press.
            if (i == 2) {
                passDelays(clock, monitor);
                QCOMPARE(recorder.tripleClicks.size(), 1);
                QCOMPARE(desktop.text->selectionReads, 0);
            }
            desktop.input->mouse(Kind::leftUp, {42, 61});
        }
        QCOMPARE(recorder.tripleClicks, QList<QPointF>{QPointF(40, 60)});
        passDelays(clock, monitor);
        if (expected.isEmpty()) {
            QVERIFY(recorder.detected.isEmpty());
            QVERIFY(!monitor.hasActiveSelection());
        } else {
            QCOMPARE(recorder.detected.size(), 1);
            QCOMPARE(recorder.detected[0].first,
                     (DetectedContent{DetectedContent::ContentType::text, expected, {}}));
            QCOMPARE(recorder.detected[0].second, QPointF(40, 60));
            QCOMPARE(monitor.selectionLocation(), QPointF(40, 60));
        }
        QCOMPARE(desktop.text->selectionReads, reads);
    }

    // Each look at the application in front costs round trips to the X server: one reading,
    // whatever way it goes, looks once.
    void theApplicationInFrontIsLookedUpOncePerReading_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("expected"); // empty: nothing reported
        QTest::newRow("native app") << "gedit"
                                    << "abc"
                                    << ""
                                    << "abc";
        QTest::newRow("native app, nothing selected") << "gedit"
                                                      << ""
                                                      << ""
                                                      << "";
        QTest::newRow("browser, copy fallback") << "chromium"
                                                << ""
                                                << "copied"
                                                << "copied";
        QTest::newRow("file manager") << "Thunar"
                                      << "abc"
                                      << ""
                                      << "";
    }
    void theApplicationInFrontIsLookedUpOncePerReading() {
        QFETCH(QString, app);
        QFETCH(QString, selection);
        QFETCH(QString, copied);
        QFETCH(QString, expected);
        FakeDesktop desktop;
        desktop.apps->set(app);
        desktop.text->selection = selection.isEmpty() ? std::nullopt : std::optional(selection);
        desktop.text->copied = copied.isEmpty() ? std::nullopt : std::optional(copied);
        SelectionMonitor monitor(desktop.platform());
        manualClock(monitor);
        // Only the reading's own looks count here.
        monitor.finderPollIntervalMs = 3600000;
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();
        const int before = desktop.apps->lookups;
        // The fakes answer at once: the reading has ended when this returns.
        monitor.checkForSelection({1, 2});
        QCOMPARE(recorder.detected.isEmpty(), expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(recorder.detected[0].first.text, expected);
        QCOMPARE(desktop.apps->lookups - before, 1);
    }

    void textIsReadOnlyWhereItMayBe_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("expected"); // empty: nothing reported
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("copies");
        QTest::newRow("native app") << "gedit" << false << true << "abc"
                                    << "zzz"
                                    << "abc" << 1 << 0;
        QTest::newRow("browser, primary selection") << "chromium" << false << true << "abc"
                                                    << "zzz"
                                                    << "abc" << 1 << 0;
        QTest::newRow("browser, copy fallback") << "firefox-esr" << false << true << ""
                                                << "copied"
                                                << "copied" << 1 << 1;
        QTest::newRow("native app gets no fallback") << "gedit" << false << true << ""
                                                     << "copied"
                                                     << "" << 1 << 0;
        QTest::newRow("empty selection") << "chromium" << false << true << ""
                                         << ""
                                         << "" << 1 << 1;
        QTest::newRow("file manager reads nothing") << "Nautilus" << false << true << "abc"
                                                    << "zzz"
                                                    << "" << 0 << 0;
        QTest::newRow("our own window") << "tovix" << true << true << "abc"
                                        << "zzz"
                                        << "" << 0 << 0;
        QTest::newRow("signed out") << "google-chrome" << false << false << "abc"
                                    << "zzz"
                                    << "" << 0 << 0;
    }
    void textIsReadOnlyWhereItMayBe() {
        QFETCH(QString, app);
        QFETCH(bool, own);
        QFETCH(bool, signedIn);
        QFETCH(QString, selection);
        QFETCH(QString, copied);
        QFETCH(QString, expected);
        QFETCH(int, reads);
        QFETCH(int, copies);
        FakeDesktop desktop;
        desktop.apps->set(app, own);
        desktop.signedIn = signedIn;
        desktop.text->selection = selection.isEmpty() ? std::nullopt : std::optional(selection);
        desktop.text->copied = copied.isEmpty() ? std::nullopt : std::optional(copied);
        SelectionMonitor monitor(desktop.platform());
        Clock* const clock = manualClock(monitor);
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();
        drag(desktop, {0, 0}, {0, 100});
        // The fake answers each reading at once: once the wait after the release has passed, the
        // monitor has decided.
        passDelays(clock, monitor);
        if (expected.isEmpty()) {
            QVERIFY(recorder.detected.isEmpty());
        } else {
            QCOMPARE(recorder.detected.size(), 1);
            QCOMPARE(recorder.detected[0].first.text, expected);
            QCOMPARE(monitor.selectionDetector().selectedText(), expected);
        }
        QCOMPARE(desktop.text->copies, copies);
        QCOMPARE(desktop.text->selectionReads, reads);
        if (!signedIn)
            QCOMPARE(desktop.text->selectionReads, 0);
    }

    void fileManagerSelectionIsOfferedAgainAfterClearing() {
        FakeDesktop desktop;
        desktop.apps->set("Thunar");
        desktop.files->paths = QStringList{"/home/u/Report.PDF", "/home/u/archive.tar.gz"};
        SelectionMonitor monitor(desktop.platform());
        Clock* const clock = manualClock(monitor);
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();
        QVERIFY(recorder.detected.isEmpty());
        poll(clock, monitor);
        QCOMPARE(recorder.detected.size(), 1);
        const QList<FileAttachmentRequest> files{
            {"/home/u/Report.PDF", "application/pdf"},
            {"/home/u/archive.tar.gz", "application/octet-stream"}};
        QCOMPARE(recorder.detected[0].first,
                 (DetectedContent{DetectedContent::ContentType::files, std::nullopt, files}));
        QCOMPARE(recorder.detected[0].second, desktop.mouse);
        // While the selection is active, ticks report nothing more.
        const int reads = desktop.files->reads;
        poll(clock, monitor, 3);
        QCOMPARE(desktop.files->reads, reads + 3);
        QCOMPARE(recorder.detected.size(), 1);
        monitor.clearSelection();
        poll(clock, monitor);
        QCOMPARE(recorder.detected.size(), 2);

        // Another application in front: no polling of the file manager.
        monitor.clearSelection();
        desktop.apps->set("gedit");
        const int readsBefore = desktop.files->reads;
        poll(clock, monitor, 3);
        QCOMPARE(desktop.files->reads, readsBefore);
    }

    void unreadableFileManagerReportsNothing() {
        FakeDesktop desktop;
        desktop.apps->set("nemo");
        desktop.files->paths = std::nullopt;
        SelectionMonitor monitor(desktop.platform());
        Clock* const clock = manualClock(monitor);
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();
        poll(clock, monitor, 3);
        QCOMPARE(desktop.files->reads, 3);
        QVERIFY(recorder.detected.isEmpty());
    }

    // Readings answer later: one that a click has overtaken reports nothing, and a slow file
    // manager is not asked again while it has not answered.
    void lateAnswersAreDroppedAndSlowReadingsNotRepeated() {
        FakeDesktop desktop;
        desktop.apps->set("gedit");
        desktop.text->holding = true;
        SelectionMonitor monitor(desktop.platform());
        Clock* const clock = manualClock(monitor);
        Recorder recorder;
        recorder.attach(monitor);
        monitor.startMonitoring();
        drag(desktop, {0, 0}, {0, 100});
        passDelays(clock, monitor);
        QCOMPARE(desktop.text->held.size(), 1);
        desktop.input->mouse(Kind::leftDown, {300, 300});
        desktop.text->held.takeFirst()(QStringLiteral("gone by now"));
        passDelays(clock, monitor);
        QVERIFY(recorder.detected.isEmpty());

        // So is one that the selection was cleared under (an action was chosen meanwhile).
        desktop.input->mouse(Kind::leftUp, {300, 300});
        drag(desktop, {0, 0}, {0, 100});
        passDelays(clock, monitor);
        QCOMPARE(desktop.text->held.size(), 1);
        monitor.clearSelection();
        desktop.text->held.takeFirst()(QStringLiteral("chosen already"));
        passDelays(clock, monitor);
        QVERIFY(recorder.detected.isEmpty());

        drag(desktop, {0, 0}, {0, 100});
        passDelays(clock, monitor);
        QCOMPARE(desktop.text->held.size(), 1);
        desktop.text->held.takeFirst()(QStringLiteral("still here"));
        QCOMPARE(recorder.detected.size(), 1);
        QCOMPARE(recorder.detected[0].first.text, QStringLiteral("still here"));

        monitor.clearSelection();
        desktop.apps->set("Thunar");
        desktop.files->holding = true;
        poll(clock, monitor);
        QCOMPARE(desktop.files->reads, 1);
        poll(clock, monitor, 3);
        QCOMPARE(desktop.files->reads, 1);
        desktop.files->held.takeFirst()(QStringList{"/home/u/a.txt"});
        QCOMPARE(recorder.detected.size(), 2);
        poll(clock, monitor);
        QCOMPARE(desktop.files->reads, 2);
    }

    void startsOnceAndOnlyWhereTheDesktopCanBeWatched() {
        FakeDesktop desktop;
        desktop.availability = {false, QStringLiteral("desktop capture needs an X11 session")};
        SelectionMonitor monitor(desktop.platform());
        QVERIFY(!monitor.selectionDetector().hasAccessibilityPermission());
        monitor.startMonitoring();
        QVERIFY(!monitor.isMonitoring());
        QCOMPARE(monitor.lastError(), QStringLiteral("desktop capture needs an X11 session"));
        QCOMPARE(desktop.input->starts, 0);

        desktop.availability = {true, {}};
        monitor.startMonitoring();
        monitor.startMonitoring();
        QVERIFY(monitor.isMonitoring());
        QCOMPARE(desktop.input->starts, 1);
        monitor.stopMonitoring();
        QVERIFY(!desktop.input->running);
        monitor.startMonitoring();
        QCOMPARE(desktop.input->starts, 2);
    }

    void lostDisplayStopsMonitoring() {
        FakeDesktop desktop;
        SelectionMonitor monitor(desktop.platform());
        monitor.startMonitoring();
        desktop.input->running = false;
        desktop.input->onLost(QStringLiteral("the X display connection was lost"));
        QVERIFY(!monitor.isMonitoring());
        QCOMPARE(monitor.lastError(), QStringLiteral("the X display connection was lost"));
    }

    void logPointFormat_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << QPointF(512, 384.5) << "(512.0, 384.5)";
        QTest::newRow("negative") << QPointF(-3, 0.25) << "(-3.0, 0.25)";
    }
    void logPointFormat() {
        QFETCH(QPointF, point);
        QFETCH(QString, text);
        QCOMPARE(formatLogPoint(point), text);
    }
};

QTEST_MAIN(SelectionMonitorTest)
#include "SelectionMonitorTest.moc"
