// Measures how long after the mouse-up of a drag the selection reaches onSelectionDetected, beyond
// the monitor's deliberate settle wait: 50 drags across a client's text under a real X server.
// Run it on a display of its own: tests/support/with-xvfb
// build/bench/selection_bench/selection_bench
#include "capture/TestClient.h"
#include "common/Percentile.h"
#include "common/TimedInput.h"

#include "capture/SelectionMonitor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestClient client;
    if (!client.start(CAPTURE_TEST_CLIENT, {"-name", "gedit", "--text",
                                            "Selections travel from here to the quick actions",
                                            "--place", "100,100,900,60"})) {
        std::fprintf(stderr, "the test client did not start\n");
        return 1;
    }
    xdotool({"windowfocus", "--sync", QString::number(client.windowId())});

    QElapsedTimer clock;
    clock.start();
    CapturePlatform platform = CapturePlatform::x11();
    platform.isSignedIn = [] { return true; };
    auto input = std::make_shared<TimedInput>(platform.input, clock);
    platform.input = input;
    SelectionMonitor monitor(platform);
    qint64 detectedAt = 0;
    monitor.onSelectionDetected = [&](const DetectedContent&, QPointF) {
        detectedAt = clock.nsecsElapsed();
    };
    monitor.startMonitoring();
    if (!monitor.isMonitoring())
        return 1;

    constexpr int drags = 50;
    std::vector<double> beyondWait;
    for (int i = 0; i < drags; ++i) {
        monitor.clearSelection();
        detectedAt = 0;
        const int from = 110 + (i % 5) * 10;
        const int to = 500 + (i % 7) * 40;
        xdotool({"mousemove", QString::number(from), "130", "sleep", "0.05", "mousedown", "1",
                 "sleep", "0.05", "mousemove", QString::number(to), "130", "sleep", "0.05",
                 "mouseup", "1"});
        QElapsedTimer waited;
        waited.start();
        while (detectedAt == 0 && waited.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (detectedAt == 0) {
            std::fprintf(stderr, "drag %d: no selection reported\n", i);
            continue;
        }
        const double ms = (detectedAt - input->mouseUpAt) / 1e6 - monitor.selectionCheckDelayMs;
        beyondWait.push_back(ms);
    }
    monitor.stopMonitoring();
    if (beyondWait.empty())
        return 1;
    const double median = percentile(beyondWait, 0.5);
    std::printf("drags measured: %zu of %d\n", beyondWait.size(), drags);
    std::printf(
        "mouse-up to onSelectionDetected beyond the %d ms wait: median %.2f ms, p95 %.2f ms\n",
        monitor.selectionCheckDelayMs, median, percentile(beyondWait, 0.95));
    std::printf("ratio: selection-latency-ms %.2f\n", median);
    return 0;
}
