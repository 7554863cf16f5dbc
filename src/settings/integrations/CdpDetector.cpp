#include "settings/integrations/CdpDetector.h"

#include "models/SharedSettings.h"
#include "platform/Log.h"
#include "platform/linux/PortOwners.h"
#include "platform/linux/PrivateTempDir.h"
#include "platform/linux/UserProcesses.h"
#include "server/WebSocketManager.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QUrl>

#include <memory>

namespace {

qint64 launched = 0;
// What the launched browser runs, to tell it from an unrelated process that got its pid later.
QStringList launchedPrograms;

// The browser is still the process we started, not another that got its pid since.
bool launchedIsAlive() {
    if (launched == 0 || !UserProcesses::isAlive(launched))
        return false;
    return launchedPrograms.isEmpty() ||
           launchedPrograms.contains(UserProcesses::program(launched));
}

} // namespace

CdpDetector::CdpDetector(ChromiumBrowsers browsers, WebSocketManager* wsManager, Options options)
    : m_browsers(std::move(browsers)), m_ws(wsManager), m_options(std::move(options)) {
    m_poll.setInterval(m_options.pollMs);
    connect(&m_poll, &QTimer::timeout, this, &CdpDetector::poll);
}

qint64 CdpDetector::launchedBrowser() {
    return launchedIsAlive() ? launched : 0;
}

void CdpDetector::terminateLaunchedBrowser() {
    if (launchedIsAlive())
        UserProcesses::terminate(launched);
    launched = 0;
    launchedPrograms.clear();
}

std::optional<QString> CdpDetector::decodeVersionResponse(const QByteArray& body,
                                                          const QHostAddress& address,
                                                          quint16 port) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("webSocketDebuggerUrl"));
    if (!value.isString())
        return std::nullopt;
    const QString answer = value.toString();
    const QUrl url(answer, QUrl::StrictMode);
    // The very address asked: a name such as "localhost" could lead to another program's socket.
    if (!url.isValid() || url.scheme() != QLatin1String("ws") || url.host() != address.toString() ||
        url.port() != port || !url.path().startsWith(QLatin1String("/devtools/browser/")) ||
        url.path().size() <= int(qstrlen("/devtools/browser/")))
        return std::nullopt;
    return answer;
}

void CdpDetector::start() {
    m_browser = m_browsers.findInstalled();
    if (!m_browser) {
        emit finished(QString(), noBrowserMessage);
        deleteLater();
        return;
    }
    // The browser of an earlier detection goes first: it holds the port and the profile.
    if (launchedIsAlive()) {
        const qint64 previous = launched;
        terminateLaunchedBrowser();
        m_clock.start();
        auto* wait = new QTimer(this);
        wait->setInterval(m_options.pollMs);
        connect(wait, &QTimer::timeout, this, [this, wait, previous] {
            // Its helper processes may hold the port a moment longer than the browser itself.
            const bool gone =
                !UserProcesses::isAlive(previous) && !PortOwners::isListening(m_options.port);
            if (!gone && m_clock.elapsed() < m_options.quitWaitMs)
                return;
            wait->deleteLater();
            launch();
        });
        wait->start();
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
    if (PortOwners::isListening(m_options.port)) {
        fail(QStringLiteral("port %1 is already in use by another program").arg(m_options.port));
        return;
    }
    QProcess process;
    process.setProgram(m_browser->executable);
    process.setArguments({QStringLiteral("--remote-debugging-port=%1").arg(m_options.port),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--no-default-browser-check"),
                          QStringLiteral("--user-data-dir=") + profile});
    // The browser's own chatter is not ours to print.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0) {
        fail(QStringLiteral("%1 could not be started").arg(m_browser->name));
        return;
    }
    m_pid = pid;
    launched = pid;
    launchedPrograms = m_browser->programs;
    Log::line(QStringLiteral("🌐 Started %1 for detection").arg(m_browser->name));
    m_clock.start();
    m_poll.start();
}

void CdpDetector::poll() {
    if (!UserProcesses::isAlive(m_pid)) {
        m_poll.stop();
        fail(QStringLiteral("the browser quit before its debugging port opened"));
        return;
    }
    if (const std::optional<QHostAddress> address = browserAddress()) {
        m_poll.stop();
        query(*address);
        return;
    }
    if (m_clock.elapsed() >= m_options.startupTimeoutMs) {
        m_poll.stop();
        fail(QStringLiteral("the browser's debugging port did not open in time"));
    }
}

// The loopback address on the port where every listening socket is the browser's: the browser
// listens on 127.0.0.1, or on ::1 when another program took 127.0.0.1 first.
std::optional<QHostAddress> CdpDetector::browserAddress() const {
    for (const QHostAddress::SpecialAddress address :
         {QHostAddress::LocalHost, QHostAddress::LocalHostIPv6}) {
        if (PortOwners::ownsListener(m_pid, QHostAddress(address), m_options.port))
            return QHostAddress(address);
    }
    return std::nullopt;
}

void CdpDetector::query(const QHostAddress& address) {
    emit stageChanged(Stage::querying);
    m_network = new QNetworkAccessManager(this);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.toString());
    url.setPort(m_options.port);
    url.setPath(QStringLiteral("/json/version"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_options.requestTimeoutMs);
    m_network->setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = m_network->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (reply->bytesAvailable() > maxAnswerBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, tooLarge, address] {
        reply->deleteLater();
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (!answered || *tooLarge) {
            fail(*tooLarge
                     ? QStringLiteral("the answer on port %1 is too large").arg(m_options.port)
                     : reply->errorString());
            return;
        }
        // The status is not looked at: whatever arrived is read.
        const std::optional<QString> devTools =
            decodeVersionResponse(reply->readAll(), address, m_options.port);
        if (!devTools || !PortOwners::ownsListener(m_pid, address, m_options.port)) {
            fail(QStringLiteral("the answer on port %1 is not a DevTools version answer")
                     .arg(m_options.port));
            return;
        }
        succeed(*devTools);
    });
}

void CdpDetector::succeed(const QString& address) {
    // The address last, so that whoever follows it sees the daily-driver mode already off.
    browserUseDailyDriverSetting = false;
    browserUserDataDirSetting = QString();
    browserCdpUrlSetting = address;
    if (m_ws)
        m_ws->syncBrowserSettings();
    Log::line(QStringLiteral("✅ Detected the browser's DevTools address"));
    emit finished(address, QString());
    deleteLater();
}

void CdpDetector::fail(const QString& reason) {
    // The browser this detection started goes again (it was started moments ago: its pid is
    // still its own).
    if (m_pid != 0 && launched == m_pid) {
        UserProcesses::terminate(m_pid);
        launched = 0;
        launchedPrograms.clear();
    }
    m_pid = 0;
    Log::line(QStringLiteral("❌ Browser detection failed"));
    emit finished(QString(), QStringLiteral("Failed to detect CDP URL: ") + reason);
    deleteLater();
}
