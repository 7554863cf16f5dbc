// The application's own figures, measured on a real X server with a tray host (trayer):
//   start-vs-qt-tray  time from starting tovix until its tray icon is embedded in the tray, over
//                     the same time for a minimal Qt program that shows one tray icon (medians of
//                     alternating runs on the same display; goal at most 1.5).
//   menu-shown-*-ms   time from the mouse-up of a drag over another client's text until the
//                     quick-actions menu is on screen, beyond the selection monitor's 0.15 s
//                     settle wait (median and 95th percentile of 50 drags; goal under 20 ms). The
//                     application runs in this process, wired as in tovix, against the capture
//                     test client.
//   menu-vs-peer-*    the same time beyond the wait over that of a minimal Qt program doing the
//                     same job (on mouse-up, wait 0.15 s, read PRIMARY, show a small frameless
//                     window), median over median and 95th percentile over 95th percentile; the
//                     two take turns drag by drag, so both see the same machine load (goal at
//                     most 1.2 each).
//   idle-rss-mb       resident memory of that application after each of its windows has been
//                     opened and closed once (goal under 50 MB).
// Run it on a display and a D-Bus session of its own:
//   tests/support/with-xvfb tests/support/with-keyring build/bench/app_bench/app_bench
// Each figure ends in a "ratio: <name> <value>" line; start-vs-qt-tray is the last line.
#include "app/SettingsWindow.h"
#include "app/TovixApp.h"
#include "capture/HotkeyManager.h"
#include "capture/TestClient.h"
#include "models/KeyableWindow.h"
#include "models/SettingsStore.h"
#include "platform/imaging/PictureDecoder.h"
#include "server/ServerReadiness.h"
#include "settings/SettingsView.h"

#include "common/MonotonicClock.h"
#include "common/Percentile.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include "support/X11Windows.h"

#include <X11/extensions/XTest.h>
// Xlib's macro would hide Qt's event type of the same name.
#undef Expose

namespace {
struct Figure {
    QString name;
    double value;
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::usleep(500);
    }
    return true;
}

void stop(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Milliseconds from starting `program` until its tray icon (WM_CLASS instance `name`) is embedded;
// negative when it never appears.
double startToTrayIcon(Display* display, const QString& program, const QByteArray& name) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    const bool shown =
        waitUntil([&] { return X11Windows::trayIcon(display, name).has_value(); }, 20000);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    stop(process);
    waitUntil([&] { return !X11Windows::trayIcon(display, name).has_value(); }, 10000);
    return shown ? elapsed : -1;
}

// tovix against the minimal tray program, alternating so that both see the same machine load.
Figure startVersusQtTray(Display* display) {
    constexpr int rounds = 9;
    std::vector<double> app;
    std::vector<double> minimal;
    // One unmeasured run of each warms the file cache.
    startToTrayIcon(display, QStringLiteral(TOVIX_EXECUTABLE), "tovix");
    startToTrayIcon(display, QStringLiteral(MINIMAL_TRAY), "minimal_tray");
    for (int i = 0; i < rounds; ++i) {
        const double a = startToTrayIcon(display, QStringLiteral(TOVIX_EXECUTABLE), "tovix");
        const double m = startToTrayIcon(display, QStringLiteral(MINIMAL_TRAY), "minimal_tray");
        if (a < 0 || m < 0) {
            std::fprintf(stderr, "a tray icon did not appear\n");
            return {QStringLiteral("start-vs-qt-tray"), -1};
        }
        app.push_back(a);
        minimal.push_back(m);
    }
    const double a = percentile(app, 0.5);
    const double m = percentile(minimal, 0.5);
    std::printf("start to tray icon: tovix %.1f ms, minimal Qt tray %.1f ms (medians of %d)\n", a,
                m, rounds);
    return {QStringLiteral("start-vs-qt-tray"), a / m};
}
// Runs the event loop, sleeping between events, until `condition` holds; false when it did not
// within `timeoutMs`. A loop that polls would hold a processor that the X server and the other
// clients need.
bool waitForEvents(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Wakes the wait when the time is up and nothing else happens; set anew for what is left, as
    // a timer may fire a little early.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // What the application's own event loop does: windows let go with deleteLater() go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void pause(int ms) {
    waitForEvents([] { return false; }, ms);
}

