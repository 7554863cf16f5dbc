#include "platform/devtools/DevToolsMessage.h"

#include <QtTest>

using DevToolsMessage::Session;

// The relay reads one thing in the messages it passes: the top-level session. A session named
// inside a value, or a text that is not one object, must never be taken for one.
class DevToolsMessageTest : public QObject {
    Q_OBJECT
private slots:
    void readsTheTopLevelSession_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("isObject");
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<bool>("invalid");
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
        QCOMPARE(DevToolsMessage::addressedTo(message, "S1").value_or(QByteArray()), sent);
    }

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
        QCOMPARE(DevToolsMessage::withoutSession(message), left);
    }

    // A screenshot of many megabytes is read from its end: the same answer as a full read.
    void readsALargeMessageFromItsEnd() {
        const QByteArray data(32 * 1024 * 1024, 'A');
        const QByteArray message =
            "{\"id\":9,\"result\":{\"data\":\"" + data + "\"},\"sessionId\":\"P1\"}";
        QCOMPARE(DevToolsMessage::sessionOf(message)->id, QByteArray("P1"));
        QCOMPARE(DevToolsMessage::withoutSession(message),
                 "{\"id\":9,\"result\":{\"data\":\"" + data + "\"}}");
    }
};

QTEST_GUILESS_MAIN(DevToolsMessageTest)
#include "DevToolsMessageTest.moc"
