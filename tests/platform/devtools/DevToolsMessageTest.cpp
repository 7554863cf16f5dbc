#include "platform/devtools/DevToolsMessage.h"

#include <QtTest>

using DevToolsMessage::Session;

namespace {

// A client's message as the relay sends it on for session "S1"; empty when it is refused.
QByteArray addressedTo(const QByteArray& message) {
    const std::optional<DevToolsMessage::Addressing> addressing =
        DevToolsMessage::addressing(message);
    if (!addressing)
        return {};
    if (addressing->named)
        return message;
    return message.first(addressing->at) + DevToolsMessage::sessionMember("S1") +
           (addressing->comma ? "," : "") + message.sliced(addressing->at);
}

// A browser's message as the relay hands it to the client of its session.
QByteArray withoutSession(QByteArray message) {
    if (const std::optional<Session> session = DevToolsMessage::sessionOf(message))
        DevToolsMessage::removeSession(message, *session);
    return message;
}

} // namespace

// The relay reads one thing in the messages it passes: the top-level session. A session named
// inside a value, or a text that is not one object, must never be taken for one.
class DevToolsMessageTest : public QObject {
    Q_OBJECT
private slots:
    void readsTheTopLevelSession_data() {
        addSessionColumns();
        QTest::newRow("the browser's own session")
            << QByteArray("{\"id\":1,\"result\":{\"product\":\"Chrome\"}}") << true << QByteArray()
            << false;
        QTest::newRow("written last, as the browser does")
            << QByteArray("{\"id\":1,\"result\":{},\"sessionId\":\"A1B2\"}") << true
            << QByteArray("A1B2") << false;
        QTest::newRow("written first, with spaces")
            << QByteArray(" { \"sessionId\" : \"S9\" , \"method\":\"Page.enable\" } ") << true
            << QByteArray("S9") << false;
        QTest::newRow("named only inside a value")
            << QByteArray(
                   "{\"method\":\"Target.attachedToTarget\",\"params\":{\"sessionId\":\"C3\"}}")
            << true << QByteArray() << false;
        QTest::newRow("named only inside a string")
            << QByteArray("{\"id\":2,\"result\":{\"v\":\"\\\",\\\"sessionId\\\":\\\"X\\\"}\"}}")
            << true << QByteArray() << false;
        QTest::newRow("a number") << QByteArray("{\"id\":3,\"sessionId\":5}") << true
                                  << QByteArray() << true;
        QTest::newRow("an empty one")
            << QByteArray("{\"id\":3,\"sessionId\":\"\"}") << true << QByteArray() << true;
        QTest::newRow("an empty object") << QByteArray("{}") << true << QByteArray() << false;
        QTest::newRow("an array") << QByteArray("[{\"sessionId\":\"A\"}]") << false << QByteArray()
                                  << false;
        QTest::newRow("unbalanced")
            << QByteArray("{\"id\":1,\"params\":{\"a\":[1,2}}") << false << QByteArray() << false;
        QTest::newRow("an open string")
            << QByteArray("{\"id\":\"1}") << false << QByteArray() << false;
        QTest::newRow("a raw control character")
            << QByteArray("{\"id\":\"a\tb\"}") << false << QByteArray() << false;
        QTest::newRow("text after the object")
            << QByteArray("{\"id\":1}{\"id\":2}") << false << QByteArray() << false;
    }
    void readsTheTopLevelSession() {
        QFETCH(QByteArray, message);
        QFETCH(bool, isObject);
        QFETCH(QByteArray, session);
        QFETCH(bool, invalid);
        const std::optional<Session> found = DevToolsMessage::sessionOf(message);
        QCOMPARE(found.has_value(), isObject);
        if (!found)
            return;
        QCOMPARE(found->id, session);
        QCOMPARE(found->invalid, invalid);
    }

