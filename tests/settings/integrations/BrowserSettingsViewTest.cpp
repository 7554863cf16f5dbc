#include "settings/integrations/BrowserSettingsView.h"

#include "models/QuickDetectAddress.h"
#include "models/SharedSettings.h"
#include "platform/linux/PeerUsers.h"
#include "platform/linux/PrivateTempDir.h"
#include "platform/linux/SocketDiagnostics.h"
#include "platform/linux/UserProcesses.h"
#include "settings/integrations/ProfileCopyJob.h"
#include "theme/PlainButton.h"
#include "theme/ToggleSwitch.h"

#include "CopyGate.h"
#include "DevToolsClient.h"
#include "LinkFixture.h"
#include "PaneHost.h"
#include "server/ModelDriver.h"
#include "server/StdoutCapture.h"
#include "support/ForeignClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// Debian's chromium, started through the test wrapper (headless; no sandbox as root).
KnownApplications::Entry chromium() {
    return KnownApplications::Entry{
        .bundleId = QString(),
        .wmClasses = {},
        .name = QStringLiteral("Chromium"),
        .launchers = {QStringLiteral(CHROMIUM_FOR_TESTS)},
        .programs = {QStringLiteral("/usr/lib/chromium/chromium")},
        .profileFolder = QStringLiteral("chromium"),
    };
}

// Chromium as installed, but told apart from the chromium processes of anyone else on this
// machine: its "running" program is one that never runs.
KnownApplications::Entry chromiumNotRunning(const QString& neverRuns) {
    KnownApplications::Entry entry = chromium();
    entry.programs = {neverRuns};
    return entry;
}

// A browser that is some other program of the test's own.
KnownApplications::Entry fakeBrowser(const QString& program) {
    return KnownApplications::Entry{
        .bundleId = QString(),
        .wmClasses = {},
        .name = QStringLiteral("Chromium"),
        .launchers = {program},
        .programs = {program},
        .profileFolder = QStringLiteral("chromium"),
    };
}

// Whether a process runs with `profile` as its browser profile folder.
bool runsOnProfile(const QString& profile) {
    const QByteArray argument = "--user-data-dir=" + QFile::encodeName(profile) + '\0';
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(argument))
            return true;
    }
    return false;
}

// The form of the address Quick Detect stores: the relay on 127.0.0.1, a path of 128 random bits.
bool isRelayAddress(const QString& address) {
    static const QRegularExpression form(
        QStringLiteral(R"(^ws://127\.0\.0\.1:[0-9]+/devtools/browser/[0-9a-f]{32}$)"));
    return form.match(address).hasMatch();
}

// The browser's answer to Browser.getVersion at a DevTools address; empty when there is none.
QJsonObject browserVersion(const QString& address) {
    DevToolsClient client;
    if (!client.open(QUrl(address)))
        return {};
    return client.ask("Browser.getVersion").value("result").toObject();
}

// `root` and every process below it.
QSet<qint64> processTree(qint64 root) {
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields =
            line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
        if (fields.size() >= 2)
            children[fields.at(1).toLongLong()].append(entry.toLongLong());
    }
    QSet<qint64> tree{root};
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        for (const qint64 child : children.value(pending.takeLast())) {
            if (!tree.contains(child)) {
                tree.insert(child);
                pending.append(child);
            }
        }
    }
    return tree;
}

// The TCP ports where any of `processes` holds a listening socket.
QList<quint16> listeningPortsOf(const QSet<qint64>& processes) {
    QSet<QByteArray> held;
    for (const qint64 pid : processes) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd :
             QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[256];
            const ssize_t length =
                ::readlink(QFile::encodeName(fds + '/' + fd).constData(), target, sizeof target);
            const QByteArray link(target, std::max<ssize_t>(length, 0));
            if (link.startsWith("socket:["))
                held.insert(link.mid(8).chopped(1));
        }
    }
    QList<quint16> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> columns = line.simplified().split(' ');
            if (columns.size() < 10 || columns.at(3) != "0A" || !held.contains(columns.at(9)))
                continue;
            const quint16 port = quint16(columns.at(1).split(':').last().toUInt(nullptr, 16));
            if (!ports.contains(port))
                ports.append(port);
        }
    }
    return ports;
}

