#include "platform/devtools/WebSocketReader.h"

#include "support/RawWebSocketClient.h"

#include <QtEndian>
#include <QtTest>

using Kind = WebSocketReader::Event::Kind;

namespace {

constexpr qsizetype maxMessage = 1024 * 1024;

QByteArray closeWith(quint16 code, const QByteArray& reason = {}) {
    char bytes[2];
    qToBigEndian(code, bytes);
    return QByteArray(bytes, 2) + reason;
}

// What a reader makes of `bytes`, handed over `step` bytes at a time (all at once for 0): each
// event as "kind:payload" or "kind:code", the last one the reader's end if it ended.
QStringList readAll(const QByteArray& bytes, qsizetype step = 0) {
    WebSocketReader reader(maxMessage);
    QStringList events;
    QByteArray pending;
    for (qsizetype given = 0; given < bytes.size() && !reader.isDone();) {
        const qsizetype more = step == 0 ? bytes.size() : std::min(step, bytes.size() - given);
        pending.append(bytes.sliced(given, more));
        given += more;
        while (!reader.isDone()) {
            WebSocketReader::Event event;
            const qsizetype used = reader.read(pending, event);
            pending.remove(0, used);
            switch (event.kind) {
            case Kind::none:
                break;
            case Kind::message:
                events.append("message:" + QString::fromUtf8(event.payload));
                continue;
            case Kind::ping:
                events.append("ping:" + QString::fromUtf8(event.payload));
                continue;
            case Kind::pong:
                events.append("pong:" + QString::fromUtf8(event.payload));
                continue;
            case Kind::close:
                events.append(QStringLiteral("close:%1").arg(event.code));
                continue;
            case Kind::failed:
                events.append(QStringLiteral("failed:%1").arg(event.code));
                continue;
            }
            break;
        }
    }
    return events;
}

QByteArray frame(quint8 first, const QByteArray& payload, bool masked = true) {
    return RawWebSocketClient::frame(first, payload, masked);
}

} // namespace

// What a client sends, as the relay's end reads it: whole text messages, control frames, and the
// close, by the protocol's rules; anything else ends the reading with the code to close with.
class WebSocketReaderTest : public QObject {
    Q_OBJECT
private slots:
    void readsFramesAsTheProtocolSays_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("a text message") << frame(0x81, "hello") << QStringList{"message:hello"};
        QTest::newRow("an empty message") << frame(0x81, {}) << QStringList{"message:"};
        QTest::newRow("in fragments, a ping between")
            << frame(0x01, "he") + frame(0x89, "p") + frame(0x00, "ll") + frame(0x80, "o")
            << QStringList{"ping:p", "message:hello"};
        QTest::newRow("a pong") << frame(0x8A, "q") << QStringList{"pong:q"};
        QTest::newRow("text in several languages")
            << frame(0x81, "κόσμε, 😀") << QStringList{QStringLiteral("message:κόσμε, 😀")};
        QTest::newRow("a character split across fragments")
            << frame(0x01, "\xce") + frame(0x80, "\xba") << QStringList{"message:κ"};
        QTest::newRow("a four-byte character split three ways")
            << frame(0x01, "\xf0\x9f") + frame(0x00, "\x98") + frame(0x80, "\x80")
            << QStringList{"message:😀"};

        QTest::newRow("text that is no UTF-8")
            << frame(0x81, "\xff\xfe") << QStringList{"failed:1007"};
        QTest::newRow("an encoded surrogate")
            << frame(0x81, "\xed\xa0\x80") << QStringList{"failed:1007"};
        QTest::newRow("an overlong encoding")
            << frame(0x81, "\xc0\xaf") << QStringList{"failed:1007"};
        QTest::newRow("a surrogate split across fragments")
            << frame(0x01, "ok\xed") + frame(0x80, "\xa0\x80") << QStringList{"failed:1007"};
        QTest::newRow("no UTF-8 in the first fragment, refused before the last")
            << frame(0x01, "\xff") << QStringList{"failed:1007"};
        QTest::newRow("a character cut off by the message's end")
            << frame(0x01, "a") + frame(0x80, "\xe2\x82") << QStringList{"failed:1007"};

        QTest::newRow("a binary message") << frame(0x82, "\x01\x02") << QStringList{"failed:1003"};
        QTest::newRow("an unmasked frame") << frame(0x81, "x", false) << QStringList{"failed:1002"};
        QTest::newRow("a reserved bit") << frame(0xC1, "x") << QStringList{"failed:1002"};
        QTest::newRow("an unknown opcode") << frame(0x83, "x") << QStringList{"failed:1002"};
        QTest::newRow("a continuation without a start")
            << frame(0x80, "x") << QStringList{"failed:1002"};
        QTest::newRow("a new message inside another")
            << frame(0x01, "a") + frame(0x81, "b") << QStringList{"failed:1002"};
        QTest::newRow("a fragmented ping") << frame(0x09, "p") << QStringList{"failed:1002"};
        QTest::newRow("a ping over 125 bytes")
            << frame(0x89, QByteArray(126, 'p')) << QStringList{"failed:1002"};
        QTest::newRow("a length with its highest bit set")
            << QByteArray("\x81\xff\x80\x00\x00\x00\x00\x00\x00\x01", 10) + QByteArray(4, '\0')
            << QStringList{"failed:1002"};
        QTest::newRow("a message over the bound")
            << frame(0x01, QByteArray(maxMessage, 'a')) + frame(0x80, "b")
            << QStringList{"failed:1009"};

