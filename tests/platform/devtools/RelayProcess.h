#pragma once

// A DevTools relay in a process of its own, so that a test can measure what the relay alone
// costs: the test's executable started again with `argument`, serving the pipe end it finds at
// descriptor 3 (widened as the relayed browser's is). It prints "port <n>" once the browser has
// answered and ends when its input does.

#include "platform/devtools/DevToolsRelay.h"
#include "support/Patience.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace RelayProcess {

inline constexpr char argument[] = "--relay-process";

inline bool isCalledBy(int argc, char** argv) {
    return argc == 4 && qstrcmp(argv[1], argument) == 0;
}

// The child's side.
inline int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QThread thread;
    auto* relay = new DevToolsRelay(3, QByteArray(argv[2]), QByteArray(argv[3]).toInt());
    relay->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, relay, &QObject::deleteLater);
    QObject::connect(relay, &DevToolsRelay::ready, &app, [](quint16 port) {
        std::printf("port %u\n", unsigned(port));
        std::fflush(stdout);
    });
    QObject::connect(relay, &DevToolsRelay::ended, &app, &QCoreApplication::quit);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    thread.start();
    QMetaObject::invokeMethod(relay, &DevToolsRelay::start, Qt::QueuedConnection);
    const int status = QCoreApplication::exec();
    thread.quit();
    thread.wait(QDeadlineTimer(Patience::processMs));
    return status;
}

// The test's side: starts the relay on `pipe` (its end of a socket pair, which the child gets as
// descriptor 3), giving a client that is behind `stallMs` to take some, and waits for its port,
// running the event loop; 0 when it does not come.
inline quint16 start(QProcess& process, int pipe, const QByteArray& path,
                     int stallMs = DevToolsRelay::defaultStallMs) {
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(
        {QString::fromLatin1(argument), QString::fromLatin1(path), QString::number(stallMs)});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier([pipe] {
        if (::dup2(pipe, 3) != 3)
            ::_exit(127);
    });
    process.start();
    if (!process.waitForStarted(Patience::processMs))
        return 0;
    // The event loop runs meanwhile: the test's browser answers the relay's first question. Log
    // lines come first.
    while (true) {
        if (!QTest::qWaitFor([&] { return process.canReadLine(); }, Patience::processMs))
            return 0;
        const QByteArray line = process.readLine().trimmed();
        if (line.startsWith("port "))
            return quint16(line.mid(5).toUInt());
    }
}

} // namespace RelayProcess
