#include "platform/devtools/DevToolsRelay.h"

#include "FakeBrowser.h"
#include "RelayProcess.h"
#include "settings/integrations/DevToolsClient.h"
#include "support/ForeignClient.h"
#include "support/Patience.h"
#include "support/ProcessMemory.h"
#include "support/RawWebSocketClient.h"

#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <memory>
#include <sys/socket.h>

namespace {

const QByteArray relayPath = "/devtools/browser/00112233445566778899aabbccddeeff";
constexpr qsizetype mebibyte = 1024 * 1024;
// What the relay's process may take besides the messages it holds.
constexpr qint64 smallConstantKiB = 16 * 1024;
#ifdef TOVIX_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A relay on a thread of its own, as the application runs it, with a fake browser at the other
// end of its pipe.
class RelayOnThread {
public:
    bool start() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            return false;
        browser = std::make_unique<FakeBrowser>(ends[1]);
        auto* relay = new DevToolsRelay(ends[0], relayPath);
        relay->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, relay, &QObject::deleteLater);
        QObject::connect(relay, &DevToolsRelay::ready, &m_context,
                         [this](quint16 ready) { port = ready; });
        QObject::connect(relay, &DevToolsRelay::ended, &m_context,
                         [this](const QString& reason) { ended = reason; });
        m_thread.start();
        QMetaObject::invokeMethod(relay, &DevToolsRelay::start, Qt::QueuedConnection);
        return QTest::qWaitFor([this] { return port != 0; }, Patience::processMs);
    }
    ~RelayOnThread() {
        m_thread.quit();
        m_thread.wait(QDeadlineTimer(Patience::processMs));
    }
    QUrl url() const {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port) + QString::fromLatin1(relayPath));
    }

    std::unique_ptr<FakeBrowser> browser;
    quint16 port = 0;
    QString ended;

private:
    QThread m_thread;
    QObject m_context;
};

// A relay in a process of its own, whose memory can be read, with a fake browser in this one.
class RelayInProcess {
public:
    bool start() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            return false;
        browser = std::make_unique<FakeBrowser>(ends[1]);
        port = RelayProcess::start(process, ends[0], relayPath);
        ::close(ends[0]);
        return port != 0;
    }
    ~RelayInProcess() {
        process.closeWriteChannel();
        if (!process.waitForFinished(Patience::processMs))
            process.kill();
    }
    qint64 residentKiB() const { return ProcessMemory::statusKb(process.processId(), "VmRSS"); }
    qint64 peakKiB() const { return ProcessMemory::statusKb(process.processId(), "VmHWM"); }

    std::unique_ptr<FakeBrowser> browser;
    QProcess process;
    quint16 port = 0;
};

// The relay's own requests and the client's messages, as the browser received them.
QList<QJsonObject> parsed(const QList<QByteArray>& messages) {
    QList<QJsonObject> objects;
    for (const QByteArray& message : messages)
        objects.append(QJsonDocument::fromJson(message).object());
    return objects;
}

} // namespace

// The relay between a browser's DevTools pipe and the local server's WebSocket: what each side
// receives, what a web page, a stranger or a client that does not read gets, and what a message of
// hundreds of megabytes costs the process that relays it.
class DevToolsRelayTest : public QObject {
    Q_OBJECT
private slots:
    // A client's message goes to the client's own session; the relay's own requests are numbered
    // below zero, where no client's message may be.
    void servesTheClientInASessionOfItsOwn() {
        RelayOnThread relay;
        QVERIFY(relay.start());
        DevToolsClient client;
        QVERIFY(client.open(relay.url()));
        const QJsonObject answer = client.ask("Browser.getVersion");
        QCOMPARE(answer.value("result").toObject().value("product").toString(), "Fake/1.0");
        QVERIFY(!answer.contains("sessionId"));

        const QList<QJsonObject> received = parsed(relay.browser->received);
        QCOMPARE(received.size(), 3);
        QCOMPARE(received.at(0).value("method").toString(), "Browser.getVersion");
        QCOMPARE(received.at(1).value("method").toString(), "Target.attachToBrowserTarget");
        for (const QJsonObject& own : received.first(2)) {
            QVERIFY(own.value("id").toInteger() < 0);
            QVERIFY(!own.contains("sessionId"));
        }
        QCOMPARE(received.at(2).value("id").toInteger(), 1);
        QCOMPARE(received.at(2).value("sessionId").toString(), "S1");
    }