    // A client's message without a session of its own goes to the client's session; one that names
    // a session goes as it is; anything that is not one clean object does not go at all.
    void addressesTheClientsMessages_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("browser-wide")
            << QByteArray("{\"id\":1,\"method\":\"Browser.getVersion\"}")
            << QByteArray("{\"sessionId\":\"S1\",\"id\":1,\"method\":\"Browser.getVersion\"}");
        QTest::newRow("empty") << QByteArray("{ }") << QByteArray("{\"sessionId\":\"S1\" }");
        QTest::newRow("a page's session")
            << QByteArray("{\"id\":2,\"method\":\"Page.navigate\",\"sessionId\":\"P7\"}")
            << QByteArray("{\"id\":2,\"method\":\"Page.navigate\",\"sessionId\":\"P7\"}");
        QTest::newRow("the browser's own session, by an empty name")
            << QByteArray("{\"id\":2,\"method\":\"Target.getTargets\",\"sessionId\":\"\"}")
            << QByteArray();
        QTest::newRow("a NUL, which would end the message early")
            << QByteArray("{\"id\":3,\"method\":\"A\"}") + '\0' + QByteArray("{\"id\":4}")
            << QByteArray();
        QTest::newRow("the session written last, after a text that is no object")
            << QByteArray("garbage,\"sessionId\":\"S1\"}") << QByteArray();
        QTest::newRow("not an object") << QByteArray("[1]") << QByteArray();
        QTest::newRow("the session twice")
            << QByteArray("{\"sessionId\":\"A\",\"id\":1,\"sessionId\":\"B\"}") << QByteArray();
    }
    void addressesTheClientsMessages() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, sent);
        QCOMPARE(addressedTo(message), sent);
    }

    // The browser decodes a key's escapes before it compares it: so does the relay, or a client
    // could name a session that the relay does not see and have its message land in another (the
    // relay's own). The relay's own requests are numbered below zero, where no client's may be.
    void readsKeysAsTheBrowserDoes_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("sent");
        const QByteArray page = R"({"id":1,"method":"Page.enable","session\u0049d":"P7"})";
        QTest::newRow("an escaped letter names the session") << page << page;
        const QByteArray escapedAll =
            R"({"id":1,"\u0073\u0065\u0073\u0073\u0069\u006f\u006e\u0049\u0064":"P7"})";
        QTest::newRow("every letter escaped") << escapedAll << escapedAll;
        QTest::newRow("escaped, and plain besides")
            << QByteArray(R"({"id":1,"session\u0049d":"A","sessionId":"B"})") << QByteArray();
        QTest::newRow("escaped twice over")
            << QByteArray(R"({"\u0073essionId":"A","id":1,"session\u0049d":"B"})") << QByteArray();
        QTest::newRow("escaped and empty: the browser's own session")
            << QByteArray(R"({"id":1,"session\u0049d":""})") << QByteArray();
        QTest::newRow("another case is another key")
            << QByteArray(R"({"id":1,"sessionid":"P7"})")
            << QByteArray(R"({"sessionId":"S1","id":1,"sessionid":"P7"})");
        QTest::newRow("an escaped NUL after it is another key")
            << QByteArray(R"({"id":1,"sessionId\u0000":"P7"})")
            << QByteArray(R"({"sessionId":"S1","id":1,"sessionId\u0000":"P7"})");
        QTest::newRow("a lone surrogate in it is another key")
            << QByteArray(R"({"id":1,"session\ud800Id":"P7"})")
            << QByteArray(R"({"sessionId":"S1","id":1,"session\ud800Id":"P7"})");
        QTest::newRow("a broken escape")
            << QByteArray(R"({"id":1,"sess\ionId":"P7"})") << QByteArray();
        QTest::newRow("a short unicode escape")
            << QByteArray(R"({"id":1,"method":"\u12"})") << QByteArray();
        QTest::newRow("an id below zero")
            << QByteArray(R"({"id":-1,"method":"Browser.getVersion"})") << QByteArray();
        QTest::newRow("an escaped id below zero")
            << QByteArray(R"({"\u0069d":-2,"method":"Browser.getVersion"})") << QByteArray();
        QTest::newRow("the id twice")
            << QByteArray(R"({"id":1,"method":"Browser.getVersion","id":2})") << QByteArray();
        QTest::newRow("an id of zero")
            << QByteArray(R"({"id":0,"method":"Browser.getVersion"})")
            << QByteArray(R"({"sessionId":"S1","id":0,"method":"Browser.getVersion"})");
    }
    void readsKeysAsTheBrowserDoes() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, sent);
        QCOMPARE(addressedTo(message), sent);
    }

    // What the browser sends is read the same way.
    void readsTheBrowsersKeysAsJsonDoes_data() {
        addSessionColumns();
        addBrowsersKeyRows();
    }
    void readsTheBrowsersKeysAsJsonDoes() {
        QFETCH(QByteArray, message);
        QFETCH(bool, isObject);
        QFETCH(QByteArray, session);
        const std::optional<Session> found = DevToolsMessage::sessionOf(message);
        QCOMPARE(found.has_value(), isObject);
        if (found)
            QCOMPARE(found->id, session);
    }

    // A message read as it comes, in pieces of any size, reads as it does whole.
    void readsAMessageAsItComes_data() {
        readsTheTopLevelSession_data();
        addBrowsersKeyRows();
    }
    void readsAMessageAsItComes() {
        QFETCH(QByteArray, message);
        QFETCH(bool, isObject);
        const std::optional<Session> whole = DevToolsMessage::sessionOf(message);
        QCOMPARE(whole.has_value(), isObject);
        for (const qsizetype step : {1, 2, 5, 16, 17}) {
            DevToolsMessage::Scanner scanner;
            for (qsizetype at = 0; at < message.size(); at += step)
                scanner.feed(
                    QByteArrayView(message).sliced(at, std::min(step, message.size() - at)));
            const std::optional<DevToolsMessage::Scan> scan = scanner.finish();
            QCOMPARE(scan.has_value(), isObject);
            if (!scan)
                continue;
            const std::optional<Session> found = DevToolsMessage::sessionOf(*scan, message, 0);
            QVERIFY(found);
            QCOMPARE(found->id, whole->id);
            QCOMPARE(found->from, whole->from);
            QCOMPARE(found->to, whole->to);
        }
    }

