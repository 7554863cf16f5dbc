#include "platform/devtools/RelayedBrowser.h"

#include "models/SharedSettings.h"
#include "platform/devtools/DevToolsRelay.h"
#include "platform/linux/UserProcesses.h"
#include "support/ForeignFlood.h"
#include "support/Patience.h"

#include "DevToolsClient.h"
#include "LinkFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// How many descriptors a process has open.
int descriptorsOf(qint64 pid) {
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

// The browser that Quick Detect starts lives as long as tovix, and its address as long as its
// relay: when tovix quits, or is killed, the pipe closes and the browser quits, and no address of
// it is sent to the local server again. What a client sends is held to what the browser takes,
// so that no client can make it quit; what another user of the machine does to the relay's port
// costs tovix a moment, never its life or its client.
class RelayedBrowserTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    struct Hosted {
        qint64 browser = 0;
        QString address;
    };
    // Starts the host (Quick Detect in a tovix of its own, with `settings` as its settings file)
    // and reads the browser's id and address from it. `descriptors`: the host's limit on open
    // descriptors, hard and soft, as some desktops set it.
    static Hosted startHost(QProcess& host, const QString& profile, const QString& settings,
                            rlim_t descriptors = 0) {
        host.setProcessChannelMode(QProcess::SeparateChannels);
        if (descriptors != 0) {
            host.setChildProcessModifier([descriptors] {
                const rlimit limit{descriptors, descriptors};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    ::_exit(127);
            });
        }
        host.start(QStringLiteral(RELAY_HOST),
                   {QStringLiteral(CHROMIUM_FOR_TESTS), profile, settings});
        if (!host.waitForStarted(Patience::processMs))
            return {};
        // Log lines come first.
        while (true) {
            while (!host.canReadLine()) {
                if (!host.waitForReadyRead(Patience::processMs))
                    return {};
            }
            const QList<QByteArray> words = host.readLine().trimmed().split(' ');
            if (words.size() == 2 && words.at(1).startsWith("ws://"))
                return Hosted{words.at(0).toLongLong(), QString::fromUtf8(words.at(1))};
        }
    }

private slots:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    // When tovix ends, however it ends, the browser goes with it, and its address is dead: the
    // address is cleared as tovix quits, and one that a killed tovix left in the settings is not
    // sent to the local server at the next start.
    void theBrowserAndItsAddressEndWithTovix_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("quits") << false;
        QTest::newRow("is killed") << true;
    }
    void theBrowserAndItsAddressEndWithTovix() {
        QFETCH(bool, killed);
        const QString settings = m_home.filePath(QTest::currentDataTag() + QStringLiteral(".ini"));
        QProcess host;
        const Hosted hosted = startHost(host, m_home.filePath(QTest::currentDataTag()), settings);
        QVERIFY(hosted.browser > 0);
        DevToolsClient client;
        QVERIFY(client.open(QUrl(hosted.address)));
        QVERIFY(client.ask("Browser.getVersion").contains("result"));
        QVERIFY(UserProcesses::isAlive(hosted.browser));
        QCOMPARE(QSettings(settings, QSettings::IniFormat).value("browser_cdp_url").toString(),
                 hosted.address);
        if (killed) {
            ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
        } else {
            host.write("quit\n");
        }
        QVERIFY(host.waitForFinished(Patience::processMs));
        if (!killed)
            QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY_WITH_TIMEOUT(!UserProcesses::isAlive(hosted.browser), Patience::processMs);
        // A killed tovix could not clear it.
        QCOMPARE(QSettings(settings, QSettings::IniFormat).value("browser_cdp_url").toString(),
                 killed ? hosted.address : QString());

        // The next start: whatever is stored, no dead address reaches the local server.
        SettingsStore::useFile(settings);
        LinkFixture link;
        QVERIFY(link.start());
        const QList<QJsonObject> sent = link.sent("update_browser_settings");
        QCOMPARE(sent.size(), 1);
        QVERIFY2(!sent.first().contains("cdpUrl"),
                 qPrintable(sent.first().value("cdpUrl").toString()));
        QCOMPARE(browserCdpUrlSetting.value(), QString());
    }

    // Another user floods the relay's port with connections, as many as it can hold, while the
    // local server connects: tovix lives, its descriptors stay few, and the local server is
    // answered. The host's descriptors are limited as some desktops limit them, so that holding
    // the flood's connections would exhaust them.
    void aFloodOfAnotherUserCostsOnlyAMoment() {
        if (!ForeignFlood::playsAnotherUser())
            QSKIP("playing another user needs root");
        QProcess host;
        const Hosted hosted =
            startHost(host, m_home.filePath("flood"), m_home.filePath("flood.ini"), 1024);
        QVERIFY(hosted.browser > 0);
        const QUrl url(hosted.address);
        const int before = descriptorsOf(host.processId());
        int most = before;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this,
                [&] { most = std::max(most, descriptorsOf(host.processId())); });
        sampler.start(5);

        ForeignFlood flood;
        QVERIFY(flood.start(quint16(url.port()), 3, 1000));
        QElapsedTimer during;
        during.start();
        // The flood would fill the host's table many times over while our client comes and goes.
        qint64 slowest = 0;
        int rounds = 0;
        for (; rounds < 5 || flood.made() < 10 * 1024; ++rounds) {
            QElapsedTimer answered;
            answered.start();
            DevToolsClient client;
            QVERIFY(client.open(url));
            QVERIFY(client.ask("Browser.getVersion").contains("result"));
            slowest = std::max(slowest, answered.elapsed());
            client.close();
            QCOMPARE(host.state(), QProcess::Running);
        }
        qInfo() << "flooded for" << during.elapsed() << "ms with" << flood.made()
                << "connections; our client was answered" << rounds << "times, the slowest in"
                << slowest << "ms; the host's descriptors: before" << before << "most" << most;
        flood.stop();
        sampler.stop();
        QCOMPARE(host.state(), QProcess::Running);
        QVERIFY(UserProcesses::isAlive(hosted.browser));
        // A few waiting connections, a closing client and a moment's stranger at most.
        QVERIFY2(most <= before + 16, qPrintable(QStringLiteral("%1 descriptors").arg(most)));
        host.write("quit\n");
        QVERIFY(host.waitForFinished(Patience::processMs));
    }

    // A message larger than the browser reads would make it quit: the relay closes the client
    // that sends one instead, and the browser goes on for the next.
    void messageTooLargeForTheBrowserClosesTheClient() {
        RelayedBrowser browser;
        QSignalSpy ready(&browser, &RelayedBrowser::ready);
        browser.start(QStringLiteral(CHROMIUM_FOR_TESTS),
                      {QStringLiteral("--user-data-dir=") + m_home.filePath("large")});
        QVERIFY(ready.wait(Patience::processMs));
        const QUrl address(browser.address());

        DevToolsClient sender;
        QVERIFY(sender.open(address));
        QSignalSpy closed(&sender.socket(), &QWebSocket::disconnected);
        const QString expression(DevToolsRelay::maxToBrowserBytes, QLatin1Char('1'));
        sender.socket().sendTextMessage(QStringLiteral(R"({"id":1,"method":"Runtime.evaluate",)"
                                                       R"("params":{"expression":")") +
                                        expression + QStringLiteral(R"("}})"));
        QVERIFY(closed.wait(Patience::processMs));
        QCOMPARE(sender.socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);

        DevToolsClient next;
        QVERIFY(next.open(address));
        QVERIFY(next.ask("Browser.getVersion").contains("result"));
        QVERIFY(browser.isRunning());
        browser.end(RelayedBrowser::quitWaitMs);
        QSignalSpy finished(&browser, &RelayedBrowser::finished);
        QVERIFY(!browser.isRunning() || finished.wait(Patience::processMs));
    }
};

QTEST_GUILESS_MAIN(RelayedBrowserTest)
#include "RelayedBrowserTest.moc"