    // Keys are read as the browser reads them: a session named with an escape is the client's
    // choice, and goes as it is, not into the client's own session besides; a message the
    // browser would read two ways, or that takes an id of the relay's, does not go at all.
    void clientsMessagesAreReadAsTheBrowserReadsThem_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("passes");
        QTest::newRow("a page's session, named with an escape")
            << QByteArray(R"({"id":7,"method":"Page.enable","session\u0049d":"P7"})") << true;
        QTest::newRow("two sessions, one named with an escape")
            << QByteArray(R"({"id":7,"session\u0049d":"P7","sessionId":"P8"})") << false;
        QTest::newRow("an id of the relay's")
            << QByteArray(R"({"id":-1,"method":"Target.attachToBrowserTarget"})") << false;
        QTest::newRow("an id of the relay's, named with an escape")
            << QByteArray(R"({"\u0069d":-2,"method":"Target.attachToBrowserTarget"})") << false;
    }
    void clientsMessagesAreReadAsTheBrowserReadsThem() {
        QFETCH(QByteArray, message);
        QFETCH(bool, passes);
        RelayOnThread relay;
        QVERIFY(relay.start());
        DevToolsClient client;
        QVERIFY(client.open(relay.url()));
        QVERIFY(client.ask("Browser.getVersion").contains("result"));
        const qsizetype before = relay.browser->received.size();
        QSignalSpy closed(&client.socket(), &QWebSocket::disconnected);
        client.socket().sendTextMessage(QString::fromUtf8(message));
        if (passes) {
            QTRY_COMPARE_WITH_TIMEOUT(relay.browser->received.size(), before + 1,
                                      Patience::processMs);
            QCOMPARE(relay.browser->received.last(), message);
            QCOMPARE(QJsonDocument::fromJson(message).object().value("sessionId").toString(), "P7");
            return;
        }
        QVERIFY(closed.wait(Patience::processMs));
        QCOMPARE(client.socket().closeCode(), QWebSocketProtocol::CloseCodeWrongDatatype);
        QCOMPARE(relay.browser->received.size(), before + 1);
        // What came besides is the relay closing the client's session.
        QCOMPARE(parsed(relay.browser->received).last().value("method").toString(),
                 "Target.detachFromTarget");
    }

    // A web page that knows the address still gets no connection: its request carries an Origin
    // header, which the local server's client never sends.
    void aWebPagesRequestIsRefused() {
        RelayOnThread relay;
        QVERIFY(relay.start());
        RawWebSocketClient page;
        QVERIFY(
            page.open(relay.port, RawWebSocketClient::request(relay.port, relayPath,
                                                              "Origin: http://evil.example\r\n")));
        QTRY_VERIFY_WITH_TIMEOUT(page.closed, Patience::processMs);
        QVERIFY2(page.answer.startsWith("HTTP/1.1 403 Forbidden\r\n"), page.answer.constData());

        QWebSocket browserPage;
        QSignalSpy gone(&browserPage, &QWebSocket::disconnected);
        QNetworkRequest request(relay.url());
        request.setRawHeader("Origin", "http://evil.example");
        browserPage.open(request);
        QVERIFY(gone.wait(Patience::processMs));
        QVERIFY(browserPage.closeCode() != QWebSocketProtocol::CloseCodeNormal ||
                browserPage.error() != QAbstractSocket::UnknownSocketError);
        // Nothing of the page reached the browser.
        QCOMPARE(relay.browser->received.size(), 1);

        DevToolsClient ours;
        QVERIFY(ours.open(relay.url()));
        QVERIFY(ours.ask("Browser.getVersion").contains("result"));
    }

    // Another user of the machine is not even read: its connection is closed as it is accepted,
    // however right its request.
    void anotherUsersConnectionIsClosedAtOnce() {
        if (!ForeignClient::playsAnotherUser())
            QSKIP("playing another user needs root");
        RelayOnThread relay;
        QVERIFY(relay.start());
        const ForeignClient::Answer answer = ForeignClient::ask(
            QHostAddress::LocalHost, relay.port, RawWebSocketClient::request(relay.port, relayPath),
            Patience::processMs);
        QCOMPARE(answer.connectError, 0);
        QVERIFY(answer.closed);
        QCOMPARE(answer.bytes, QByteArray());
        DevToolsClient ours;
        QVERIFY(ours.open(relay.url()));
    }

    // Of our own user's connections, a few wait for their request, each for a while: a newer one
    // closes the one that has waited longest, and one that never asks is closed in the end.
    void ourOwnConnectionsWaitAFewAtATime() {
        RelayOnThread relay;
        QVERIFY(relay.start());
        std::vector<std::unique_ptr<RawWebSocketClient>> silent;
        for (int i = 0; i < 5; ++i) {
            silent.push_back(std::make_unique<RawWebSocketClient>());
            QVERIFY(silent.back()->open(relay.port, QByteArray()));
            silent.back()->setReading(true);
        }
        QTRY_VERIFY_WITH_TIMEOUT(silent.front()->closed, Patience::processMs);
        for (size_t i = 1; i < silent.size(); ++i)
            QVERIFY(!silent.at(i)->closed);
        for (const auto& connection : silent)
            QTRY_VERIFY_WITH_TIMEOUT(connection->closed, Patience::processMs);
        for (const auto& connection : silent)
            QCOMPARE(connection->bytesRead, 0);
    }

    // When the browser goes while a client is connected, the client is told, and nothing of
    // the relay is used after it has let go.
    void theBrowserGoingEndsTheClientCleanly() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*null receiver.*")));
        RelayOnThread relay;
        QVERIFY(relay.start());
        DevToolsClient client;
        QVERIFY(client.open(relay.url()));
        QVERIFY(client.ask("Browser.getVersion").contains("result"));
        QSignalSpy closed(&client.socket(), &QWebSocket::disconnected);
        relay.browser->quit();
        QTRY_VERIFY_WITH_TIMEOUT(!relay.ended.isEmpty(), Patience::processMs);
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, Patience::processMs);
        QCOMPARE(client.socket().closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    }

    // A message of 200 MiB from the browser passes as its bytes, from the buffer it was read
    // into: it costs the relay's process at most half its size again, besides itself.
    void aLargeMessageCostsItsSizeOnce() {
        constexpr qsizetype size = 200 * mebibyte;
        RelayInProcess relay;
        QVERIFY(relay.start());
        RawWebSocketClient client;
        QVERIFY(client.open(relay.port, RawWebSocketClient::request(relay.port, relayPath)));
        client.setReading(true);
        QTRY_VERIFY_WITH_TIMEOUT(client.upgraded(), Patience::processMs);
        QVERIFY(client.sendText("{\"id\":1,\"method\":\"Test.large\",\"params\":{\"bytes\":" +
                                QByteArray::number(size) + "}}"));
        // The relay's resident memory once the client is in, before the message.
        QTRY_VERIFY_WITH_TIMEOUT(relay.browser->isSending(), Patience::processMs);
        const qint64 before = relay.residentKiB();

        QTRY_VERIFY_WITH_TIMEOUT(!client.sizes.isEmpty() && client.sizes.last() >= size,
                                 Patience::processMs);
        const qint64 peak = relay.peakKiB();
        qInfo() << "the relay's process: resident before" << before << "KiB, peak" << peak
                << "KiB for a message of" << size / 1024 << "KiB";
        // The session is the client's own: it goes without its member.
        QCOMPARE(client.sizes.last(), FakeBrowser::largeResult(1, size, "S1").size() -
                                          qsizetype(sizeof(",\"sessionId\":\"S1\"") - 1));
        QVERIFY(client.messages.last().startsWith("{\"id\":1,\"result\":{\"value\":\"xxxx"));
        if (sanitized)
            QSKIP("the sanitizers' own memory is no cost of the relay's");
        QVERIFY2(peak - before <= size / 1024 * 3 / 2 + smallConstantKiB,
                 qPrintable(QStringLiteral("peak %1 KiB over %2 KiB").arg(peak).arg(before)));
    }

    // A client that does not read is dropped as soon as the next message for it is whole: what
    // it leaves unread costs the relay one message, not the browser's whole output.
    void aClientThatDoesNotReadIsDropped() {
        constexpr qsizetype size = 64 * mebibyte;
        RelayInProcess relay;
        QVERIFY(relay.start());
        RawWebSocketClient stuck;
        QVERIFY(stuck.open(relay.port, RawWebSocketClient::request(relay.port, relayPath)));
        stuck.setReading(true);
        QTRY_VERIFY_WITH_TIMEOUT(stuck.upgraded(), Patience::processMs);
        stuck.setReading(false);
        QVERIFY(stuck.sendText(R"({"id":1,"method":"Browser.getVersion"})"));
        QTRY_COMPARE_WITH_TIMEOUT(relay.browser->received.size(), 3, Patience::processMs);
        const qint64 before = relay.residentKiB();

        // Three large messages and an event for the client, which reads none of them.
        for (int i = 0; i < 3; ++i)
            relay.browser->send(FakeBrowser::largeResult(100 + i, size, "S1"));
        relay.browser->send(R"({"method":"Page.loadEventFired","params":{},"sessionId":"S1"})");
        QTRY_VERIFY_WITH_TIMEOUT(!relay.browser->isSending(), Patience::processMs);

        // The relay is free for the next client.
        DevToolsClient next;
        QVERIFY(next.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(relay.port) +
                               QString::fromLatin1(relayPath))));
        QVERIFY(next.ask("Browser.getVersion").contains("result"));
        const qint64 peak = relay.peakKiB();
        qInfo() << "the relay's process: resident before" << before << "KiB, peak" << peak << "KiB";
        if (sanitized)
            QSKIP("the sanitizers' own memory is no cost of the relay's");
        QVERIFY2(peak - before <= 2 * size / 1024 + smallConstantKiB,
                 qPrintable(QStringLiteral("peak %1 KiB over %2 KiB").arg(peak).arg(before)));
    }
};

int main(int argc, char** argv) {
    if (RelayProcess::isCalledBy(argc, argv))
        return RelayProcess::run(argc, argv);
    QCoreApplication app(argc, argv);
    DevToolsRelayTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "DevToolsRelayTest.moc"
