// A tovix in miniature for the relay's tests: runs Quick Detect once, as the browser settings pane
// does, with `browser` as the one installed browser and `settings` as its settings file, and
// prints the browser's process id and DevTools address once it answers. Arguments: <browser>
// <profile> <settings>. Quitting it normally (a line on its input), or killing it, shows what
// becomes of the browser and of the stored address when tovix ends. Like tovix, it raises its
// descriptor limit at start.

#include "models/SettingsStore.h"
#include "platform/linux/DescriptorLimit.h"
#include "settings/integrations/CdpDetector.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    DescriptorLimit::raiseToHardLimit();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4)
        return 2;
    SettingsStore::useFile(arguments.at(3));
    const KnownApplications::Entry browser{
        .bundleId = QString(),
        .wmClasses = {},
        .name = QStringLiteral("Chromium"),
        .launchers = {arguments.at(1)},
        .programs = {QStringLiteral("/usr/lib/chromium/chromium")},
        .profileFolder = QStringLiteral("chromium"),
    };
    CdpDetector::Options options;
    options.profileDirectory = arguments.at(2);
    options.startupTimeoutMs = 90000;
    auto* detector =
        new CdpDetector(ChromiumBrowsers({browser}, arguments.at(2)), nullptr, options);
    QObject::connect(
        detector, &CdpDetector::finished, &app, [](const QString& address, const QString& error) {
            if (!error.isEmpty()) {
                std::fprintf(stderr, "failed: %s\n", qPrintable(error));
                QCoreApplication::exit(1);
                return;
            }
            // In the file before it is said, as a run that is then killed leaves it.
            SettingsStore::shared().flush(60000);
            std::printf("%lld %s\n", CdpDetector::launchedBrowser(), qPrintable(address));
            std::fflush(stdout);
        });
    // A line on standard input quits the way tovix quits.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    detector->start();
    return QCoreApplication::exec();
}
