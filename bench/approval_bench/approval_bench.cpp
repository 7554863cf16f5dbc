// The command-approval dialog opened, laid out and painted once with commands of growing size
// (one long line, and many short lines), each against the same dialog with a short command. A
// server frame may hold up to 64 MB, so the command may be as long. Offscreen. The last line is
// "ratio: approval-4mb-vs-short <value>" (lower is better; the dialog should cost about the same
// whatever the command's length).
#include "chat/CommandApprovalView.h"
#include "chat/CommandApprovalWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

namespace {

// Milliseconds from building the dialog to its first painted picture.
double openOnce(const QString& command) {
    QElapsedTimer clock;
    clock.start();
    auto* view = new CommandApprovalView(
        QStringLiteral("r"), command, QStringLiteral("Runs the command"), QStringLiteral("normal"));
    view->tickIntervalMs = 600000;
    CommandApprovalWindow window(view);
    window.showCentred();
    (void)QTest::qWaitForWindowExposed(&window);
    (void)window.grab();
    QApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

double best(const QString& command, int runs) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i)
        fastest = std::min(fastest, openOnce(command));
    return fastest;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The largest command tried, in megabytes, may be given as the first argument.
    const qsizetype largest = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 64) << 20;
    const QString word = QStringLiteral("find / -name '*.tmp' -delete; ");
    const double shortOne = best(QStringLiteral("ls -la ~/Documents"), 5);
    std::printf("short command: %.1f ms\n", shortOne);
    double fourMegabytes = 0;
    for (const qsizetype size :
         {qsizetype(64) << 10, qsizetype(1) << 20, qsizetype(4) << 20, qsizetype(64) << 20}) {
        if (size > largest)
            break;
        const QString line = word.repeated(size / word.size() + 1).left(size);
        QString lines = line;
        for (qsizetype at = 79; at < lines.size(); at += 80)
            lines[at] = QLatin1Char('\n');
        const int runs = size > (qsizetype(4) << 20) ? 1 : 3;
        const double oneLine = best(line, runs);
        const double manyLines = best(lines, runs);
        std::printf("%6lld KB: one line %.1f ms, lines of 80 %.1f ms\n",
                    static_cast<long long>(size >> 10), oneLine, manyLines);
        if (size == (qsizetype(4) << 20))
            fourMegabytes = std::max(oneLine, manyLines);
    }
    std::printf("ratio: approval-4mb-vs-short %.3f\n", fourMegabytes / shortOne);
    return 0;
}