// Notes when the quick-actions menu's window is next exposed on screen.
class MenuExposure : public QObject {
public:
    qint64 exposedAt = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && exposedAt == 0)
            if (auto* window = qobject_cast<QWindow*>(watched))
                if (window->isExposed() && window->title() == QLatin1String("Quick Actions"))
                    exposedAt = monotonicNs();
        return false;
    }
};

// The pointer, moved and pressed through XTest on a connection of the benchmark's own.
class Pointer {
public:
    explicit Pointer(Display* display) : m_display(display) {}
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XFlush(m_display);
    }
    void press() {
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
    }
    // When the release was sent.
    qint64 release() {
        const qint64 at = monotonicNs();
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        return at;
    }

private:
    Display* m_display;
};

// The minimal Qt program that shows a popup beside a selection, run beside tovix.
class Peer {
public:
    bool start() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MINIMAL_POPUP), {});
        return m_process.waitForStarted(10000);
    }
    ~Peer() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    // Makes it act on the next mouse-up; false when it did not say it would.
    bool arm() {
        m_shownAt = 0;
        m_armed = false;
        m_process.write("ARM\n");
        return waitForEvents([this] { return read(); }, 5000) && m_armed;
    }
    void hide() { m_process.write("HIDE\n"); }
    // When its popup came on screen, after waiting up to `timeoutMs`; 0 when it did not.
    qint64 shownAt(int timeoutMs) {
        waitForEvents(
            [this] {
                read();
                return m_shownAt != 0;
            },
            timeoutMs);
        return m_shownAt;
    }

private:
    // Takes the lines it printed; true when one came.
    bool read() {
        bool any = false;
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            any = true;
            if (line == "ARMED")
                m_armed = true;
            else if (line.startsWith("SHOWN "))
                m_shownAt = line.mid(6).toLongLong();
        }
        return any;
    }

    QProcess m_process;
    bool m_armed = false;
    qint64 m_shownAt = 0;
};

