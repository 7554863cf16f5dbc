// The frameless windows (the chat panel, the settings window, the onboarding window) move by their
// background under a real window manager (openbox on Xvfb), pressed through XTest: a click that
// is over before the application hears of it leaves the window in place and the pointer free,
// and a drag moves the window until the button comes up.
#include "ChatTestSupport.h"

#include "models/KeyableWindow.h"
#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>
#include <functional>
#include <optional>

// Xlib last: its macros collide with Qt names.
#include "support/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// How long an event of the window system may take on a loaded machine.
constexpr int patienceMs = Patience::eventMs;

Display* display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Where the window is on the screen now, as the X server has it. While the window manager moves a
// window it tells the window only once the move is over.
QPoint onScreen(QWidget* window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display(), window->winId(), DefaultRootWindow(display()), 0, 0, &x, &y,
                          &child);
    return {x, y};
}

// Whether the window manager has framed the window (and placed it).
bool framed(QWidget* window) {
    const Atom extents = XInternAtom(display(), "_NET_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(display(), window->winId(), extents, 0, 4, False, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) == Success &&
        count == 4;
    if (data)
        XFree(data);
    return found;
}

// Returns once the window manager has handled what this connection (Qt's, and so the
// application's) sent it so far: it answers a request for a window's frame extents by setting them.
bool windowManagerCaughtUp() {
    Display* d = display();
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(d);
    const bool answered = QTest::qWaitFor(
        [&] {
            const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            const bool set =
                XGetWindowProperty(d, probe, extents, 0, 4, False, AnyPropertyType, &type, &format,
                                   &count, &remaining, &data) == Success &&
                count == 4;
            if (data)
                XFree(data);
            return set;
        },
        patienceMs);
    XDestroyWindow(d, probe);
    XFlush(d);
    return answered;
}

// Whether no client holds the pointer: a window manager that moves a window holds it until the
// button comes up.
bool pointerIsFree() {
    Display* other = XOpenDisplay(nullptr);
    if (!other)
        return false;
    const int status = XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
    return status == GrabSuccess;
}

// Counts the releases that reach a widget, before anything else there sees them.
class ReleaseCounter : public QObject {
public:
    int releases = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return QObject::eventFilter(watched, event);
    }
};

// The pointer, as a device would move it. The server has it before this returns.
void pointTo(QPoint global) {
    XTestFakeMotionEvent(display(), -1, global.x(), global.y(), CurrentTime);
    XSync(display(), False);
}

// The left button down and up at once: both reach the server before any client hears of the
// first, as with a quick click on a busy desktop.
void quickClick() {
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XSync(display(), False);
}

void button(bool down) {
    XTestFakeButtonEvent(display(), 1, down, CurrentTime);
    XSync(display(), False);
}

