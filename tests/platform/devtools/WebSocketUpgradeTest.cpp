#include "platform/devtools/WebSocketUpgrade.h"

#include <QtTest>

using Verdict = WebSocketUpgrade::Reading::Verdict;

namespace {

const QByteArray path = "/devtools/browser/0123456789abcdef0123456789abcdef";

// An opening request as the local server's client sends it, with `extra` header lines.
QByteArray request(const QByteArray& target = path, const QByteArray& extra = {},
                   const QByteArray& key = "dGhlIHNhbXBsZSBub25jZQ==") {
    return "GET " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1:9222\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: " +
           key + "\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n";
}

} // namespace

// Only a plain WebSocket request for the relay's one path gets any answer; a web page's request
// (it carries an Origin header) is refused even on the right path.
class WebSocketUpgradeTest : public QObject {
    Q_OBJECT
private slots:
    void readsTheOpeningRequest_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QByteArray>("answer");

        // The key and its answer are the example of the protocol's definition.
        QTest::newRow("the local server's request")
            << request() << Verdict::accepted
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                          "Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
        QTest::newRow("header names in any case")
            << request()
                   .replace("Upgrade: websocket", "upgrade: WebSocket")
                   .replace("Connection: Upgrade", "CONNECTION: keep-alive, Upgrade")
            << Verdict::accepted << QByteArray();

        const QByteArray forbidden =
            "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        QTest::newRow("a web page's request")
            << request(path, "Origin: http://evil.example\r\n") << Verdict::refused << forbidden;
        QTest::newRow("a web page's request, in small letters")
            << request(path, "origin: null\r\n") << Verdict::refused << forbidden;
        QTest::newRow("an empty Origin")
            << request(path, "Origin:\r\n") << Verdict::refused << forbidden;

        const QByteArray bad =
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        QTest::newRow("no upgrade")
            << request().replace("Upgrade: websocket\r\n", "") << Verdict::refused << bad;
        QTest::newRow("another version")
            << request().replace("Version: 13", "Version: 8") << Verdict::refused << bad;
        QTest::newRow("a key of another size")
            << request(path, {}, "c2hvcnQ=") << Verdict::refused << bad;
        QTest::newRow("a key that is no base64")
            << request(path, {}, "dGhlIHNhbXBsZSBub25jZQ=!") << Verdict::refused << bad;
        QTest::newRow("the key twice")
            << request(path, "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n") << Verdict::refused
            << bad;
        QTest::newRow("a folded line")
            << request(path, " continued\r\n") << Verdict::refused << bad;
        // A name with white space before its colon is read by some as another name: an Origin
        // written so would pass unseen.
        QTest::newRow("a space before the colon")
            << request(path, "Origin : http://evil.example\r\n") << Verdict::refused << bad;
        QTest::newRow("a tab before the colon")
            << request(path, "Origin\t: http://evil.example\r\n") << Verdict::refused << bad;
        QTest::newRow("a space inside a name")
            << request(path, "X Filler: x\r\n") << Verdict::refused << bad;
        QTest::newRow("no Host") << request().replace("Host: 127.0.0.1:9222\r\n", "")
                                 << Verdict::refused << bad;
        QTest::newRow("Host twice")
            << request(path, "Host: 127.0.0.1:9222\r\n") << Verdict::refused << bad;
        QTest::newRow("Host twice, in small letters")
            << request(path, "host: example.com\r\n") << Verdict::refused << bad;

        QTest::newRow("another path")
            << request("/json/version") << Verdict::unanswered << QByteArray();
        QTest::newRow("the path cut short")
            << request(path.chopped(1)) << Verdict::unanswered << QByteArray();
        QTest::newRow("the path and more")
            << request(path + "0") << Verdict::unanswered << QByteArray();
        QTest::newRow("the path in capitals")
            << request(path.toUpper()) << Verdict::unanswered << QByteArray();
        QTest::newRow("an absolute address")
            << request("http://127.0.0.1:9222" + path) << Verdict::unanswered << QByteArray();
        QTest::newRow("another method")
            << request().replace("GET ", "POST ") << Verdict::unanswered << QByteArray();
        QTest::newRow("another protocol") << request().replace("HTTP/1.1\r\n", "HTTP/1.0\r\n")
                                          << Verdict::unanswered << QByteArray();
        QTest::newRow("a bare line feed") << request().replace("HTTP/1.1\r\n", "HTTP/1.1\n")
                                          << Verdict::unanswered << QByteArray();
        QTest::newRow("a head too large")
            << request(path,
                       "X-Filler: " + QByteArray(WebSocketUpgrade::maxHeadBytes, 'x') + "\r\n")
            << Verdict::unanswered << QByteArray();
        QTest::newRow("not yet whole")
            << request().chopped(2) << Verdict::incomplete << QByteArray();
    }
    void readsTheOpeningRequest() {
        QFETCH(QByteArray, received);
        QFETCH(Verdict, verdict);
        QFETCH(QByteArray, answer);
        const WebSocketUpgrade::Reading reading = WebSocketUpgrade::read(received, path);
        QCOMPARE(reading.verdict, verdict);
        if (!answer.isEmpty() || verdict != Verdict::accepted)
            QCOMPARE(reading.answer, answer);
        if (verdict == Verdict::accepted || verdict == Verdict::refused)
            QCOMPARE(reading.headSize, received.size());
    }

    // A frame the client sends at once after its request belongs to the connection.
    void whatFollowsTheHeadIsTheConnections() {
        const QByteArray head = request();
        const WebSocketUpgrade::Reading reading = WebSocketUpgrade::read(head + "\x81\x85", path);
        QCOMPARE(reading.verdict, Verdict::accepted);
        QCOMPARE(reading.headSize, head.size());
    }
};

QTEST_GUILESS_MAIN(WebSocketUpgradeTest)
#include "WebSocketUpgradeTest.moc"
