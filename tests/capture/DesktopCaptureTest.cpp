// Desktop capture against a real X server: a client of the test's own, in a separate process, is
// driven with xdotool, and the test checks what reaches the callbacks.
#include "TestClient.h"

#include "capture/HotkeyManager.h"
#include "capture/ScreenshotCaptureController.h"
#include "capture/ScreenshotOverlayView.h"
#include "capture/SelectionMonitor.h"
#include "models/CarbonKeys.h"
#include "platform/Clock.h"
#include "platform/x11/X11ActiveWindow.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Hotkeys.h"
#include "platform/x11/X11SelectedText.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {
// The screen is 1280 × 1024 (tests/support/with-xvfb); reported points have their origin at the
// bottom-left corner.
QPointF appKit(int x, int y) {
    return {qreal(x), 1024.0 - y};
}

// One xdotool step, then a round trip on our own connection. The pointer's position is read when
// a button event is handled, as after a user's gesture: the desktop watchers have handled each
// step, however busy the machine, before the next one moves the pointer on.
bool step(const QStringList& arguments) {
    if (!xdotool(arguments))
        return false;
    X11Connection::shared().sync();
    return true;
}

bool moveTo(int x, int y) {
    return step({"mousemove", QString::number(x), QString::number(y)});
}

bool drag(int x1, int y1, int x2, int y2) {
    return moveTo(x1, y1) && step({"mousedown", "1"}) && moveTo((x1 + x2) / 2, y2) &&
           moveTo(x2, y2) && step({"mouseup", "1"});
}

bool click(int x, int y, int button = 1) {
    return moveTo(x, y) && step({"click", QString::number(button)});
}

// The desktop's own readings of the selected text, counted as they answer: once a reading has
// answered, the monitor has decided on it.
struct AnsweredText : SelectedTextSource {
    explicit AnsweredText(std::shared_ptr<SelectedTextSource> desktop)
        : desktop(std::move(desktop)) {}
    void readSelectedText(const ApplicationIdentity& app, Handler done) override {
        ++asked;
        desktop->readSelectedText(app, counted(std::move(done)));
    }
    void copySelectedText(Handler done) override {
        ++asked;
        desktop->copySelectedText(counted(std::move(done)));
    }
    Handler counted(Handler done) {
        return [this, done = std::move(done)](std::optional<QString> text) {
            ++answered;
            done(std::move(text));
        };
    }

    std::shared_ptr<SelectedTextSource> desktop;
    int asked = 0;
    int answered = 0;
};
} // namespace

class DesktopCaptureTest : public QObject {
    Q_OBJECT

    TestClient m_editor;        // a plain application: text at y 100..160
    TestClient m_files;         // stands for a file manager: y 300..360
    QLineEdit* m_own = nullptr; // one of our own windows: y 500..560

    struct Seen {
        QList<std::pair<DetectedContent, QPointF>> detected;
        QList<QPointF> tripleClicks;
        int cleared = 0;
    };

    static CapturePlatform signedInDesktop() {
        CapturePlatform platform = CapturePlatform::x11();
        platform.isSignedIn = [] { return true; };
        // The client hands its selection over at its own pace on a busy machine: the reading ends
        // at its answer, within a generous bound.
        if (auto* text = dynamic_cast<X11SelectedText*>(platform.text.get()))
            text->transferTimeoutMs = 10000;
        return platform;
    }

    // A monitor of the real desktop whose waits run on `clock`, which only the test moves, and
    // whose readings are counted in `text`. Once monitoring, the mouse buttons it is given are
    // counted in `buttons`: what happens after a click is decided only when the test moves the
    // clock, after the monitor has had the click.
    struct Watched {
        std::shared_ptr<AnsweredText> text;
        std::unique_ptr<Clock> clock{Clock::manual()};
        std::unique_ptr<SelectionMonitor> monitor;
        int buttons = 0;

        Watched() {
            CapturePlatform platform = signedInDesktop();
            text = std::make_shared<AnsweredText>(platform.text);
            platform.text = text;
            input = platform.input;
            monitor = std::make_unique<SelectionMonitor>(platform);
            monitor->setClock(clock.get());
        }
        bool start() {
            monitor->startMonitoring();
            if (!monitor->isMonitoring())
                return false;
            input->onMouse = [this, handle = input->onMouse](const GlobalMouseEvent& event) {
                ++buttons;
                handle(event);
            };
            return true;
        }
        // Waits until the monitor has had `count` buttons in all.
        bool hadButtons(int count) {
            return QTest::qWaitFor([&] { return buttons >= count; }, Patience::eventMs) &&
                   buttons == count;
        }

    private:
        std::shared_ptr<GlobalInput> input;
    };

