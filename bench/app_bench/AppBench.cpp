// The application's own figures, measured on a real X server with a tray host (trayer):
//   start-vs-qt-tray  time from starting tovix until its tray icon is embedded in the tray, over
//                     the same time for a minimal Qt program that shows one tray icon (medians of
//                     alternating runs on the same display; goal at most 1.5).
//   menu-shown-*-ms   time from the mouse-up of a drag over another client's text until the
//                     quick-actions menu is on screen, beyond the selection monitor's 0.15 s
//                     settle wait (median and 95th percentile of 50 drags; goal under 20 ms). The
//                     application runs in this process, wired as in tovix, against the capture
//                     test client.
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

#include "common/Percentile.h"
#include "common/TimedInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include "support/X11Windows.h"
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
// Runs the event loop until `condition` holds; false when it did not within `timeoutMs`.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // What the application's own event loop does: windows let go with deleteLater() go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

// Notes when the quick-actions menu's window is next exposed on screen.
class MenuExposure : public QObject {
public:
    explicit MenuExposure(QElapsedTimer& clock) : m_clock(clock) {}
    qint64 exposedAt = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && exposedAt == 0)
            if (auto* window = qobject_cast<QWindow*>(watched))
                if (window->isExposed() && window->title() == QLatin1String("Quick Actions"))
                    exposedAt = m_clock.nsecsElapsed();
        return false;
    }

private:
    QElapsedTimer& m_clock;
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
std::vector<Figure> inProcessFigures() {
    QTemporaryDir folder;
    SettingsStore::useFile(folder.filePath(QStringLiteral("settings.ini")));
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    ServerReadiness::shared().setServerPort(port);

    QElapsedTimer clock;
    clock.start();
    CapturePlatform platform = CapturePlatform::x11();
    platform.isSignedIn = [] { return true; };
    auto input = std::make_shared<TimedInput>(platform.input, clock);
    platform.input = input;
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
    if (!spinUntil([&] { return coordinator.onboardingWindow().isVisible(); }, 10000))
        windows.showOnboarding();
    spinFor(300);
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

    MenuExposure exposure(clock);
    qApp->installEventFilter(&exposure);
    QuickActionsMenuController& menu = coordinator.quickActionsMenu();
    // Drags go on until 50 selections have been seen (the desktop does not report every one).
    constexpr int selections = 50;
    constexpr int maximumDrags = 150;
    std::vector<double> beyondWait;
    int drags = 0;
    for (int i = 0; i < maximumDrags && beyondWait.size() < selections; ++i, ++drags) {
        spinFor(600);
        coordinator.selectionMonitor().clearSelection();
        windows.hideQuickActionsMenu();
        spinUntil([&] { return !menu.menuWindow() || !menu.menuWindow()->isVisible(); }, 1000);
        exposure.exposedAt = 0;
        const int from = 110 + (i % 5) * 10;
        const int to = 500 + (i % 7) * 40;
        // A click past the text's end drops the client's last selection first, so that the drag
        // selects anew rather than dragging the selected text away. Clicks stay over 0.5 s apart:
        // three within that time count as a triple click, which starts no selection.
        xdotool({"mousemove", "960",       "330",
                 "click",     "1",         "sleep",
                 "0.6",       "mousemove", QString::number(from),
                 "330",       "sleep",     "0.05",
                 "mousedown", "1",         "sleep",
                 "0.05",      "mousemove", QString::number(to),
                 "330",       "sleep",     "0.05",
                 "mouseup",   "1"});
        if (!spinUntil([&] { return exposure.exposedAt != 0; }, 3000)) {
            std::fprintf(stderr, "drag %d: no menu shown\n", i);
            continue;
        }
        beyondWait.push_back((exposure.exposedAt - input->mouseUpAt) / 1e6 -
                             coordinator.selectionMonitor().selectionCheckDelayMs);
    }
    qApp->removeEventFilter(&exposure);
    coordinator.selectionMonitor().clearSelection();
    windows.hideQuickActionsMenu();
    client.stop();
    if (beyondWait.empty())
        return {};

    // Every other window, opened and closed once.
    const auto openAndClose = [](const std::function<void()>& open,
                                 const std::function<void()>& close) {
        open();
        spinFor(300);
        close();
        spinFor(300);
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
    spinFor(1000);
    const double rss = residentMegabytes(QByteArrayLiteral("VmRSS:"));
    const double heap = residentMegabytes(QByteArrayLiteral("RssAnon:"));
    const double files = residentMegabytes(QByteArrayLiteral("RssFile:"));
    const double shared = residentMegabytes(QByteArrayLiteral("RssShmem:"));
    coordinator.stop();

    const double median = percentile(beyondWait, 0.5);
    const double p95 = percentile(beyondWait, 0.95);
    std::printf("mouse-up to quick-actions menu on screen beyond the %d ms wait: median %.2f ms, "
                "p95 %.2f ms (%zu selections in %d drags)\n",
                coordinator.selectionMonitor().selectionCheckDelayMs, median, p95,
                beyondWait.size(), drags);
    std::printf("resident memory after every window was opened and closed once: %.1f MB (private "
                "heap %.1f MB, mapped files such as libraries and fonts %.1f MB, memory shared "
                "with the X server %.1f MB)\n",
                rss, heap, files, shared);
    return {{QStringLiteral("menu-shown-median-ms"), median},
            {QStringLiteral("menu-shown-p95-ms"), p95},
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
    std::vector<Figure> figures = inProcessFigures();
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