// A WebSocket opening request for `path`.
QByteArray webSocketRequest(const QByteArray& path, quint16 port) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
           "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class BrowserSettingsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_runtime;
    int m_settingsFile = 0;
    std::unique_ptr<LinkFixture> m_link;
    std::unique_ptr<QTemporaryDir> m_home;

    struct Shown {
        BrowserSettingsView* pane;
        std::unique_ptr<PaneHost> host;
    };
    Shown show(WebSocketManager* manager) {
        auto* pane = new BrowserSettingsView(manager);
        pane->setDailyDriverTarget(m_home->filePath("data/tovix/BrowserDebug"));
        pane->setQuitTimings(600, 50);
        Shown shown{pane, std::make_unique<PaneHost>(pane)};
        shown.host->show();
        return shown;
    }
    QString configHome() const { return m_home->filePath("config"); }
    QString profile() const { return configHome() + "/chromium"; }
    // A detection profile of the test's own, gone with the test's folder.
    QString detectionProfile() const { return m_home->filePath("detect-profile"); }

    // The settings messages sent after those of connecting.
    QList<QJsonObject> settingsSent() const {
        return m_link->sent("update_browser_settings").mid(1);
    }

private slots:
    void initTestCase() {
        QVERIFY(QFileInfo(QStringLiteral(CHROMIUM_FOR_TESTS)).isExecutable());
        // A private runtime folder of this run's own: the detection profile lives there, and
        // another run on the machine must not share it.
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void init() {
        SettingsStore::useFile(
            m_settingsDir.filePath(QStringLiteral("s%1.ini").arg(++m_settingsFile)));
        m_home = std::make_unique<QTemporaryDir>();
        m_link = std::make_unique<LinkFixture>();
        QVERIFY(m_link->start());
    }
    void cleanup() {
        ProfileCopyJob::shared().setBeforeEntry({});
        CdpDetector::terminateLaunchedBrowser();
        // A browser on the test's own profile is gone before its folder is.
        QTRY_VERIFY_WITH_TIMEOUT(!runsOnProfile(detectionProfile()), 60000);
        m_link.reset();
    }

    // Every change is stored at once and, with the link up, sends the complete settings.
    void changesAreStoredAndSent() {
        Shown shown = show(m_link->manager());
        QVERIFY(nextTurn());
        QVERIFY(allWritten(*m_link->manager()));
        QCOMPARE(settingsSent().size(), 0); // showing the pane sends nothing

        QTest::keyClicks(shown.pane->cdpField(), "ws");
        QVERIFY(m_link->waitFor("update_browser_settings", 3));
        QCOMPARE(settingsSent().at(0).value("cdpUrl"), "w");
        QCOMPARE(settingsSent().at(1), (QJsonObject{{"type", "update_browser_settings"},
                                                    {"cdpUrl", "ws"},
                                                    {"headless", false},
                                                    {"viewportWidth", 1280},
                                                    {"viewportHeight", 720}}));
        QVERIFY(shown.pane->clearButton()->isVisible());
        QTest::mouseClick(shown.pane->clearButton(), Qt::LeftButton);
        QVERIFY(m_link->waitFor("update_browser_settings", 4));
        QVERIFY(!settingsSent().last().contains("cdpUrl"));
        QVERIFY(!shown.pane->clearButton()->isVisible());
        QCOMPARE(browserCdpUrlSetting.value(), QString());

        QTest::mouseClick(shown.pane->headlessSwitch(), Qt::LeftButton);
        QVERIFY(m_link->waitFor("update_browser_settings", 5));
        QCOMPARE(settingsSent().last().value("headless"), true);
        QVERIFY(browserHeadlessSetting.value());

        shown.pane->widthField()->setText("1440");
        emit shown.pane->widthField()->editingFinished();
        QVERIFY(m_link->waitFor("update_browser_settings", 6));
        QCOMPARE(settingsSent().last().value("viewportWidth"), 1440);
        QCOMPARE(browserViewportWidthSetting.value(), 1440);
        // Committing the same number again sends nothing.
        emit shown.pane->widthField()->editingFinished();
        QVERIFY(nextTurn());
        QVERIFY(allWritten(*m_link->manager()));
        QCOMPARE(settingsSent().size(), 5);

        // With the daily-driver profile on, its folder goes along.
        browserUseDailyDriverSetting = true;
        browserUserDataDirSetting = QStringLiteral("/home/u/profile");
        QTest::keyClicks(shown.pane->cdpField(), "x");
        QVERIFY(m_link->waitFor("update_browser_settings", 7));
        QCOMPARE(settingsSent().last().value("userDataDir"), "/home/u/profile");
        QCOMPARE(settingsSent().last().value("cdpUrl"), "x");
    }

    void changesWhileDisconnectedAreOnlyStored() {
        m_link->disconnect();
        Shown shown = show(m_link->manager());
        QTest::keyClicks(shown.pane->cdpField(), "ws://h");
        QTest::mouseClick(shown.pane->headlessSwitch(), Qt::LeftButton);
        shown.pane->heightField()->setText("900");
        emit shown.pane->heightField()->editingFinished();
        QCOMPARE(browserCdpUrlSetting.value(), QStringLiteral("ws://h"));
        QVERIFY(browserHeadlessSetting.value());
        QCOMPARE(browserViewportHeightSetting.value(), 900);
        QVERIFY(nextTurn());
        QCOMPARE(settingsSent().size(), 0);
    }

    // Quick Detect starts chromium on a private profile, with its DevTools on a pipe served at a
    // loopback address of an unguessable path, and stores that address; a second detection ends
    // the first browser before starting its own.
    void quickDetectFindsChromium() {
        browserUseDailyDriverSetting = true;
        browserUserDataDirSetting = QStringLiteral("/old/profile");
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({chromium()}, configHome()));
        CdpDetector::Options options;
        options.startupTimeoutMs = 90000;
        shown.pane->setDetectorOptions(options);

        QTest::mouseClick(shown.pane->quickDetectButton(), Qt::LeftButton);
        QVERIFY(shown.pane->isDetecting());
        QVERIFY(!shown.pane->dailyDriverButton()->isEnabled());
        QVERIFY(shown.pane->quickDetectButton()->isBusy());
        QCOMPARE(shown.pane->quickDetectButton()->text(), QStringLiteral("Launching Chrome..."));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.pane->isDetecting(), 100000);
        QCOMPARE(shown.pane->errorBanner(), QString());
        const BrowserSettingsView::DetectStatus status = shown.pane->detectStatus();
        QCOMPARE(status.kind, BrowserSettingsView::DetectStatus::Kind::success);
        QVERIFY2(isRelayAddress(status.text), qPrintable(status.text));
        QVERIFY(shown.pane->isConnectedBadgeShown());
        QCOMPARE(shown.pane->quickDetectButton()->text(), QStringLiteral("Re-connect"));
        QCOMPARE(shown.pane->cdpField()->text(), status.text);
        QCOMPARE(browserCdpUrlSetting.value(), status.text);
        QVERIFY(!browserUseDailyDriverSetting.value());
        QCOMPARE(browserUserDataDirSetting.value(), QString());
        // The browser keeps running, on a profile in the private folder, debugged through a pipe.
        const qint64 first = CdpDetector::launchedBrowser();
        QVERIFY(first > 0);
        QVERIFY(UserProcesses::isAlive(first));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(first));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray arguments = cmdline.readAll();
        const QString privateProfile = PrivateTempDir::path("browser-detect");
        QVERIFY(arguments.contains(("--user-data-dir=" + privateProfile).toUtf8()));
        QVERIFY(arguments.contains("--remote-debugging-pipe"));
        QVERIFY(!arguments.contains("--remote-debugging-port"));
        QVERIFY(privateProfile.startsWith(m_runtime.path() + "/tovix/"));
        QCOMPARE(QFileInfo(privateProfile).permissions() & QFileDevice::ReadOther,
                 QFileDevice::Permissions());
        // Sent by the operation and once more for the new address, both without the profile.
        QVERIFY(m_link->waitFor("update_browser_settings", 3));
        for (const QJsonObject& sent : settingsSent()) {
            QCOMPARE(sent.value("cdpUrl").toString(), status.text);
            QVERIFY(!sent.contains("userDataDir"));
        }
        QCOMPARE(browserVersion(status.text).value("product").toString().left(7),
                 QStringLiteral("Chrome/"));

        QTest::mouseClick(shown.pane->quickDetectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.pane->isDetecting(), 100000);
        QCOMPARE(shown.pane->errorBanner(), QString());
        QCOMPARE(shown.pane->detectStatus().kind, BrowserSettingsView::DetectStatus::Kind::success);
        QVERIFY(!UserProcesses::isAlive(first));
        QVERIFY(CdpDetector::launchedBrowser() != first);
        QVERIFY(shown.pane->detectStatus().text != status.text);
        QVERIFY(browserVersion(shown.pane->detectStatus().text).contains("product"));
    }

    // Another user of the machine, who is not told the address, gets no DevTools answer from the
    // browser that Quick Detect starts: not on any port that the browser's processes listen on,
    // nor on the relay's port at any other path. We get one at the stored address.
    void quickDetectBrowserAnswersNoOtherUser() {
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({chromium()}, configHome()));
        CdpDetector::Options options;
        options.profileDirectory = detectionProfile();
        options.startupTimeoutMs = 90000;
        shown.pane->setDetectorOptions(options);
        shown.pane->startDetection();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.pane->isDetecting(), 100000);
        const QString address = browserCdpUrlSetting.value();
        QVERIFY2(isRelayAddress(address), qPrintable(address));
        QVERIFY(browserVersion(address).contains("product"));

        const QUrl url(address);
        QList<quint16> ports = listeningPortsOf(processTree(CdpDetector::launchedBrowser()));
        qInfo() << "the browser's processes listen on" << ports;
        ports.append(quint16(url.port()));
        const QByteArray wrongToken = QByteArray("/devtools/browser/") + QByteArray(32, '0');
        const QList<QByteArray> paths{"/json/version",
                                      "/json/list",
                                      "/json",
                                      "/",
                                      wrongToken,
                                      "/devtools/browser/",
                                      url.path().toUtf8() + "0",
                                      url.path().toUtf8().chopped(1)};
        for (const quint16 port : ports) {
            for (const QByteArray& path : paths) {
                for (const bool upgrade : {false, true}) {
                    const QByteArray request =
                        upgrade ? webSocketRequest(path, port)
                                : "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                    const ForeignClient::Answer answer = ForeignClient::ask(
                        QHostAddress::LocalHost, port, request, Patience::processMs);
                    const QByteArray what =
                        QByteArray::number(port) + " " + path + (upgrade ? " (WebSocket)" : "");
                    QVERIFY2(answer.bytes.isEmpty(), (what + ": " + answer.bytes.left(200)).data());
                    QVERIFY2(answer.closed, what.data());
                }
            }
        }
        // The right path with another request is no DevTools answer either.
        QVERIFY(browserVersion(address).contains("product"));
    }

    // The relay serves one client at a time, each in a browser session of its own; a message of
    // many megabytes goes through both ways.
    void relayServesOneClientAtATime() {
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({chromium()}, configHome()));
        CdpDetector::Options options;
        options.profileDirectory = detectionProfile();
        options.startupTimeoutMs = 90000;
        shown.pane->setDetectorOptions(options);
        shown.pane->startDetection();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.pane->isDetecting(), 100000);
        const QUrl url(browserCdpUrlSetting.value());

        DevToolsClient first;
        QVERIFY(first.open(url));
        // A second client while the first is there is turned away with a close frame.
        QWebSocket second;
        QSignalSpy secondGone(&second, &QWebSocket::disconnected);
        second.open(url);
        QVERIFY(secondGone.wait(Patience::processMs));
        QCOMPARE(second.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

        // The first client's own session: it sees the targets it asks to see, and opens a page.
        QVERIFY(first.ask("Target.setDiscoverTargets", {{"discover", true}}).contains("result"));
        const QJsonObject created =
            first.ask("Target.createTarget", {{"url", "about:blank"}}).value("result").toObject();
        const QString target = created.value("targetId").toString();
        QVERIFY(!target.isEmpty());
        const QString page =
            first.ask("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})
                .value("result")
                .toObject()
                .value("sessionId")
                .toString();
        QVERIFY(!page.isEmpty());
        // Forty megabytes each way: a script of twenty and an answer of twenty. The browser takes
        // minutes over them on a loaded machine.
        const QString filler(20 * 1024 * 1024, QLatin1Char('x'));
        const QJsonObject evaluated =
            first.ask("Runtime.evaluate",
                      {{"expression", "'" + filler + "'.length + ':' + 'y'.repeat(20971520)"},
                       {"returnByValue", true}},
                      page, 5 * Patience::processMs);
        const QString value = evaluated.value("result")
                                  .toObject()
                                  .value("result")
                                  .toObject()
                                  .value("value")
                                  .toString();
        QCOMPARE(value.size(), 8 + 1 + 20971520);
        QVERIFY(value.startsWith("20971520:yyy"));
        first.close();

        // The next client gets a session of its own, without the first one's discovery.
        DevToolsClient next;
        QVERIFY(next.open(url));
        QVERIFY(next.ask("Browser.getVersion").contains("result"));
        QVERIFY(next.eventsSeen("Target.targetCreated") == 0);
        QVERIFY(next.ask("Target.createTarget", {{"url", "about:blank"}}).contains("result"));
        QVERIFY(next.ask("Browser.getVersion").contains("result"));
        QCOMPARE(next.eventsSeen("Target.targetCreated"), 0);
    }

    // The detected address lives as long as its relay: when the browser closes, or is killed,
    // the address is cleared, and the local server is told, so that no later frame hands it to
    // whoever takes the freed port.
    void theDetectedAddressEndsWithItsBrowser_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the browser closes") << false;
        QTest::newRow("the browser is killed") << true;
    }
    void theDetectedAddressEndsWithItsBrowser() {
        QFETCH(bool, killed);
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({chromium()}, configHome()));
        CdpDetector::Options options;
        options.profileDirectory = detectionProfile();
        options.startupTimeoutMs = 90000;
        shown.pane->setDetectorOptions(options);
        shown.pane->startDetection();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.pane->isDetecting(), 100000);
        const QString address = browserCdpUrlSetting.value();
        QVERIFY2(isRelayAddress(address), qPrintable(address));
        QVERIFY(m_link->waitFor("update_browser_settings", 2));
        QCOMPARE(m_link->sent("update_browser_settings").last().value("cdpUrl").toString(),
                 address);
        const qsizetype sentBefore = m_link->sent("update_browser_settings").size();

        const qint64 browser = CdpDetector::launchedBrowser();
        if (killed) {
            QCOMPARE(::kill(pid_t(browser), SIGKILL), 0);
        } else {
            DevToolsClient client;
            QVERIFY(client.open(QUrl(address)));
            client.socket().sendTextMessage(R"({"id":1,"method":"Browser.close"})");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!UserProcesses::isAlive(browser), Patience::processMs);
        QTRY_COMPARE_WITH_TIMEOUT(browserCdpUrlSetting.value(), QString(), Patience::processMs);
        QCOMPARE(shown.pane->cdpField()->text(), QString());
        QVERIFY(m_link->waitFor("update_browser_settings", int(sentBefore) + 1));
        QVERIFY(!m_link->sent("update_browser_settings").last().contains("cdpUrl"));

        // Nor does a new connection carry it.
        QVERIFY(m_link->dropConnection());
        QVERIFY(m_link->reconnect());
        QVERIFY(m_link->waitFor("update_browser_settings", int(sentBefore) + 2));
        for (const QJsonObject& sent : m_link->sent("update_browser_settings").mid(sentBefore))
            QVERIFY(!sent.contains("cdpUrl"));
    }

    // What the user typed is the user's: an address of the same form that no Quick Detect of
    // this run stored is sent as typed, while one that an earlier run's Quick Detect left is not.
    void anAddressOfAnEarlierRunIsNotSentOneTypedIs_data() {
        QTest::addColumn<bool>("detected");
        QTest::newRow("typed") << false;
        QTest::newRow("left by an earlier run's Quick Detect") << true;
    }
    void anAddressOfAnEarlierRunIsNotSentOneTypedIs() {
        QFETCH(bool, detected);
        const QString address = QStringLiteral(
            "ws://127.0.0.1:45678/devtools/browser/0123456789abcdef0123456789abcdef");
        browserCdpUrlSetting = address;
        if (detected)
            browserDetectedCdpUrlHashSetting = QString::fromLatin1(
                QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
        const qsizetype sentBefore = m_link->sent("update_browser_settings").size();
        QVERIFY(m_link->dropConnection());
        QVERIFY(m_link->reconnect());
        QVERIFY(m_link->waitFor("update_browser_settings", int(sentBefore) + 1));
        const QJsonObject sent = m_link->sent("update_browser_settings").last();
        QCOMPARE(sent.value("cdpUrl").toString(), detected ? QString() : address);
        QCOMPARE(browserCdpUrlSetting.value(), detected ? QString() : address);
    }

    // At start, before any pane shows it, an address that an earlier run's Quick Detect left (that
    // run was killed) is cleared; a typed one stays. Nothing is sent for it.
    void anEarlierRunsAddressIsGoneBeforeThePaneShowsIt_data() {
        QTest::addColumn<bool>("detected");
        QTest::newRow("left by an earlier run's Quick Detect") << true;
        QTest::newRow("typed") << false;
    }
    void anEarlierRunsAddressIsGoneBeforeThePaneShowsIt() {
        QFETCH(bool, detected);
        const QString address = QStringLiteral(
            "ws://127.0.0.1:45679/devtools/browser/00112233445566778899aabbccddeeff");
        browserCdpUrlSetting = address;
        if (detected)
            browserDetectedCdpUrlHashSetting = QString::fromLatin1(
                QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
        const qsizetype sentBefore = m_link->sent("update_browser_settings").size();

        // The start of tovix.
        QuickDetectAddress::shared().forgetEarlierRuns();
        Shown shown = show(m_link->manager());
        QCOMPARE(shown.pane->cdpField()->text(), detected ? QString() : address);
        QCOMPARE(browserCdpUrlSetting.value(), detected ? QString() : address);
        // Whatever the showing set off goes out before a frame sent after it: once that frame has
        // arrived, nothing was sent for the address.
        QCoreApplication::sendPostedEvents();
        const qsizetype marksBefore = m_link->sent("mark").size();
        QVERIFY(
            m_link->manager()->sendObject(QJsonObject{{"type", "mark"}}, QStringLiteral("mark")));
        QVERIFY(m_link->waitFor("mark", int(marksBefore) + 1));
        QCOMPARE(m_link->sent("update_browser_settings").size(), sentBefore);
    }

    // Where the system does not tell which user makes a connection, the browser could not be kept
    // to the user: Quick Detect says so in words, in the pane and the log, and stores nothing.
    void quickDetectSaysWhyItCannotKeepTheBrowserToYou() {
        const auto refused =
            SocketDiagnostics::beforeAsking.scoped([](bool& refuse) { refuse = true; });
        const auto noTables =
            PeerUsers::beforeReadingTables.scoped([](bool& refuse) { refuse = true; });
        StdoutCapture log;
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({chromium()}, configHome()));
        CdpDetector::Options options;
        options.profileDirectory = detectionProfile();
        options.startupTimeoutMs = 90000;
        shown.pane->setDetectorOptions(options);
        shown.pane->startDetection();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.pane->isDetecting(), 100000);
        QCOMPARE(shown.pane->detectStatus().kind, BrowserSettingsView::DetectStatus::Kind::error);
        const QString why =
            QStringLiteral("this system does not tell which user makes a connection");
        QVERIFY2(shown.pane->errorBanner().startsWith(QStringLiteral("Failed to detect CDP URL: ") +
                                                      why),
                 qPrintable(shown.pane->errorBanner()));
        QVERIFY(!shown.pane->isConnectedBadgeShown());
        QCOMPARE(browserCdpUrlSetting.value(), QString());
        QVERIFY2(log.text().contains(QStringLiteral("❌ Browser detection failed: ") + why),
                 qPrintable(log.text()));
        QTRY_COMPARE_WITH_TIMEOUT(CdpDetector::launchedBrowser(), 0, Patience::processMs);
    }

    void withoutABrowserNothingStarts() {
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(
            ChromiumBrowsers({fakeBrowser(m_home->filePath("missing/browser"))}, configHome()));
        shown.pane->startDetection();
        QTRY_VERIFY(!shown.pane->isDetecting());
        QCOMPARE(
            shown.pane->errorBanner(),
            QStringLiteral("No Chromium-based browser found. Install Chrome, Edge, or Brave."));
        shown.pane->setupDailyDriver();
        QTRY_VERIFY(!shown.pane->isDetecting());
        QCOMPARE(shown.pane->dailyDriverError(),
                 std::optional<QString>(
                     "No Chromium-based browser found. Install Chrome, Edge, or Brave."));
        QCOMPARE(shown.pane->dailyDriverButton()->text(), QStringLiteral("Clone Profile"));
        QCOMPARE(shown.pane->quickDetectButton()->text(), QStringLiteral("Quick Detect"));
        QCOMPARE(settingsSent().size(), 0);
    }

    // The profile is copied once, off the main thread, without the running browser's locks,
    // and recorded; a later set-up reuses the copy.
    void dailyDriverCopiesTheProfileOnce() {
        writeFile(profile() + "/Local State", "{}");
        writeFile(profile() + "/Default/Cookies", QByteArray(256 * 1024, 'c'));
        writeFile(profile() + "/Default/Preferences", "{\"a\":1}");
        QVERIFY(QFile::link("Default/Preferences", profile() + "/Preferences.link"));
        QVERIFY(
            QFile::link(QSysInfo::machineHostName() + "-999999999", profile() + "/SingletonLock"));
        browserCdpUrlSetting = QStringLiteral("ws://127.0.0.1:9222/devtools/browser/old");
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(
            ChromiumBrowsers({chromiumNotRunning(m_home->filePath("bin/none"))}, configHome()));

        QTest::mouseClick(shown.pane->dailyDriverButton(), Qt::LeftButton);
        QVERIFY(shown.pane->isDetecting());
        QCOMPARE(shown.pane->dailyDriverStatus(),
                 std::optional<QString>("Cloning Chrome profile..."));
        QVERIFY(shown.pane->dailyDriverButton()->isBusy());
        QTRY_VERIFY(!shown.pane->isDetecting());
        const QString target = m_home->filePath("data/tovix/BrowserDebug");
        QCOMPARE(shown.pane->dailyDriverError(), std::nullopt);
        QCOMPARE(shown.pane->dailyDriverStatus(),
                 std::optional<QString>(
                     "Daily driver ready. Chrome will launch when the agent starts."));
        QCOMPARE(shown.pane->dailyDriverButton()->text(), QStringLiteral("Profile Ready"));
        QCOMPARE(shown.pane->quickDetectButton()->text(), QStringLiteral("Quick Detect"));
        QCOMPARE(QFileInfo(target + "/Default/Cookies").size(), 256 * 1024);
        QCOMPARE(QFile::symLinkTarget(target + "/Preferences.link"),
                 target + "/Default/Preferences");
        QVERIFY(!QFileInfo(target + "/SingletonLock").isSymLink());
        QCOMPARE(QDir(m_home->filePath("data/tovix")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{"BrowserDebug"});
        QVERIFY(browserUseDailyDriverSetting.value());
        QCOMPARE(browserUserDataDirSetting.value(), target);
        QCOMPARE(browserCdpUrlSetting.value(), QString());
        QVERIFY(m_link->waitFor("update_browser_settings", 2));
        QCOMPARE(settingsSent().last(), (QJsonObject{{"type", "update_browser_settings"},
                                                     {"headless", false},
                                                     {"viewportWidth", 1280},
                                                     {"viewportHeight", 720},
                                                     {"userDataDir", target}}));

        // Once made, the copy stays as it is.
        writeFile(profile() + "/Default/New", "n");
        shown.pane->setupDailyDriver();
        QTRY_VERIFY(!shown.pane->isDetecting());
        QCOMPARE(shown.pane->dailyDriverButton()->text(), QStringLiteral("Profile Ready"));
        QVERIFY(!QFileInfo::exists(target + "/Default/New"));
    }

    // Leaving the pane during a long copy and coming back: Clone Profile joins the copy under
    // way instead of starting a second one beside it, and reports how the copy really ended.
    void secondEntryDuringASlowCopyJoinsIt() {
        writeFile(profile() + "/Local State", "{}");
        writeFile(profile() + "/Default/Cookies", "cookies");
        CopyGate gate;
        ProfileCopyJob::shared().setBeforeEntry(gate.hook());
        const ChromiumBrowsers browsers({chromiumNotRunning(m_home->filePath("bin/none"))},
                                        configHome());
        Shown first = show(m_link->manager());
        first.pane->setBrowsers(browsers);
        first.pane->setupDailyDriver();
        QTRY_VERIFY(gate.arrived() > 0);
        first.host.reset();

        Shown second = show(m_link->manager());
        second.pane->setBrowsers(browsers);
        QTest::mouseClick(second.pane->dailyDriverButton(), Qt::LeftButton);
        QVERIFY(second.pane->isDetecting());
        QTest::qWait(50);
        const QDir folder(m_home->filePath("data/tovix"));
        QCOMPARE(folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QCOMPARE(gate.arrived(), 1);
        gate.open();
        QTRY_VERIFY(!second.pane->isDetecting());
        ProfileCopyJob::shared().setBeforeEntry({});
        QCOMPARE(second.pane->dailyDriverError(), std::nullopt);
        QCOMPARE(second.pane->dailyDriverStatus(),
                 std::optional<QString>(
                     "Daily driver ready. Chrome will launch when the agent starts."));
        QCOMPARE(folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"BrowserDebug"});
        QCOMPARE(QFile(folder.filePath("BrowserDebug/Default/Cookies")).size(), 7);
        QVERIFY(browserUseDailyDriverSetting.value());
    }

    // A profile that its browser holds is not copied.
    void dailyDriverLeavesAProfileInUse() {
        writeFile(profile() + "/Local State", "{}");
        QVERIFY(QFile::link(QSysInfo::machineHostName() + "-" + QString::number(::getpid()),
                            profile() + "/SingletonLock"));
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(
            ChromiumBrowsers({chromiumNotRunning(m_home->filePath("bin/none"))}, configHome()));
        shown.pane->setupDailyDriver();
        QTRY_VERIFY(!shown.pane->isDetecting());
        QCOMPARE(shown.pane->dailyDriverError(),
                 std::optional<QString>(
                     "Failed to clone profile: Chromium is still running. Quit it and try again."));
        QCOMPARE(shown.pane->dailyDriverStatus(), std::nullopt);
        QCOMPARE(shown.pane->dailyDriverButton()->text(), QStringLiteral("Clone Profile"));
        QVERIFY(!QFileInfo::exists(m_home->filePath("data/tovix/BrowserDebug")));
        QVERIFY(!browserUseDailyDriverSetting.value());
        QCOMPARE(settingsSent().size(), 0);
    }

    // A copy that fails half-way leaves nothing behind and says so.
    void failedCopyIsRemovedAndReported() {
        writeFile(profile() + "/a.txt", "copied first");
        // A folder whose copy would pass the longest path the system takes.
        QVERIFY(QDir().mkpath(profile() + "/" + QString(250, 'z')));
        QString deep = m_home->filePath("data");
        while (deep.size() < 3900)
            deep += "/" + QString(200, 'd');
        const QString target = deep + "/BrowserDebug";
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(
            ChromiumBrowsers({chromiumNotRunning(m_home->filePath("bin/none"))}, configHome()));
        shown.pane->setDailyDriverTarget(target);
        shown.pane->setupDailyDriver();
        QTRY_VERIFY(!shown.pane->isDetecting());
        QVERIFY(shown.pane->dailyDriverError().value_or(QString()).startsWith(
            "Failed to clone profile: "));
        QCOMPARE(shown.pane->dailyDriverButton()->text(), QStringLiteral("Clone Profile"));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir(deep).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!browserUseDailyDriverSetting.value());
        QCOMPARE(settingsSent().size(), 0);
    }

    // A running browser brings up the alert; "Quit Chrome and Continue" asks it to quit and
    // copies once it is gone, and a browser that will not quit is not copied from.
    void runningBrowserIsAskedToQuit() {
        writeFile(profile() + "/Local State", "{}");
        const QString program = m_home->filePath("bin/fake-browser");
        QDir().mkpath(m_home->filePath("bin"));
        QVERIFY(QFile::copy("/bin/sleep", program));
        QProcess browser;
        browser.start(program, {"60"});
        QVERIFY(browser.waitForStarted(Patience::processMs));
        QTRY_VERIFY(ChromiumBrowsers({fakeBrowser(program)}, configHome()).isAnyRunning());
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({fakeBrowser(program)}, configHome()));

        QTest::mouseClick(shown.pane->dailyDriverButton(), Qt::LeftButton);
        QMessageBox* alert = shown.pane->dailyDriverAlert();
        QVERIFY(alert);
        QCOMPARE(
            alert->text(),
            QStringLiteral("To clone your profile safely, Chrome needs to be closed briefly."));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Chrome is running"));
        QPushButton* cancel = nullptr;
        QPushButton* quit = nullptr;
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == "Cancel")
                cancel = qobject_cast<QPushButton*>(button);
            if (button->text() == "Quit Chrome and Continue")
                quit = qobject_cast<QPushButton*>(button);
        }
        QVERIFY(cancel && quit);
        cancel->click();
        QTRY_VERIFY(!shown.pane->dailyDriverAlert());
        QVERIFY(!shown.pane->isDetecting());
        QCOMPARE(browser.state(), QProcess::Running);

        QTest::mouseClick(shown.pane->dailyDriverButton(), Qt::LeftButton);
        alert = shown.pane->dailyDriverAlert();
        QVERIFY(alert);
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == "Quit Chrome and Continue")
                button->click();
        }
        QTRY_COMPARE(browser.state(), QProcess::NotRunning);
        QTRY_COMPARE(shown.pane->dailyDriverButton()->text(), QStringLiteral("Profile Ready"));
        QVERIFY(QFileInfo::exists(m_home->filePath("data/tovix/BrowserDebug/Local State")));
    }

    void browserThatWillNotQuitIsNotCopiedFrom() {
        writeFile(profile() + "/Local State", "{}");
        const QString program = m_home->filePath("bin/stubborn-browser");
        QDir().mkpath(m_home->filePath("bin"));
        QVERIFY(QFile::copy("/bin/bash", program));
        QProcess browser;
        // It says when it ignores the polite request, so that the request comes after.
        const QString ready = m_home->filePath("ready");
        browser.start(program,
                      {"-c", "trap '' TERM; : > \"$0\"; while :; do sleep 0.1; done", ready});
        QVERIFY(browser.waitForStarted(Patience::processMs));
        QTRY_VERIFY(QFileInfo::exists(ready));
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({fakeBrowser(program)}, configHome()));
        QTRY_VERIFY(ChromiumBrowsers({fakeBrowser(program)}, configHome()).isAnyRunning());
        shown.pane->quitBrowsersAndContinue();
        QTRY_VERIFY(shown.pane->dailyDriverError().has_value());
        QCOMPARE(*shown.pane->dailyDriverError(),
                 QStringLiteral(
                     "Failed to clone profile: Chromium is still running. Quit it and try again."));
        QVERIFY(!QFileInfo::exists(m_home->filePath("data/tovix/BrowserDebug")));
        QCOMPARE(browser.state(), QProcess::Running);
        browser.kill();
        browser.waitForFinished(Patience::processMs);
    }
};

QTEST_MAIN(BrowserSettingsViewTest)
#include "BrowserSettingsViewTest.moc"
