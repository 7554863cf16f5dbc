#include "settings/integrations/RelayedBrowser.h"
#include "platform/devtools/DevToolsRelay.h"

#include "platform/linux/UserProcesses.h"
#include "support/Patience.h"

#include "DevToolsClient.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The browser that Quick Detect starts lives as long as tovix: when tovix quits, or is killed, the
// pipe closes and the browser quits. What a client sends is held to what the browser takes, so
// that no client can make it quit.
class RelayedBrowserTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    struct Hosted {
        qint64 browser = 0;
        QString address;
    };
    // Starts the host and reads the browser's id and address from it.
    static Hosted startHost(QProcess& host, const QString& profile) {
        host.setProcessChannelMode(QProcess::SeparateChannels);
        host.start(QStringLiteral(RELAY_HOST), {QStringLiteral(CHROMIUM_FOR_TESTS), profile});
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

    void browserQuitsWhenTovixQuits_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("quits") << false;
        QTest::newRow("is killed") << true;
    }
    void browserQuitsWhenTovixQuits() {
        QFETCH(bool, killed);
        QProcess host;
        const Hosted hosted = startHost(host, m_home.filePath(QTest::currentDataTag()));
        QVERIFY(hosted.browser > 0);
        DevToolsClient client;
        QVERIFY(client.open(QUrl(hosted.address)));
        QVERIFY(client.ask("Browser.getVersion").contains("result"));
        QVERIFY(UserProcesses::isAlive(hosted.browser));
        if (killed) {
            ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
        } else {
            host.write("quit\n");
        }
        QVERIFY(host.waitForFinished(Patience::processMs));
        if (!killed)
            QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY_WITH_TIMEOUT(!UserProcesses::isAlive(hosted.browser), Patience::processMs);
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
