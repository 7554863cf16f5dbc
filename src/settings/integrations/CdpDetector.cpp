#include "settings/integrations/CdpDetector.h"

#include "models/QuickDetectAddress.h"
#include "models/SharedSettings.h"
#include "platform/Log.h"
#include "platform/devtools/RelayedBrowser.h"
#include "platform/linux/PrivateTempDir.h"
#include "server/WebSocketManager.h"

#include <QCoreApplication>

namespace {

// The browser of the last detection: it outlives the pane and the window, not tovix.
QPointer<RelayedBrowser> launched;

} // namespace

CdpDetector::CdpDetector(ChromiumBrowsers browsers, WebSocketManager* wsManager, Options options)
    : m_browsers(std::move(browsers)), m_ws(wsManager), m_options(std::move(options)) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("the browser did not answer in time")); });
}

qint64 CdpDetector::launchedBrowser() {
    return launched && launched->isRunning() ? launched->processId() : 0;
}

void CdpDetector::terminateLaunchedBrowser() {
    if (launched)
        launched->end(RelayedBrowser::quitWaitMs);
    launched = nullptr;
}

void CdpDetector::start() {
    m_browser = m_browsers.findInstalled();
    if (!m_browser) {
        m_done = true;
        emit finished(QString(), noBrowserMessage);
        deleteLater();
        return;
    }
    // The browser of an earlier detection goes first: it holds the profile, and a browser started
    // on a profile in use hands its work to the one running there and quits.
    if (launched && launched->isRunning()) {
        RelayedBrowser* previous = launched;
        launched = nullptr;
        connect(previous, &RelayedBrowser::finished, this, &CdpDetector::launch,
                Qt::SingleShotConnection);
        previous->end(m_options.quitWaitMs);
        return;
    }
    launch();
}

void CdpDetector::launch() {
    const QString profile = m_options.profileDirectory.isEmpty()
                                ? PrivateTempDir::path(QStringLiteral("browser-detect"))
                                : m_options.profileDirectory;
    if (profile.isEmpty()) {
        fail(QStringLiteral("no private folder for the browser profile"));
        return;
    }
    // A child of the application: it stays when the pane goes, and its pipe closes when tovix
    // quits.
    auto* browser = new RelayedBrowser(QCoreApplication::instance());
    connect(browser, &RelayedBrowser::finished, browser, &QObject::deleteLater);
    connect(browser, &RelayedBrowser::ready, this, &CdpDetector::succeed);
    connect(browser, &RelayedBrowser::failed, this, &CdpDetector::fail);
    connect(browser, &RelayedBrowser::started, this,
            [this] { emit stageChanged(Stage::querying); });
    m_launched = browser;
    launched = browser;
    browser->start(m_browser->executable,
                   {QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                    QStringLiteral("--user-data-dir=") + profile});
    if (m_done)
        return;
    Log::line(QStringLiteral("🌐 Started %1 for detection").arg(m_browser->name));
    m_deadline.start(m_options.startupTimeoutMs);
}

void CdpDetector::succeed(const QString& address) {
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    // The address last, so that whoever follows it sees the daily-driver mode already off.
    browserUseDailyDriverSetting = false;
    browserUserDataDirSetting = QString();
    QuickDetectAddress::shared().store(address);
    if (m_ws)
        m_ws->syncBrowserSettings();
    // The address dies with the relay (the browser closed or crashed, tovix quits): it is cleared,
    // and the local server told, so that nobody who takes the port next is sent the agent's work.
    const auto forget = [address, ws = m_ws] {
        if (QuickDetectAddress::shared().relayEnded(address) && ws)
            ws->syncBrowserSettings();
    };
    connect(m_launched, &RelayedBrowser::relayStopped, m_launched, forget);
    connect(m_launched, &QObject::destroyed, forget);
    Log::line(QStringLiteral("✅ Detected the browser's DevTools address"));
    emit finished(address, QString());
    deleteLater();
}

void CdpDetector::fail(const QString& reason) {
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    // The browser this detection started goes again.
    if (m_launched) {
        m_launched->disconnect(this);
        if (launched == m_launched)
            launched = nullptr;
        if (m_launched->isRunning())
            m_launched->end(m_options.quitWaitMs);
        else
            m_launched->deleteLater();
    }
    // The reasons are our own words, never the browser's.
    Log::line(QStringLiteral("❌ Browser detection failed: ") + reason);
    emit finished(QString(), QStringLiteral("Failed to detect CDP URL: ") + reason);
    deleteLater();
}