        QTest::newRow("a close without a code") << frame(0x88, {}) << QStringList{"close:1005"};
        QTest::newRow("a close with a code and reason")
            << frame(0x88, closeWith(1000, "bye")) << QStringList{"close:1000"};
        QTest::newRow("going away") << frame(0x88, closeWith(1001)) << QStringList{"close:1001"};
        QTest::newRow("a registered code")
            << frame(0x88, closeWith(1014)) << QStringList{"close:1014"};
        QTest::newRow("an application's code")
            << frame(0x88, closeWith(4999)) << QStringList{"close:4999"};
        QTest::newRow("a library's code")
            << frame(0x88, closeWith(3000)) << QStringList{"close:3000"};
        QTest::newRow("a close of one byte") << frame(0x88, "\x03") << QStringList{"failed:1002"};
        for (const quint16 code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000, 65535})
            QTest::newRow(qPrintable(QStringLiteral("the code %1").arg(code)))
                << frame(0x88, closeWith(code)) << QStringList{"failed:1002"};
        QTest::newRow("a close reason that is no UTF-8")
            << frame(0x88, closeWith(1000, "\xff")) << QStringList{"failed:1007"};
        QTest::newRow("nothing is read after the close")
            << frame(0x88, closeWith(1000)) + frame(0x81, "late") << QStringList{"close:1000"};
        QTest::newRow("nothing is read after a breach")
            << frame(0x82, "x") + frame(0x81, "late") << QStringList{"failed:1003"};
    }
    // However the bytes are cut as they come, they read the same.
    void readsFramesAsTheProtocolSays() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, events);
        QCOMPARE(readAll(bytes), events);
        for (const qsizetype step : {1, 2, 3, 7})
            QCOMPARE(readAll(bytes, step), events);
    }

    // The frames this end writes: the header of each length form, read back as written.
    void writesHeadersThatReadBack_data() {
        QTest::addColumn<quint64>("length");
        QTest::addColumn<bool>("final");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("short") << quint64(125) << true << qsizetype(2);
        QTest::newRow("16-bit") << quint64(126) << true << qsizetype(4);
        QTest::newRow("16-bit, most") << quint64(0xFFFF) << false << qsizetype(4);
        QTest::newRow("64-bit") << quint64(0x10000) << true << qsizetype(10);
        QTest::newRow("64-bit, large") << quint64(200) * 1024 * 1024 << false << qsizetype(10);
    }
    void writesHeadersThatReadBack() {
        QFETCH(quint64, length);
        QFETCH(bool, final);
        QFETCH(qsizetype, size);
        const QByteArray written = WebSocketFrames::header(WebSocketFrames::text, length, final);
        QCOMPARE(written.size(), size);
        const std::optional<WebSocketFrames::Header> read = WebSocketFrames::readHeader(written);
        QVERIFY(read);
        QCOMPARE(read->length, length);
        QCOMPARE(read->final, final);
        QCOMPARE(read->opcode, quint8(WebSocketFrames::text));
        QVERIFY(!read->masked);
        QCOMPARE(read->size, size);
        // Cut short, it is not read yet.
        QVERIFY(!WebSocketFrames::readHeader(QByteArrayView(written).chopped(1)));
    }

    // A close frame of this end never carries a code that only describes an end, and its reason
    // is cut before a character, not inside one.
    void closeFramesCarryOnlyCodesAFrameMay_data() {
        QTest::addColumn<quint16>("code");
        QTest::addColumn<quint16>("sent");
        QTest::newRow("normal") << quint16(1000) << quint16(1000);
        QTest::newRow("protocol error") << quint16(1002) << quint16(1002);
        QTest::newRow("no status") << quint16(1005) << quint16(1000);
        QTest::newRow("abnormal") << quint16(1006) << quint16(1000);
        QTest::newRow("below 1000") << quint16(0) << quint16(1000);
        QTest::newRow("an application's") << quint16(4000) << quint16(4000);
    }
    void closeFramesCarryOnlyCodesAFrameMay() {
        QFETCH(quint16, code);
        QFETCH(quint16, sent);
        const QByteArray reason = QByteArray(122, 'r') + "é";
        const QByteArray payload = WebSocketFrames::closePayload(code, reason);
        QCOMPARE(qFromBigEndian<quint16>(payload.constData()), sent);
        QVERIFY(payload.size() <= WebSocketFrames::maxControlPayload);
        QVERIFY(payload.sliced(2).isValidUtf8());
        QCOMPARE(payload.sliced(2), QByteArray(122, 'r'));
    }
};

QTEST_GUILESS_MAIN(WebSocketReaderTest)
#include "WebSocketReaderTest.moc"
