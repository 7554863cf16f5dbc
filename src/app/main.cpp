#include "BuildConfig.h"
#include "account/AuthManager.h"
#include "app/DevelopmentOverrides.h"
#include "app/PrivateFolderNotice.h"
#include "app/SettingsWindow.h"
#include "app/TovixApp.h"
#include "chat/PastedPictures.h"
#include "models/AIProvider.h"
#include "models/QuickDetectAddress.h"
#include "platform/KeyboardLayout.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/backend/BackendClient.h"
#include "platform/imaging/DecoderProcess.h"
#include "platform/imaging/PictureDecoder.h"
#include "platform/linux/DescriptorLimit.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/ProcessPrivacy.h"
#include "platform/linux/SingleInstance.h"
#include "platform/x11/X11Keymap.h"
#include "server/ServerReadiness.h"
#include "settings/SettingsView.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so shutdown runs on the main thread as after a normal
// quit.
void quitOnTerminationSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// Stand-in peers named by a development build's environment (see DevelopmentOverrides).
AppDelegate::Options applyOverrides(const DevelopmentOverrides& overrides) {
    for (const QString& line : overrides.rejected)
        Log::line(QStringLiteral("⚠️ Ignored: ") + line);
    AppDelegate::Options options;
    if (overrides.isEmpty())
        return options;
    QStringList used;
    if (overrides.backend) {
        auto* auth = new AuthManager(*overrides.backend, SecretStore::shared(),
                                     ServerReadiness::shared(), qApp);
        AuthManager::setShared(auth);
        options.coordinator.launcher.backendUrl = overrides.backend->baseUrl.toString();
        options.coordinator.launcher.backendKey = overrides.backend->publishableKey;
        used.append(QStringLiteral("backend ") + overrides.backend->baseUrl.toString());
    }
    if (!overrides.serverDir.isEmpty()) {
        options.coordinator.launcher.resourceDir = overrides.serverDir;
        used.append(QStringLiteral("server folder ") + overrides.serverDir);
    }
    if (overrides.serverPort) {
        options.coordinator.launcher.port = *overrides.serverPort;
        used.append(QStringLiteral("server port %1").arg(*overrides.serverPort));
    }
    Log::line(QStringLiteral("🧪 Development overrides: ") + used.join(QStringLiteral(", ")));
    return options;
}

// Before any code of ours runs, and before the libraries' constructors: no process of this user
// reads our memory, environment or descriptors through /proc from then on (a picture decoder
// without its walls included); one that opened them earlier would keep reading for good. The
// loader runs an executable's .preinit_array once every library is mapped and relocated, ahead of
// every constructor (the executable's own come last, after Qt's), so this is the earliest point
// at which the executable runs at all. The decoder, this executable started again, is closed the
// same way.
void closeFromTheStart() {
    ProcessPrivacy::closeToOtherProcesses();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*closedFromTheStart)() = closeFromTheStart;
} // namespace

int main(int argc, char* argv[]) {
    // Started as our own picture decoder: nothing of the application (no display, no settings).
    if (DecoderProcess::isCalledBy(argc, argv))
        return DecoderProcess::run(argc, argv);
    // Before anything can warn: Qt's messages quote outside text and take the log's cleaning.
    Log::installQtMessageHandler();
    // Before any thread or pipe: a flood of connections must not leave us without descriptors.
    DescriptorLimit::raiseToHardLimit();
    // Pictures from outside are decoded by this very executable, started again as the decoder.
    PictureDecoder::setDefaultProgram(QStringLiteral("/proc/self/exe"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tovix"));
    QApplication::setOrganizationName(QStringLiteral("tovix"));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::appVersion));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);
    // What cannot be done for want of a private folder is said on screen, from the hand-off on.
    PrivateFolderNotice folderNotice;

    // A second tovix, started by the desktop for a "tovix://" address, hands it over and ends.
    const QStringList addresses = SingleInstance::addressesFromArguments(QApplication::arguments());
    SingleInstance instance;
    switch (instance.start(addresses)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Failed:
        Log::line(
            QStringLiteral("⚠️ No private socket for tovix:// links; running without it"));
        break;
    case SingleInstance::Role::Primary:
        // No other tovix runs: the pasted pictures in the private folder are an earlier run's,
        // and so is a detected browser's address, whose relay ended with that run.
        PastedPictures::removeLeftovers();
        QuickDetectAddress::shared().forgetEarlierRuns();
        break;
    }

    // Lives as long as the process: answers may still arrive while the application ends.
    SecretStore::setDefault(new KeychainSecretStore);
    // Shortcuts are recorded by the key pressed, in the X layout in use.
    KeyboardLayout::setForKeyEvents(X11Keymap::forQtKeyEvents());
    // The secrets are read once, in the background: the session first, which decides what the
    // user sees at start, then the provider keys. Nothing waits for them; readers see the cache.
    SecretStore::shared().load({BackendClient::sessionKey, BackendClient::codeVerifierKey});
    AIProvider::loadSavedKeys();

    SettingsWindow::setContentFactory([](WebSocketManager& ws, std::function<void()> dismiss) {
        return new SettingsView(&ws, std::move(dismiss), nullptr);
    });
    TovixApp tovix(applyOverrides(DevelopmentOverrides::fromEnvironment()));
    AppDelegate& delegate = tovix.appDelegate();
    instance.onAddressesReceived = [&delegate](const QStringList& received) {
        delegate.openUrls(received);
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, &delegate, [&delegate, addresses] {
        delegate.applicationDidFinishLaunching();
        if (!addresses.isEmpty())
            delegate.openUrls(addresses);
    });
    return QApplication::exec();
}