// One resident-memory line of this process, such as "VmRSS:", in megabytes; -1 without it.
double residentMegabytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// The application in this process: the tray, the delegate and its coordinator with every window,
// on the X11 desktop, with no local server and no account (so start-up opens the onboarding).
std::vector<Figure> inProcessFigures(Display* display) {
    QTemporaryDir folder;
    SettingsStore::useFile(folder.filePath(QStringLiteral("settings.ini")));
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    ServerReadiness::shared().setServerPort(port);

    CapturePlatform platform = CapturePlatform::x11();
    platform.isSignedIn = [] { return true; };
    HotkeyManager hotkeys(platform);

    AppDelegate::Options options;
    options.coordinator.capture = platform;
    options.coordinator.hotkeyManager = &hotkeys;
    options.coordinator.launcher.resourceDir = folder.filePath(QStringLiteral("resources"));
    options.coordinator.launcher.port = port;
    options.coordinator.connection.retryIntervalMs = 600000;
    options.logEvent = [](const QString&, const QVariantMap&) {};
    SettingsWindow::setContentFactory([](WebSocketManager& ws, std::function<void()> dismiss) {
        return new SettingsView(&ws, std::move(dismiss), nullptr);
    });
    // As in tovix: its pictures are decoded by the tovix executable started as the decoder.
    PictureDecoder::setDefaultProgram(QStringLiteral(TOVIX_EXECUTABLE));
    TovixApp tovix(std::move(options));
    AppDelegate& delegate = tovix.appDelegate();
    delegate.applicationDidFinishLaunching();
    AppCoordinator& coordinator = *delegate.coordinator();
    AppCoordinator::Windows& windows = coordinator.windows;

    // Nobody is signed in: the onboarding opens by itself; then the services start as after a
    // sign-in.
    if (!waitForEvents([&] { return coordinator.onboardingWindow().isVisible(); }, 10000))
        windows.showOnboarding();
    pause(300);
    windows.closeOnboarding();
    coordinator.startServices();
    if (!coordinator.selectionMonitor().isMonitoring()) {
        std::fprintf(stderr, "the selection monitor did not start\n");
        return {};
    }

    TestClient client;
    if (!client.start(QStringLiteral(CAPTURE_TEST_CLIENT),
                      {"-name", "gedit", "--text",
                       "Selections travel from here to the quick actions menu", "--place",
                       "100,300,900,60"})) {
        std::fprintf(stderr, "the test client did not start\n");
        return {};
    }
    xdotool({"windowfocus", "--sync", QString::number(client.windowId())});

    Peer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "the minimal popup program did not start\n");
        return {};
    }
    SelectionMonitor& monitor = coordinator.selectionMonitor();
    MenuExposure exposure;
    qApp->installEventFilter(&exposure);
    QuickActionsMenuController& menu = coordinator.quickActionsMenu();
    Pointer pointer(display);
    // A drag over the client's text; the time its button was released.
    const auto drag = [&](int i, const std::function<bool()>& beforeRelease) -> qint64 {
        const int from = 110 + (i % 5) * 10;
        const int to = 500 + (i % 7) * 40;
        // A click past the text's end drops the client's last selection first, so that the drag
        // selects anew rather than dragging the selected text away. Clicks stay over 0.5 s apart:
        // three within that time count as a triple click.
        pointer.moveTo(960, 330);
        pointer.press();
        pointer.release();
        pause(600);
        pointer.moveTo(from, 330);
        pause(50);
        pointer.press();
        pause(50);
        pointer.moveTo((from + to) / 2, 330);
        pointer.moveTo(to, 330);
        pause(50);
        if (!beforeRelease())
            return 0;
        return pointer.release();
    };
    // tovix and the minimal program take turns, drag by drag, until each has shown 50 times
    // (the desktop does not report every drag); only the one whose turn it is watches.
    constexpr int selections = 50;
    constexpr int maximumRounds = 150;
    std::vector<double> beyondWait;
    std::vector<double> peerBeyondWait;
    int rounds = 0;
    for (int i = 0; i < maximumRounds &&
                    (beyondWait.size() < selections || peerBeyondWait.size() < selections);
         ++i, ++rounds) {
        monitor.startMonitoring();
        monitor.clearSelection();
        windows.hideQuickActionsMenu();
        waitForEvents([&] { return !menu.menuWindow() || !menu.menuWindow()->isVisible(); }, 1000);
        exposure.exposedAt = 0;
        const qint64 released = drag(i, [] { return true; });
        if (waitForEvents([&] { return exposure.exposedAt != 0; }, 3000))
            beyondWait.push_back((exposure.exposedAt - released) / 1e6 -
                                 monitor.selectionCheckDelayMs);
        else
            std::fprintf(stderr, "drag %d: no menu shown\n", i);

        monitor.stopMonitoring();
        windows.hideQuickActionsMenu();
        const qint64 peerReleased = drag(i, [&] { return peer.arm(); });
        const qint64 peerShown = peerReleased ? peer.shownAt(3000) : 0;
        if (peerShown != 0)
            peerBeyondWait.push_back((peerShown - peerReleased) / 1e6 -
                                     monitor.selectionCheckDelayMs);
        else
            std::fprintf(stderr, "drag %d: no popup shown by the minimal program\n", i);
        peer.hide();
    }
    monitor.startMonitoring();
    qApp->removeEventFilter(&exposure);
    monitor.clearSelection();
    windows.hideQuickActionsMenu();
    client.stop();
    if (beyondWait.empty() || peerBeyondWait.empty())
        return {};

    // Every other window, opened and closed once.
    const auto openAndClose = [](const std::function<void()>& open,
                                 const std::function<void()>& close) {
        open();
        pause(300);
        close();
        pause(300);
    };
    openAndClose([&] { windows.showChat(std::nullopt, QPointF(640, 600)); }, windows.hideChat);
    openAndClose(windows.showHistory, windows.hideHistory);
    openAndClose(
        [&] { windows.showIsland(QStringLiteral("Web Search"), QStringLiteral("Searching")); },
        windows.hideIsland);
    openAndClose(
        [&] {
            coordinator.showCommandApproval(QStringLiteral("bench"), QStringLiteral("ls -la"),
                                            QStringLiteral("List the folder"),
                                            QStringLiteral("normal"));
        },
        [&] { coordinator.respondToCommandApproval(QStringLiteral("bench"), false); });
    openAndClose([&] { openSettingsWindow(coordinator.wsManager()); },
                 [] { SettingsWindow::window()->close(); });
    openAndClose([&] { tovix.menuBarContent().menu()->popup(QPoint(1100, 40)); },
                 [&] { tovix.menuBarContent().menu()->hide(); });
    openAndClose([&] { coordinator.screenshotCapture().startCapture(); },
                 [&] { coordinator.screenshotCapture().endCapture(); });
    pause(1000);
    const double rss = residentMegabytes(QByteArrayLiteral("VmRSS:"));
    const double heap = residentMegabytes(QByteArrayLiteral("RssAnon:"));
    const double files = residentMegabytes(QByteArrayLiteral("RssFile:"));
    const double shared = residentMegabytes(QByteArrayLiteral("RssShmem:"));
    coordinator.stop();

    const double median = percentile(beyondWait, 0.5);
    const double p95 = percentile(beyondWait, 0.95);
    const double peerMedian = percentile(peerBeyondWait, 0.5);
    const double peerP95 = percentile(peerBeyondWait, 0.95);
    std::printf("mouse-up to quick-actions menu on screen beyond the %d ms wait: median %.2f ms, "
                "p95 %.2f ms (%zu selections in %d drags)\n",
                monitor.selectionCheckDelayMs, median, p95, beyondWait.size(), rounds);
    std::printf("mouse-up to the minimal Qt program's popup on screen beyond the same wait: "
                "median %.2f ms, p95 %.2f ms (%zu selections in %d drags)\n",
                peerMedian, peerP95, peerBeyondWait.size(), rounds);
    std::printf("resident memory after every window was opened and closed once: %.1f MB (private "
                "heap %.1f MB, mapped files such as libraries and fonts %.1f MB, memory shared "
                "with the X server %.1f MB)\n",
                rss, heap, files, shared);
    return {{QStringLiteral("menu-shown-median-ms"), median},
            {QStringLiteral("menu-shown-p95-ms"), p95},
            {QStringLiteral("menu-vs-peer-median"), median / peerMedian},
            {QStringLiteral("menu-vs-peer-p95"), p95 / peerP95},
            {QStringLiteral("idle-rss-mb"), rss}};
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display: run under tests/support/with-xvfb\n");
        return 1;
    }
    QProcess tray;
    tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tray.start(QStringLiteral("trayer"),
               {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                "--SetDockType", "true", "--transparent", "false"});
    if (!waitUntil([&] { return !X11Windows::viewable(display, "trayer").isEmpty(); }, 10000)) {
        std::fprintf(stderr, "trayer did not start\n");
        return 1;
    }

    // The start-up figure is measured first, before this process has a tray icon of its own,
    // and printed last.
    const Figure start = startVersusQtTray(display);
    std::vector<Figure> figures = inProcessFigures(display);
    if (figures.empty())
        figures.push_back({QStringLiteral("idle-rss-mb"), -1});
    figures.push_back(start);

    stop(tray);
    XCloseDisplay(display);
    bool ok = true;
    for (const Figure& figure : figures) {
        std::printf("ratio: %s %.3f\n", qPrintable(figure.name), figure.value);
        ok = ok && figure.value >= 0;
    }
    return ok ? 0 : 1;
}