    static void record(SelectionMonitor& monitor, Seen& seen) {
        monitor.onSelectionDetected = [&seen](const DetectedContent& c, QPointF p) {
            seen.detected.append({c, p});
        };
        monitor.onTripleClickDetected = [&seen](QPointF p) { seen.tripleClicks.append(p); };
        monitor.onSelectionCleared = [&seen] { ++seen.cleared; };
    }

private slots:
    void initTestCase() {
        QVERIFY2(X11Connection::shared().isOpen(), qPrintable(X11Connection::shared().lastError()));
        QVERIFY(m_editor.start(CAPTURE_TEST_CLIENT,
                               {"-name", "gedit", "--text", "The quick brown fox jumps over",
                                "--place", "100,100,700,60"}));
        QVERIFY(m_files.start(CAPTURE_TEST_CLIENT, {"-name", "nautilus", "--text", "Documents",
                                                    "--place", "100,300,700,60"}));
        m_own = new QLineEdit(QStringLiteral("our own window's text"));
        m_own->setWindowFlag(Qt::FramelessWindowHint);
        m_own->setGeometry(100, 500, 700, 60);
        m_own->show();
        QVERIFY(waitExposed(m_own));
    }

    void cleanupTestCase() { delete m_own; }

    void dragReportsTextAndPointThenAClickElsewhereClears() {
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(m_editor.windowId())}));
        Watched watched;
        SelectionMonitor& monitor = *watched.monitor;
        Seen seen;
        record(monitor, seen);
        QVERIFY(watched.start());

        QVERIFY(drag(110, 130, 420, 130));
        // What the editor offers the desktop once it has handled the mouse release.
        const std::optional<QString> selected = m_editor.waitForLine(QStringLiteral("PRIMARY "));
        QVERIFY(selected && !selected->isEmpty());
        QVERIFY(watched.hadButtons(2));
        watched.clock->advance(monitor.selectionCheckDelayMs);
        QTRY_COMPARE_WITH_TIMEOUT(seen.detected.size(), 1, Patience::processMs);
        QCOMPARE(seen.detected[0].first,
                 (DetectedContent{DetectedContent::ContentType::text, *selected, {}}));
        QCOMPARE(seen.detected[0].second, appKit(420, 130));

        // Clicking one of our own windows keeps the selection: nothing clears it once the check
        // after a click has run.
        QVERIFY(click(300, 530));
        QVERIFY(click(300, 530, 3));
        QVERIFY(watched.hadButtons(5));
        watched.clock->advance(monitor.clickOutsideDelayMs);
        QCOMPARE(seen.cleared, 0);
        QVERIFY(monitor.hasActiveSelection());

        // A click in another application clears it.
        QVERIFY(click(300, 130));
        QVERIFY(watched.hadButtons(7));
        QCOMPARE(seen.cleared, 0);
        watched.clock->advance(monitor.clickOutsideDelayMs);
        QCOMPARE(seen.cleared, 1);
        QVERIFY(!monitor.detectedContent());
    }

    void nothingIsReadWithoutASelectionOrInOurOwnWindow_data() {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("x2");
        QTest::newRow("empty selection past the text") << 130 << 760 << 795;
        QTest::newRow("our own window") << 530 << 110 << 420;
        QTest::newRow("file manager") << 330 << 105 << 200;
    }
    void nothingIsReadWithoutASelectionOrInOurOwnWindow() {
        QFETCH(int, y);
        QFETCH(int, x1);
        QFETCH(int, x2);
        const unsigned long focus = y == 130   ? m_editor.windowId()
                                    : y == 330 ? m_files.windowId()
                                               : 0;
        if (focus)
            QVERIFY(xdotool({"windowfocus", "--sync", QString::number(focus)}));
        Watched watched;
        Seen seen;
        record(*watched.monitor, seen);
        QVERIFY(watched.start());
        // A press where there is no text also drops any selection left from before.
        QVERIFY(drag(x1, y, x2, y));
        QVERIFY(watched.hadButtons(2));
        // The check after the mouse-up runs, and what it asked the desktop has answered.
        watched.clock->advance(watched.monitor->selectionCheckDelayMs);
        QCOMPARE(watched.text->asked, y == 130 ? 1 : 0);
        QTRY_COMPARE(watched.text->answered, watched.text->asked);
        QVERIFY(seen.detected.isEmpty());
        // Dragging in our own window did select text there: it is ours, not reported.
        if (y == 530)
            QTRY_VERIFY(m_own->hasSelectedText());
    }

    // The triple click is reported at once; the text it selected (here the editor's whole line)
    // once the editor offers it, at the click.
    void tripleClickIsReportedAtTheClickWithWhatItSelected() {
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(m_editor.windowId())}));
        SelectionMonitor monitor(signedInDesktop());
        Seen seen;
        record(monitor, seen);
        monitor.startMonitoring();
        QVERIFY(
            xdotool({"mousemove", "250", "140", "click", "--repeat", "3", "--delay", "60", "1"}));
        QTRY_COMPARE(seen.tripleClicks.size(), 1);
        QCOMPARE(seen.tripleClicks[0], appKit(250, 140));
        QTRY_COMPARE_WITH_TIMEOUT(seen.detected.size(), 1, 20000);
        QCOMPARE(seen.detected[0].first,
                 (DetectedContent{DetectedContent::ContentType::text,
                                  QStringLiteral("The quick brown fox jumps over"),
                                  {}}));
        QCOMPARE(seen.detected[0].second, appKit(250, 140));
    }

    void hotKeyFiresAndAHeldKeyFailsCleanly() {
        HotkeyManager manager(signedInDesktop());
        int quickActions = 0;
        manager.onQuickActionsTriggered = [&] { ++quickActions; };
        manager.registerHotkey(HotkeyManager::Action::quickActions, CarbonKeys::spaceKey,
                               CarbonKeys::optionMask);
        QVERIFY(manager.isRegistered(HotkeyManager::Action::quickActions));
        QVERIFY(xdotool({"key", "alt+space"}));
        QTRY_COMPARE(quickActions, 1);
        // With Num Lock on it still fires.
        QVERIFY(xdotool({"key", "Num_Lock", "alt+space", "Num_Lock"}));
        QTRY_COMPARE(quickActions, 2);

        // Another client holds Ctrl+F7: our registration fails, the others stay.
        X11Connection other;
        X11Hotkeys otherGrabs(&other);
        QCOMPARE(otherGrabs.grab(9, 0xffc4 /* F7 */, ModifierKey::command), 0);
        manager.registerHotkey(HotkeyManager::Action::history, 98 /* F7 */,
                               CarbonKeys::commandMask);
        QVERIFY(!manager.isRegistered(HotkeyManager::Action::history));
        QVERIFY(manager.isRegistered(HotkeyManager::Action::quickActions));
        manager.unregisterAllHotkeys();
        // A key grabbed afterwards, pressed after the released one, reaches us after it would
        // have.
        int floatingChat = 0;
        manager.onFloatingChatTriggered = [&] { ++floatingChat; };
        manager.registerHotkey(HotkeyManager::Action::floatingChat, 101 /* F9 */,
                               CarbonKeys::commandMask);
        QVERIFY(manager.isRegistered(HotkeyManager::Action::floatingChat));
        QVERIFY(xdotool({"key", "alt+space", "ctrl+F9"}));
        QTRY_COMPARE(floatingChat, 1);
        QCOMPARE(quickActions, 2);
    }

    void loneAltTapInAFileManagerButNotAltWithAKey() {
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(m_files.windowId())}));
        CapturePlatform platform = signedInDesktop();
        HotkeyManager manager(platform);
        int taps = 0;
        manager.onOptionKeyTapped = [&] { ++taps; };
        QVERIFY(manager.isOptionKeyMonitorActive());
        // Ctrl pressed alone after the keys under test reaches the monitor after them; a tap they
        // made is handed on before anything posted once Ctrl has been seen.
        int ctrls = 0;
        platform.input->onModifiersChanged =
            [&ctrls, handle = platform.input->onModifiersChanged](ModifierKeys flags) {
                ctrls += flags == ModifierKeys(ModifierKey::command);
                handle(flags);
            };
        const auto handledUpTo = [&](int count) {
            if (!QTest::qWaitFor([&] { return ctrls >= count; }, Patience::eventMs))
                return false;
            return nextTurn() && ctrls == count;
        };

        QVERIFY(xdotool({"key", "alt+x"}));
        QVERIFY(xdotool({"key", "shift+alt"}));
        QVERIFY(xdotool({"key", "ctrl"}));
        QVERIFY(handledUpTo(1));
        QCOMPARE(taps, 0);
        QVERIFY(xdotool({"key", "alt"}));
        QTRY_COMPARE(taps, 1);

        // The same tap with an editor in front is nothing.
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(m_editor.windowId())}));
        QVERIFY(xdotool({"key", "alt", "ctrl"}));
        QVERIFY(handledUpTo(2));
        QCOMPARE(taps, 1);
    }

    void regionScreenshotHasTheDraggedSize() {
        ScreenshotCaptureController controller;
        std::optional<std::optional<QImage>> delivered;
        controller.onScreenshotCaptured = [&](std::optional<QImage> image) { delivered = image; };
        controller.startCapture();
        QTRY_VERIFY(controller.overlayView());
        QVERIFY(waitExposed(controller.overlayView()));
        QVERIFY(drag(300, 250, 100, 100)); // bottom-right to top-left
        QTRY_VERIFY(delivered.has_value());
        QVERIFY(delivered->has_value());
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        QCOMPARE((*delivered)->size(), QSize(200, 150) * ratio);
        // The grab shows the screen, not the overlay: our own window's area was left alone.
        QVERIFY(!controller.isCapturing());

        // Escape cancels at once.
        delivered.reset();
        controller.startCapture();
        QTRY_VERIFY(controller.overlayView());
        QVERIFY(waitExposed(controller.overlayView()));
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(delivered.has_value());
        QVERIFY(!delivered->has_value());
    }
};

QTEST_MAIN(DesktopCaptureTest)
#include "DesktopCaptureTest.moc"
