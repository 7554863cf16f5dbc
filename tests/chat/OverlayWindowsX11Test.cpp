// The quick-actions menu and the activity island on a real X server (Xvfb, no window manager),
// driven by xdotool: they leave the keyboard focus with the application the user works in, a
// click on the menu is not a click elsewhere, and clicks pass through the island.
#include "capture/SelectionMonitor.h"
#include "chat/ActivityIslandWindowController.h"
#include "chat/QuickActionButton.h"
#include "chat/QuickActionsMenuController.h"
#include "chat/QuickActionsMenuView.h"
#include "platform/Clock.h"
#include "platform/ScreenPoints.h"
#include "platform/x11/X11Capabilities.h"
#include "platform/x11/X11GlobalInput.h"

#include "WindowsTestSupport.h"
#include "capture/TestClient.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTest>

#include <memory>

// Xlib last: its macros collide with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display* display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

unsigned long inputFocus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus;
}

// Whether the window tells the window manager that it takes no keyboard input.
bool refusesInput(QWidget* window) {
    XWMHints* hints = XGetWMHints(display(), window->winId());
    const bool refuses = hints && (hints->flags & InputHint) && !hints->input;
    if (hints)
        XFree(hints);
    return refuses;
}

bool onAllDesktops(QWidget* window) {
    const Atom desktop = XInternAtom(display(), "_NET_WM_DESKTOP", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display(), window->winId(), desktop, 0, 1, False,
                                          XA_CARDINAL, &type, &format, &count, &remaining, &data);
    const bool all = status == Success && data && count == 1 &&
                     (*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul) == 0xFFFFFFFFul;
    if (data)
        XFree(data);
    return all;
}

bool moveTo(const QPoint& global) {
    return xdotool(
        {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

QPoint centreOf(QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

// A plain window that counts the presses it receives.
class Target : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

class OverlayWindowsX11Test : public QObject {
    Q_OBJECT
    TestClient m_editor; // the application the user selected in

    bool focusEditor() {
        return xdotool({"windowfocus", "--sync", QString::number(m_editor.windowId())});
    }

private slots:
    void initTestCase() {
        QVERIFY(X11Capabilities::probe().ok);
        QVERIFY(m_editor.start(CAPTURE_TEST_CLIENT, {"-name", "gedit", "--text", "some text",
                                                     "--place", "50,700,600,60"}));
    }

    void menuLeavesTheFocusAndItsClicksAreOurs() {
        QVERIFY(focusEditor());
        QCOMPARE(inputFocus(), m_editor.windowId());

        CapturePlatform platform;
        platform.input = std::make_shared<X11GlobalInput>();
        platform.availability = [] { return CaptureAvailability{true, {}}; };
        QElapsedTimer elapsed;
        elapsed.start();
        platform.nowMs = [&elapsed] { return elapsed.elapsed(); };
        SelectionMonitor monitor(platform);
        // What follows a click is decided when the test moves this clock, once the monitor has
        // had the click: `buttons` counts the mouse buttons it was given.
        const std::unique_ptr<Clock> clock(Clock::manual());
        monitor.setClock(clock.get());
        monitor.startMonitoring();
        QVERIFY(monitor.isMonitoring());
        int buttons = 0;
        platform.input->onMouse =
            [&buttons, handle = platform.input->onMouse](const GlobalMouseEvent& event) {
                ++buttons;
                handle(event);
            };

        auto manager = offlineManager();
        QJsonArray actions;
        for (const char* name : {"Explain", "Translate", "Summarize", "Fix", "Shorten"})
            actions.append(QJsonObject{{"id", QString::fromLatin1(name).toLower()},
                                       {"name", QString::fromLatin1(name)}});
        manager->handleMessage(
            QJsonDocument(QJsonObject{{"type", "quick_actions_list"}, {"actions", actions}})
                .toJson(QJsonDocument::Compact));
        QuickActionsMenuController menu;
        menu.autoHideIntervalMs = 600000;
        menu.wsManager = manager.get();
        QStringList picked;
        menu.onActionSelected = [&](const QuickAction& action) { picked.append(action.id); };
        monitor.onSelectionDetected = [&](const DetectedContent&, QPointF point) {
            menu.show(point);
        };
        monitor.onSelectionCleared = [&] { menu.hide(); };

        const qreal height = ScreenPoints::primaryScreenHeight();
        monitor.handleSelectionDetected(
            DetectedContent{DetectedContent::ContentType::text, QStringLiteral("some"), {}},
            ScreenPoints::fromQt(QPointF(100, 300), height));
        QWidget* window = menu.menuWindow();
        QVERIFY(waitExposed(window));
        QVERIFY(refusesInput(window));
        QVERIFY(onAllDesktops(window));
        QTest::qWait(100);
        QCOMPARE(inputFocus(), m_editor.windowId());

        // Resting on "more" opens the popover, which takes no focus either.
        QuickActionsMenuView* view = menu.menuView();
        QVERIFY(moveTo(centreOf(view->moreButton())));
        QTRY_VERIFY(view->overflowPopover() && view->overflowPopover()->isVisible());
        QVERIFY(refusesInput(view->overflowPopover()));

        // A click on the menu: the popover closes, the selection and the focus stay.
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY(!view->showOverflow());
        QTRY_COMPARE(buttons, 2);
        clock->advance(monitor.clickOutsideDelayMs);
        QVERIFY(monitor.hasActiveSelection());
        QVERIFY(menu.isVisible());
        QCOMPARE(inputFocus(), m_editor.windowId());

        // A pick in the popover: the owner hears it and the focus stays.
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY(view->overflowPopover() && view->overflowPopover()->isVisible());
        QVERIFY(moveTo(centreOf(view->overflowButtons().first())));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_COMPARE(picked, QStringList{"fix"});
        QVERIFY(!menu.isVisible());
        QTRY_COMPARE(buttons, 6);
        clock->advance(monitor.clickOutsideDelayMs);
        QVERIFY(monitor.hasActiveSelection());
        QCOMPARE(inputFocus(), m_editor.windowId());

        // A click elsewhere clears the selection.
        QVERIFY(moveTo(QPoint(1000, 950)));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_COMPARE(buttons, 8);
        QVERIFY(monitor.hasActiveSelection());
        clock->advance(monitor.clickOutsideDelayMs);
        QVERIFY(!monitor.hasActiveSelection());
        monitor.stopMonitoring();
    }

    void clicksPassThroughTheIsland() {
        QVERIFY(focusEditor());
        Target below;
        below.setWindowFlag(Qt::FramelessWindowHint);
        below.setAttribute(Qt::WA_ShowWithoutActivating);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        below.setGeometry(screen.center().x() - 200, 0, 400, 120);
        below.show();
        QVERIFY(waitExposed(&below));

        ActivityIslandWindowController island;
        island.fadeDurationMs = 20;
        island.viewModel().setTitle(QStringLiteral("Web Search"));
        island.show();
        QWidget* window = island.islandWindow();
        QVERIFY(waitExposed(window));
        QCOMPARE(window->geometry(),
                 QRect(qRound(screen.x() + screen.width() / 2.0 - 160), 0, 320, 52));
        QVERIFY(refusesInput(window));
        QTest::qWait(100);
        QCOMPARE(inputFocus(), m_editor.windowId());

        QVERIFY(moveTo(QPoint(screen.center().x(), 20)));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_COMPARE(below.presses, 1);
        island.hide();
        QTRY_VERIFY(!island.isVisible());
    }
};

QTEST_MAIN(OverlayWindowsX11Test)
#include "OverlayWindowsX11Test.moc"