// A point of `view` that only its background covers.
std::optional<QPoint> backgroundPoint(QWidget* view) {
    for (int y = 4; y < view->height() - 4; y += 3) {
        for (int x = 4; x < view->width() - 4; x += 3) {
            if (!view->childAt(x, y))
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

// The window and the view in it that moves it.
struct Subject {
    QWidget* window = nullptr;
    QWidget* view = nullptr;
    // Where a press reaches the view's background.
    std::optional<QPoint> background;
};

} // namespace

class WindowDragX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;
    QTemporaryDir m_runtime;
    std::unique_ptr<ChatFixture> m_chat;
    std::unique_ptr<KeyableWindow> m_host;

    Subject make(const QString& name) {
        if (name == QLatin1String("chat panel")) {
            m_chat = std::make_unique<ChatFixture>();
            if (!m_chat->start() || !m_chat->open())
                return {};
            FloatingChatView* view = m_chat->view();
            return {m_chat->controller->chatWindow(), view, backgroundPoint(view)};
        }
        m_host = std::make_unique<KeyableWindow>();
        auto* layout = new QVBoxLayout(m_host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        if (name == QLatin1String("settings")) {
            auto* view = new SettingsView(nullptr, [] {});
            layout->addWidget(view);
            // The title bar between its buttons: a press there no control takes.
            const QPoint middle(view->width() / 2, SettingsView::titleBarHeight / 2);
            return {m_host.get(), view, middle};
        }
        auto* view = new OnboardingView({}, {}, 0);
        layout->addWidget(view);
        return {m_host.get(), view, backgroundPoint(view)};
    }

private slots:
    void initTestCase() {
        QVERIFY(display());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_windowManager.start(QStringLiteral("openbox"), X11Windows::openboxArguments());
        QVERIFY(m_windowManager.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::openboxReady(m_windowManager), patienceMs);
    }
    void cleanupTestCase() {
        if (m_windowManager.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_windowManager.processId()), SIGTERM);
            if (!m_windowManager.waitForFinished(5000))
                m_windowManager.kill();
        }
    }
    void cleanup() {
        button(false);
        m_host.reset();
        m_chat.reset();
    }

    void clickStaysAClickAndDragMoves_data() {
        QTest::addColumn<QString>("subject");
        QTest::newRow("chat panel") << QStringLiteral("chat panel");
        QTest::newRow("settings") << QStringLiteral("settings");
        QTest::newRow("onboarding") << QStringLiteral("onboarding");
    }
    void clickStaysAClickAndDragMoves() {
        QFETCH(QString, subject);
        const Subject s = make(subject);
        QVERIFY(s.window && s.view);
        if (!s.window->isVisible()) {
            s.window->move(200, 150);
            s.window->show();
        }
        QVERIFY(waitExposed(s.window));
        QVERIFY(s.background);
        QVERIFY2(!qobject_cast<QAbstractButton*>(s.view->childAt(*s.background)),
                 "the press would go to a control");
        QTRY_VERIFY_WITH_TIMEOUT(framed(s.window), patienceMs);
        const QPoint start = onScreen(s.window);
        const QPoint grip = start + s.view->mapTo(s.window, *s.background);

        // A quick click on the background: once the application and the window manager have
        // handled it, the pointer is free and the window stays where it is as the pointer moves.
        ReleaseCounter counter;
        s.view->installEventFilter(&counter);
        pointTo(grip);
        quickClick();
        QTRY_COMPARE_WITH_TIMEOUT(counter.releases, 1, patienceMs);
        QVERIFY(windowManagerCaughtUp());
        QVERIFY(pointerIsFree());
        pointTo(grip + QPoint(150, 100));
        QVERIFY(windowManagerCaughtUp());
        QCOMPARE(onScreen(s.window), start);

        // A flick: down, a move and up again before the application hears of the press. The
        // application sees a drag, but the button is up by then: nothing moves either.
        pointTo(grip);
        button(true);
        pointTo(grip + QPoint(40, 30));
        button(false);
        QTRY_COMPARE_WITH_TIMEOUT(counter.releases, 2, patienceMs);
        QVERIFY(windowManagerCaughtUp());
        QVERIFY(pointerIsFree());
        pointTo(grip + QPoint(150, 100));
        QVERIFY(windowManagerCaughtUp());
        QCOMPARE(onScreen(s.window), start);

        // A drag: once the pointer moves with the button held, the window follows it.
        pointTo(grip);
        button(true);
        int step = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                ++step;
                pointTo(grip + QPoint(qMin(step * 4, 160), qMin(step * 3, 120)));
                return onScreen(s.window) != start;
            },
            patienceMs));
        pointTo(grip + QPoint(200, 150));
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(s.window).x() > start.x() + 100 &&
                                     onScreen(s.window).y() > start.y() + 75,
                                 patienceMs);
        button(false);
        // Let go: the pointer is free again and the window stays as the pointer moves on.
        QTRY_VERIFY_WITH_TIMEOUT(pointerIsFree(), patienceMs);
        const QPoint moved = onScreen(s.window);
        pointTo(grip);
        QVERIFY(windowManagerCaughtUp());
        QCOMPARE(onScreen(s.window), moved);
    }
};

QTEST_MAIN(WindowDragX11Test)
#include "WindowDragX11Test.moc"
