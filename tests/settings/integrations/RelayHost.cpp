// A tovix in miniature for the relay's tests: starts one browser through a RelayedBrowser and
// prints its process id and DevTools address once it answers. Arguments: <browser> <profile>.
// Quitting it normally, or killing it, shows what becomes of the browser when tovix ends.

#include "settings/integrations/RelayedBrowser.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    auto* browser = new RelayedBrowser(&app);
    QObject::connect(browser, &RelayedBrowser::ready, [browser](const QString& address) {
        std::printf("%lld %s\n", browser->processId(), qPrintable(address));
        std::fflush(stdout);
    });
    QObject::connect(browser, &RelayedBrowser::failed, [](const QString& reason) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(reason));
        QCoreApplication::exit(1);
    });
    // A line on standard input quits the way tovix quits.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    browser->start(arguments.at(1), {QStringLiteral("--no-first-run"),
                                     QStringLiteral("--user-data-dir=") + arguments.at(2)});
    return QCoreApplication::exec();
}
