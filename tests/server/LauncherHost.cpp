// A tovix in miniature for the launcher's tests: runs one ServerLauncher and prints "ready" once
// the server is. Arguments: <folder of tovix-server> <port>. Killing it shows what becomes of the
// server when tovix ends without stopping it.

#include "server/ServerLauncher.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    ServerLauncher::Options options;
    options.resourceDir = arguments.at(1);
    options.port = static_cast<quint16>(arguments.at(2).toUInt());
    options.probeIntervalMs = 20;
    ServerLauncher launcher(options);
    launcher.onServerReady = [] {
        std::fprintf(stderr, "ready\n");
        std::fflush(stderr);
    };
    launcher.start();
    return QCoreApplication::exec();
}
