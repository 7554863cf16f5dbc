#include "platform/devtools/DevToolsRelay.h"
#include "platform/devtools/WebSocketFrames.h"

#include "FakeBrowser.h"
#include "RelayProcess.h"
#include "platform/linux/PeerUsers.h"
#include "platform/linux/SocketDiagnostics.h"
#include "server/StdoutCapture.h"
#include "settings/integrations/DevToolsClient.h"
#include "support/ForeignClient.h"
#include "support/Patience.h"
#include "support/ProcessMemory.h"
#include "support/RawWebSocketClient.h"

#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <sys/socket.h>

namespace {

const QByteArray relayPath = "/devtools/browser/00112233445566778899aabbccddeeff";
constexpr qsizetype mebibyte = 1024 * 1024;
// What the relay's process may take besides the messages it holds.
constexpr qint64 smallConstantKiB = 16 * 1024;
// How long a client that is behind has to take some, where a test waits for its drop.
constexpr int shortStallMs = 1000;
#ifdef TOVIX_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A relay on a thread of its own, as the application runs it, with a fake browser at the other
// end of its pipe.
class RelayOnThread {
public:
    // Starts the relay and waits until it listens, or has ended.
    bool start(int stallMs = DevToolsRelay::defaultStallMs) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            return false;
        DevToolsRelay::widenBrowsersEnd(ends[1]);
        browser = std::make_unique<FakeBrowser>(ends[1]);
        auto* relay = new DevToolsRelay(ends[0], relayPath, stallMs);
        relay->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, relay, &QObject::deleteLater);
        QObject::connect(relay, &DevToolsRelay::ready, &m_context,
                         [this](quint16 ready) { port = ready; });
        QObject::connect(relay, &DevToolsRelay::ended, &m_context,
                         [this](const QString& reason) { ended = reason; });
        m_thread.start();
        QMetaObject::invokeMethod(relay, &DevToolsRelay::start, Qt::QueuedConnection);
        return QTest::qWaitFor([this] { return port != 0 || !ended.isEmpty(); },
                               Patience::processMs) &&
               port != 0;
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
    bool start(int stallMs = DevToolsRelay::defaultStallMs) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            return false;
        DevToolsRelay::widenBrowsersEnd(ends[1]);
        browser = std::make_unique<FakeBrowser>(ends[1]);
        port = RelayProcess::start(process, ends[0], relayPath, stallMs);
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

// Opens `client` on the relay at `port`, reading from the start, and waits for its upgrade.
bool openReading(RawWebSocketClient& client, quint16 port) {
    if (!client.open(port, RawWebSocketClient::request(port, relayPath)))
        return false;
    client.setReading(true);
    return QTest::qWaitFor([&client] { return client.upgraded(); }, Patience::processMs);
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
        QVERIFY(openReading(client, relay.port));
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

    // What the relay holds for a client that does not read is one message and the bound, however
    // the messages come: sent by the browser by itself, or asked for all at once. The browser waits
    // meanwhile; a while later the client is dropped, and the browser read on.
    void whatIsHeldIsOneMessageAndTheBound_data() {
        QTest::addColumn<bool>("asked");
        QTest::newRow("the browser sends them by itself") << false;
        QTest::newRow("the client asks for them all at once") << true;
    }
    void whatIsHeldIsOneMessageAndTheBound() {
        QFETCH(bool, asked);
        constexpr qsizetype size = 96 * mebibyte;
        RelayInProcess relay;
        QVERIFY(relay.start(shortStallMs));
        RawWebSocketClient stuck;
        QVERIFY(stuck.open(relay.port, RawWebSocketClient::request(relay.port, relayPath)));
        stuck.setReading(true);
        QTRY_VERIFY_WITH_TIMEOUT(stuck.upgraded(), Patience::processMs);
        QVERIFY(stuck.sendText(R"({"id":1,"method":"Browser.getVersion"})"));
        QTRY_COMPARE_WITH_TIMEOUT(stuck.messages.size(), 1, Patience::processMs);
        stuck.setReading(false);
        const qint64 before = relay.residentKiB();

        // Three large messages and an event for the client, which reads none of them.
        for (int i = 0; i < 3; ++i) {
            if (asked)
                QVERIFY(stuck.sendText("{\"id\":" + QByteArray::number(100 + i) +
                                       ",\"method\":\"Test.large\",\"params\":{\"bytes\":" +
                                       QByteArray::number(size) + "}}"));
            else
                relay.browser->send(FakeBrowser::largeResult(100 + i, size, "S1"));
        }
        relay.browser->send(R"({"method":"Page.loadEventFired","params":{},"sessionId":"S1"})");
        QTRY_COMPARE_WITH_TIMEOUT(relay.browser->received.size(), asked ? 6 : 3,
                                  Patience::processMs);
        QTRY_VERIFY_WITH_TIMEOUT(!relay.browser->isSending(), Patience::processMs);
        const qint64 peak = relay.peakKiB();
        qInfo() << "the relay's process: resident before" << before << "KiB, peak" << peak << "KiB";
        if (!sanitized)
            QVERIFY2(peak - before <=
                         (size + DevToolsRelay::maxUntakenBytes) / 1024 + smallConstantKiB,
                     qPrintable(QStringLiteral("peak %1 KiB over %2 KiB").arg(peak).arg(before)));

        // The client that does not read was dropped: the relay is free for the next.
        DevToolsClient next;
        QVERIFY(next.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(relay.port) +
                               QString::fromLatin1(relayPath))));
        QVERIFY(next.ask("Browser.getVersion").contains("result"));
    }

    // A browser that writes bursts, results of hundreds of kilobytes and megabytes each with an
    // event behind it, to a client that reads all the while: every message arrives, in order.
    void everyMessageReachesAClientThatReads_data() {
        QTest::addColumn<int>("run");
        for (int run = 1; run <= 3; ++run)
            QTest::newRow(qPrintable(QStringLiteral("run %1").arg(run))) << run;
    }
    void everyMessageReachesAClientThatReads() {
        RelayOnThread relay;
        QVERIFY(relay.start());
        RawWebSocketClient client;
        QVERIFY(openReading(client, relay.port));
        QVERIFY(client.sendText(R"({"id":1,"method":"Browser.getVersion"})"));
        QTRY_COMPARE_WITH_TIMEOUT(client.messages.size(), 1, Patience::processMs);

        struct Expected {
            QByteArray start;
            qsizetype size;
        };
        QList<Expected> expected;
        qint64 id = 100;
        for (const auto& [count, size] :
             {std::pair{20, 600 * 1024}, std::pair{5, 3 * 1024 * 1024}}) {
            for (int i = 0; i < count; ++i, ++id) {
                const QByteArray result = FakeBrowser::largeResult(id, size, "S1");
                const QByteArray event =
                    "{\"method\":\"Test.after\",\"params\":{\"id\":" + QByteArray::number(id) +
                    "},\"sessionId\":\"S1\"}";
                relay.browser->send(result);
                relay.browser->send(event);
                const qsizetype member = qsizetype(sizeof(",\"sessionId\":\"S1\"") - 1);
                expected.append({result.first(32), result.size() - member});
                expected.append({event.chopped(member + 1) + '}', event.size() - member});
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(client.messages.size(), 1 + expected.size(), Patience::processMs);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(client.messages.at(1 + i).startsWith(expected.at(i).start),
                     qPrintable(QStringLiteral("message %1").arg(i)));
            QCOMPARE(client.sizes.at(1 + i), expected.at(i).size);
        }
        QCOMPARE(client.closeCode, quint16(0));
    }

    // A message of the browser that names its session twice is not passed: the reader's choice
    // of which counts would decide whose it is, whichever of the two is the client's. Both are
    // named at the end, where a message going out as it comes may name its session. A small one
    // is left out; one going out as it comes ends the client, which never gets it whole.
    void aMessageNamingItsSessionTwiceIsNotPassed_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("last");
        QTest::newRow("whole, the client's first")
            << qsizetype(100) << QByteArray("S1") << QByteArray("0S");
        QTest::newRow("whole, the client's last")
            << qsizetype(100) << QByteArray("0S") << QByteArray("S1");
        QTest::newRow("going out as it comes, the client's first")
            << 4 * mebibyte << QByteArray("S1") << QByteArray("0S");
        QTest::newRow("going out as it comes, the client's last")
            << 4 * mebibyte << QByteArray("0S") << QByteArray("S1");
    }
    void aMessageNamingItsSessionTwiceIsNotPassed() {
        QFETCH(qsizetype, size);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, last);
        RelayOnThread relay;
        QVERIFY(relay.start());
        RawWebSocketClient client;
        QVERIFY(openReading(client, relay.port));
        QVERIFY(client.sendText(R"({"id":1,"method":"Browser.getVersion"})"));
        QTRY_COMPARE_WITH_TIMEOUT(client.messages.size(), 1, Patience::processMs);

        const QByteArray twice = "{\"id\":7,\"result\":{\"v\":\"" + QByteArray(size, 'x') +
                                 "\"},\"sess\\u0069onId\":\"" + first + "\",\"sessionId\":\"" +
                                 last + "\"}";
        relay.browser->send(twice);
        relay.browser->send(R"({"method":"Test.after","params":{},"sessionId":"S1"})");
        if (size < mebibyte) {
            QTRY_COMPARE_WITH_TIMEOUT(client.messages.size(), 2, Patience::processMs);
            QCOMPARE(client.messages.last(), R"({"method":"Test.after","params":{}})");
            return;
        }
        // Closed, rather than given the message and the event after it.
        QTRY_VERIFY_WITH_TIMEOUT(client.closed || client.messages.size() == 3, Patience::processMs);
        QVERIFY(client.closed);
        QCOMPARE(client.closeCode, quint16(WebSocketFrames::internalError));
        // What went out before its end is a part, never the whole.
        QVERIFY(client.messages.size() <= 2);
        QVERIFY(client.sizes.last() < twice.size());
    }

    // Frames as the protocol says: what the client may send passes, anything else closes the
    // connection with the code for it, and a close is answered with a code a frame may carry.
    void framesAsTheProtocolSays_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint16>("closeCode");
        const auto frame = [](quint8 first, const QByteArray& payload) {
            return RawWebSocketClient::frame(first, payload);
        };
        const auto close = [&](quint16 code, const QByteArray& reason = {}) {
            char bytes[2];
            qToBigEndian(code, bytes);
            return frame(0x88, QByteArray(bytes, 2) + reason);
        };
        const QByteArray message =
            R"({"id":2,"method":"Runtime.evaluate","params":{"expression":"'κ'"}})";
        const qsizetype inside = message.indexOf("\xce") + 1;
        QTest::newRow("a character split across fragments")
            << frame(0x01, message.first(inside)) + frame(0x80, message.sliced(inside))
            << quint16(0);
        QTest::newRow("a close with a code") << close(1000, "bye") << quint16(1000);
        QTest::newRow("going away") << close(1001) << quint16(1001);
        QTest::newRow("an application's code") << close(4000) << quint16(4000);
        QTest::newRow("a close without a code") << frame(0x88, {}) << quint16(1000);
        QTest::newRow("a close of one byte") << frame(0x88, "\x03") << quint16(1002);
        for (const quint16 code : {0, 999, 1005, 1006, 1015, 5000})
            QTest::newRow(qPrintable(QStringLiteral("a close with %1").arg(code)))
                << close(code) << quint16(1002);
        QTest::newRow("a close reason that is no UTF-8") << close(1000, "\xff") << quint16(1007);
        QTest::newRow("text that is no UTF-8") << frame(0x81, "\xff\xfe") << quint16(1007);
        QTest::newRow("an encoded surrogate") << frame(0x81, "\xed\xa0\x80") << quint16(1007);
        QTest::newRow("a surrogate split across fragments")
            << frame(0x01, "{\"id\":2,\"m\":\"\xed") + frame(0x80, "\xa0\x80\"}") << quint16(1007);
        QTest::newRow("a binary message")
            << frame(0x82, R"({"id":2,"method":"M"})") << quint16(1003);
        QTest::newRow("an unmasked frame")
            << RawWebSocketClient::frame(0x81, R"({"id":2})", false) << quint16(1002);
    }
    void framesAsTheProtocolSays() {
        QFETCH(QByteArray, bytes);
        QFETCH(quint16, closeCode);
        RelayOnThread relay;
        QVERIFY(relay.start());
        RawWebSocketClient client;
        QVERIFY(openReading(client, relay.port));
        QVERIFY(client.sendText(R"({"id":1,"method":"Browser.getVersion"})"));
        QTRY_COMPARE_WITH_TIMEOUT(client.messages.size(), 1, Patience::processMs);
        const qsizetype before = relay.browser->received.size();

        QVERIFY(client.sendBytes(bytes));
        if (closeCode == 0) {
            QTRY_COMPARE_WITH_TIMEOUT(client.messages.size(), 2, Patience::processMs);
            QVERIFY(relay.browser->received.last().contains("'κ'"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(client.closed, Patience::processMs);
        QCOMPARE(client.closeCode, closeCode);
        // Nothing of it reached the browser: what came is the relay closing the session.
        for (const QByteArray& received : relay.browser->received.sliced(before))
            QVERIFY2(received.contains("Target.detachFromTarget"), received.constData());
    }

    // Where the kernel's socket diagnostics are refused, the user of a connection is read from
    // /proc/net/tcp: ours is kept, another user's still closed at once.
    void withoutSocketDiagnosticsTheTablesTellWhoConnects() {
        const auto refused =
            SocketDiagnostics::beforeAsking.scoped([](bool& refuse) { refuse = true; });
        // However long the tables take to read here.
        const auto generous =
            PeerUsers::beforeReadingTable.scoped([](QByteArrayView, QDeadlineTimer& deadline) {
                deadline = QDeadlineTimer(Patience::processMs);
            });
        StdoutCapture log;
        RelayOnThread relay;
        QVERIFY(relay.start());
        QVERIFY2(log.text().contains(QStringLiteral("/proc/net/tcp")), qPrintable(log.text()));
        DevToolsClient ours;
        QVERIFY(ours.open(relay.url()));
        QVERIFY(ours.ask("Browser.getVersion").contains("result"));
        if (!ForeignClient::playsAnotherUser())
            QSKIP("playing another user needs root");
        ours.close();
        const ForeignClient::Answer answer = ForeignClient::ask(
            QHostAddress::LocalHost, relay.port, RawWebSocketClient::request(relay.port, relayPath),
            Patience::processMs);
        QCOMPARE(answer.connectError, 0);
        QVERIFY(answer.closed);
        QCOMPARE(answer.bytes, QByteArray());
    }

    // Where neither tells, no client could be kept: the relay does not listen, and says why in
    // words.
    void aRelayThatCannotTellWhoConnectsSaysSo() {
        const auto refused =
            SocketDiagnostics::beforeAsking.scoped([](bool& refuse) { refuse = true; });
        const auto noTables =
            PeerUsers::beforeReadingTables.scoped([](bool& refuse) { refuse = true; });
        RelayOnThread relay;
        QVERIFY(!relay.start());
        QVERIFY2(relay.ended.contains(QStringLiteral("does not tell which user")),
                 qPrintable(relay.ended));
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