private:
    static void addSessionColumns() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("isObject");
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<bool>("invalid");
    }
    static void addBrowsersKeyRows() {
        QTest::newRow("escaped") << QByteArray(R"({"method":"M","session\u0049d":"S9"})") << true
                                 << QByteArray("S9") << false;
        QTest::newRow("escaped, and plain besides")
            << QByteArray(R"({"session\u0049d":"A","sessionId":"B","method":"M"})") << false
            << QByteArray() << false;
        // Written last, as the browser writes the session, and named before it once more: which
        // one counts is the reader's choice, so neither does.
        QTest::newRow("escaped, and plain last")
            << QByteArray(R"({"sess\u0069onId":"S1","id":1,"result":{},"sessionId":"0S"})") << false
            << QByteArray() << false;
        QTest::newRow("plain twice, the last as the browser writes it")
            << QByteArray(R"({"sessionId":"S1","id":1,"result":{},"sessionId":"0S"})") << false
            << QByteArray() << false;
        QTest::newRow("plain last, and another key that only looks like it")
            << QByteArray(R"({"sessionId\u0000":"S1","id":1,"sessionId":"0S"})") << true
            << QByteArray("0S") << false;
    }

private slots:
    void removesTheSession_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("left");
        QTest::newRow("last") << QByteArray("{\"id\":1,\"result\":{},\"sessionId\":\"S1\"}")
                              << QByteArray("{\"id\":1,\"result\":{}}");
        QTest::newRow("first") << QByteArray(
                                      "{\"sessionId\":\"S1\",\"method\":\"M\",\"params\":{}}")
                               << QByteArray("{\"method\":\"M\",\"params\":{}}");
        QTest::newRow("alone") << QByteArray("{\"sessionId\":\"S1\"}") << QByteArray("{}");
        QTest::newRow("none") << QByteArray("{\"method\":\"M\",\"params\":{\"sessionId\":\"C\"}}")
                              << QByteArray("{\"method\":\"M\",\"params\":{\"sessionId\":\"C\"}}");
    }
    void removesTheSession() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, left);
        QCOMPARE(withoutSession(message), left);
    }

    // A message that went on as it came: its session is found in the end held back, and only
    // when the member and its comma are all there can it be taken out.
    void findsTheSessionInTheEndHeldBack_data() {
        QTest::addColumn<qsizetype>("tailStart");
        QTest::addColumn<bool>("found");
        const QByteArray message = R"({"id":1,"result":{"v":"xxxx"},"sessionId":"S1"})";
        const qsizetype comma = message.indexOf(",\"sessionId\"");
        QTest::newRow("all in the end") << comma << true;
        QTest::newRow("the comma gone before") << comma + 1 << false;
        QTest::newRow("the key cut") << comma + 4 << false;
    }
    void findsTheSessionInTheEndHeldBack() {
        QFETCH(qsizetype, tailStart);
        QFETCH(bool, found);
        const QByteArray message = R"({"id":1,"result":{"v":"xxxx"},"sessionId":"S1"})";
        DevToolsMessage::Scanner scanner;
        scanner.feed(QByteArrayView(message).first(tailStart));
        QVERIFY(!scanner.hasSession());
        QByteArray tail = message.sliced(tailStart);
        scanner.feed(tail);
        const std::optional<DevToolsMessage::Scan> scan = scanner.finish();
        QVERIFY(scan);
        const std::optional<Session> session = DevToolsMessage::sessionOf(*scan, tail, tailStart);
        QCOMPARE(session.has_value(), found);
        if (!found)
            return;
        QCOMPARE(session->id, QByteArray("S1"));
        DevToolsMessage::removeSession(tail, *session);
        QCOMPARE(message.first(tailStart) + tail, R"({"id":1,"result":{"v":"xxxx"}})");
    }

    // A screenshot of many megabytes is read in one pass, to the same answer as a small one.
    void readsALargeMessage() {
        const QByteArray data(32 * 1024 * 1024, 'A');
        const QByteArray message =
            "{\"id\":9,\"result\":{\"data\":\"" + data + "\"},\"sessionId\":\"P1\"}";
        QCOMPARE(DevToolsMessage::sessionOf(message)->id, QByteArray("P1"));
        QCOMPARE(withoutSession(message), "{\"id\":9,\"result\":{\"data\":\"" + data + "\"}}");
    }
};

QTEST_GUILESS_MAIN(DevToolsMessageTest)
#include "DevToolsMessageTest.moc"
