#include "settings/integrations/BrowserSettingsView.h"

#include "models/SharedSettings.h"
#include "platform/linux/PrivateTempDir.h"
#include "platform/linux/UserProcesses.h"
#include "settings/integrations/ProfileCopyJob.h"
#include "theme/PlainButton.h"
#include "theme/ToggleSwitch.h"

#include "CopyGate.h"
#include "LinkFixture.h"
#include "PaneHost.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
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

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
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
        QTest::qWait(50);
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
        QTest::qWait(100);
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
        QTest::qWait(100);
        QCOMPARE(settingsSent().size(), 0);
    }

    void versionAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("address");
        QTest::newRow("devtools") << QByteArray(
                                         "{\"Browser\":\"Chrome/1\",\"webSocketDebuggerUrl\":\"ws:/"
                                         "/127.0.0.1:9222/devtools/browser/ab-12\"}")
                                  << "127.0.0.1"
                                  << "ws://127.0.0.1:9222/devtools/browser/ab-12";
        QTest::newRow("devtools on ::1")
            << QByteArray("{\"webSocketDebuggerUrl\":\"ws://[::1]:9222/devtools/browser/x\"}")
            << "::1"
            << "ws://[::1]:9222/devtools/browser/x";
        QTest::newRow("localhost is a name, not the address asked")
            << QByteArray("{\"webSocketDebuggerUrl\":\"ws://localhost:9222/devtools/browser/x\"}")
            << "127.0.0.1"
            << "";
        QTest::newRow("::1 when 127.0.0.1 was asked")
            << QByteArray("{\"webSocketDebuggerUrl\":\"ws://[::1]:9222/devtools/browser/x\"}")
            << "127.0.0.1"
            << "";
        QTest::newRow("127.0.0.1 when ::1 was asked")
            << QByteArray("{\"webSocketDebuggerUrl\":\"ws://127.0.0.1:9222/devtools/browser/x\"}")
            << "::1"
            << "";
        QTest::newRow("no field") << QByteArray("{\"Browser\":\"Chrome/1\"}") << "127.0.0.1"
                                  << "";
        QTest::newRow("not json") << QByteArray("<html>ok</html>") << "127.0.0.1"
                                  << "";
        QTest::newRow("another host")
            << QByteArray("{\"webSocketDebuggerUrl\":\"ws://10.1.2.3:9222/devtools/browser/x\"}")
            << "127.0.0.1"
            << "";
        QTest::newRow("another port")
            << QByteArray("{\"webSocketDebuggerUrl\":\"ws://127.0.0.1:9333/devtools/browser/x\"}")
            << "127.0.0.1"
            << "";
        QTest::newRow("not devtools")
            << QByteArray("{\"webSocketDebuggerUrl\":\"ws://127.0.0.1:9222/socket\"}")
            << "127.0.0.1"
            << "";
        QTest::newRow("not a socket")
            << QByteArray("{\"webSocketDebuggerUrl\":\"http://127.0.0.1:9222/devtools/browser/x\"}")
            << "127.0.0.1"
            << "";
        QTest::newRow("a number") << QByteArray("{\"webSocketDebuggerUrl\":5}") << "127.0.0.1"
                                  << "";
    }

    void versionAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, asked);
        QFETCH(QString, address);
        QCOMPARE(
            CdpDetector::decodeVersionResponse(body, QHostAddress(asked), 9222).value_or(QString()),
            address);
    }

    // Quick Detect starts chromium on a private profile, finds its DevTools address and stores
    // it; a second detection ends the first browser before starting its own.
    void quickDetectFindsChromium() {
        const quint16 port = freePort();
        browserUseDailyDriverSetting = true;
        browserUserDataDirSetting = QStringLiteral("/old/profile");
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({chromium()}, configHome()));
        CdpDetector::Options options;
        options.port = port;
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
        QVERIFY(status.text.startsWith(
            QStringLiteral("ws://127.0.0.1:%1/devtools/browser/").arg(port)));
        QVERIFY(shown.pane->isConnectedBadgeShown());
        QCOMPARE(shown.pane->quickDetectButton()->text(), QStringLiteral("Re-connect"));
        QCOMPARE(shown.pane->cdpField()->text(), status.text);
        QCOMPARE(browserCdpUrlSetting.value(), status.text);
        QVERIFY(!browserUseDailyDriverSetting.value());
        QCOMPARE(browserUserDataDirSetting.value(), QString());
        // The browser holds the port and keeps running, on a profile in the private folder.
        const qint64 first = CdpDetector::launchedBrowser();
        QVERIFY(first > 0);
        QVERIFY(UserProcesses::isAlive(first));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(first));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QString privateProfile = PrivateTempDir::path("browser-detect");
        QVERIFY(cmdline.readAll().contains(("--user-data-dir=" + privateProfile).toUtf8()));
        QVERIFY(privateProfile.startsWith(m_runtime.path() + "/tovix/"));
        QCOMPARE(QFileInfo(privateProfile).permissions() & QFileDevice::ReadOther,
                 QFileDevice::Permissions());
        // Sent by the operation and once more for the new address, both without the profile.
        QVERIFY(m_link->waitFor("update_browser_settings", 3));
        for (const QJsonObject& sent : settingsSent()) {
            QCOMPARE(sent.value("cdpUrl").toString(), status.text);
            QVERIFY(!sent.contains("userDataDir"));
        }

        QTest::mouseClick(shown.pane->quickDetectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.pane->isDetecting(), 100000);
        QCOMPARE(shown.pane->errorBanner(), QString());
        QCOMPARE(shown.pane->detectStatus().kind, BrowserSettingsView::DetectStatus::Kind::success);
        QVERIFY(!UserProcesses::isAlive(first));
        QVERIFY(CdpDetector::launchedBrowser() != first);
    }

    // Something else on the port: no browser is started and nothing changes.
    void quickDetectRefusesATakenPort() {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        browserCdpUrlSetting = QStringLiteral("ws://127.0.0.1:1/devtools/browser/kept");
        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({chromium()}, configHome()));
        CdpDetector::Options options;
        options.port = squatter.serverPort();
        shown.pane->setDetectorOptions(options);
        shown.pane->startDetection();
        QTRY_VERIFY(!shown.pane->isDetecting());
        QCOMPARE(shown.pane->errorBanner(),
                 QStringLiteral("Failed to detect CDP URL: port %1 is already in use by another "
                                "program")
                     .arg(squatter.serverPort()));
        QCOMPARE(shown.pane->quickDetectButton()->text(), QStringLiteral("Try Again"));
        QVERIFY(!shown.pane->isConnectedBadgeShown());
        QCOMPARE(CdpDetector::launchedBrowser(), 0);
        QCOMPARE(browserCdpUrlSetting.value(),
                 QStringLiteral("ws://127.0.0.1:1/devtools/browser/kept"));
        QCOMPARE(settingsSent().size(), 0);
    }

    // Another program that takes the browser's 127.0.0.1 debugging address between the port
    // check and the browser's start (chromium then listens on ::1 alone) gets no request, and its
    // answer is never stored: only an address the browser itself holds is asked and stored, and
    // with none the detection runs out of time.
    void quickDetectAsksOnlyTheBrowsersOwnSocket_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("found");
        QTest::newRow("127.0.0.1") << QStringList{"127.0.0.1"} << "[::1]";
        QTest::newRow("every IPv4 address") << QStringList{"0.0.0.0"} << "[::1]";
        QTest::newRow("both loopbacks") << QStringList{"127.0.0.1", "::1"} << "";
    }
    void quickDetectAsksOnlyTheBrowsersOwnSocket() {
        QFETCH(QStringList, taken);
        QFETCH(QString, found);
        QTcpServer ipv6;
        if (!ipv6.listen(QHostAddress::LocalHostIPv6))
            QSKIP("no IPv6 loopback here");
        ipv6.close();
        const quint16 port = freePort();
        const QString made = QStringLiteral("ws://127.0.0.1:%1/devtools/browser/made-up").arg(port);
        browserCdpUrlSetting = QStringLiteral("ws://127.0.0.1:1/devtools/browser/kept");
        // The browser starts once the test lets it: a lock the test holds until the other
        // program listens.
        const QString gate = m_home->filePath("gate");
        const int held =
            ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0);
        auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX), 0);
        const QString launcher = m_home->filePath("bin/gated-chromium");
        writeFile(launcher, "#!/bin/sh\nflock '" + QFile::encodeName(gate) + "' true\nexec '" +
                                CHROMIUM_FOR_TESTS + "' \"$@\"\n");
        QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::ExeOwner));
        KnownApplications::Entry gated = chromium();
        gated.launchers = {launcher};

        Shown shown = show(m_link->manager());
        shown.pane->setBrowsers(ChromiumBrowsers({gated}, configHome()));
        CdpDetector::Options options;
        options.port = port;
        options.profileDirectory = detectionProfile();
        // Without an address of its own the browser never becomes ready, however long it runs.
        options.startupTimeoutMs = found.isEmpty() ? 3000 : 90000;
        shown.pane->setDetectorOptions(options);
        shown.pane->startDetection();
        QVERIFY(shown.pane->isDetecting());

        // The other program answers as a browser would, with an address of its own.
        int asked = 0;
        std::vector<std::unique_ptr<QTcpServer>> others;
        for (const QString& address : taken) {
            auto other = std::make_unique<QTcpServer>();
            QVERIFY2(other->listen(QHostAddress(address), port), qPrintable(other->errorString()));
            QTcpServer* server = other.get();
            connect(server, &QTcpServer::newConnection, server, [server, made, &asked] {
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    ++asked;
                    connect(socket, &QTcpSocket::readyRead, socket, [socket, made] {
                        if (!socket->readAll().contains("\r\n\r\n"))
                            return;
                        const QByteArray body =
                            "{\"webSocketDebuggerUrl\":\"" + made.toUtf8() + "\"}";
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Content-Length: " +
                                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
                        socket->disconnectFromHost();
                    });
                }
            });
            others.push_back(std::move(other));
        }
        release.dismiss();
        ::close(held);

        QTRY_VERIFY_WITH_TIMEOUT(!shown.pane->isDetecting(), 100000);
        QCOMPARE(asked, 0);
        if (found.isEmpty()) {
            QCOMPARE(shown.pane->errorBanner(),
                     QStringLiteral("Failed to detect CDP URL: the browser's debugging port did "
                                    "not open in time"));
            QCOMPARE(browserCdpUrlSetting.value(),
                     QStringLiteral("ws://127.0.0.1:1/devtools/browser/kept"));
            QCOMPARE(settingsSent().size(), 0);
        } else {
            QCOMPARE(shown.pane->errorBanner(), QString());
            const QString address = browserCdpUrlSetting.value();
            QVERIFY2(address.startsWith(
                         QStringLiteral("ws://%1:%2/devtools/browser/").arg(found).arg(port)),
                     qPrintable(address));
            QVERIFY(m_link->waitFor("update_browser_settings", 3));
            for (const QJsonObject& sent : settingsSent())
                QCOMPARE(sent.value("cdpUrl").toString(), address);
        }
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
        QVERIFY(browser.waitForStarted());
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
        QVERIFY(browser.waitForStarted());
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
        browser.waitForFinished();
    }
};

QTEST_MAIN(BrowserSettingsViewTest)
#include "BrowserSettingsViewTest.moc"
