// The application's own figures, measured on a real X server with a tray host (trayer):
//   start-vs-qt-tray  time from starting tovix until its tray icon is embedded in the tray, over
//                     the same time for a minimal Qt program that shows one tray icon (medians of
//                     alternating runs on the same display; goal at most 1.5).
// Run it on a display and a D-Bus session of its own:
//   tests/support/with-xvfb tests/support/with-keyring build/bench/app_bench/app_bench
// Each figure is one measurement below; every figure ends in a "ratio: <name> <value>" line.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include "support/X11Windows.h"

namespace {
struct Figure {
    QString name;
    double value;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    const double a = median(app);
    const double m = median(minimal);
    std::printf("start to tray icon: tovix %.1f ms, minimal Qt tray %.1f ms (medians of %d)\n", a,
                m, rounds);
    return {QStringLiteral("start-vs-qt-tray"), a / m};
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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

    std::vector<Figure> figures;
    figures.push_back(startVersusQtTray(display));

    stop(tray);
    XCloseDisplay(display);
    bool ok = true;
    for (const Figure& figure : figures) {
        std::printf("ratio: %s %.3f\n", qPrintable(figure.name), figure.value);
        ok = ok && figure.value >= 0;
    }
    return ok ? 0 : 1;
}
