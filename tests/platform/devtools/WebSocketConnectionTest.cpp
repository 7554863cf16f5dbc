#include "platform/devtools/WebSocketConnection.h"

#include "support/Patience.h"

#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Frame {
    bool final = false;
    quint8 opcode = 0;
    QByteArray payload;
};

// The server's frames, unmasked, as far as they have come whole.
QList<Frame> framesIn(const QByteArray& bytes) {
    QList<Frame> frames;
    for (qsizetype at = 0; at + 2 <= bytes.size();) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        quint64 length = static_cast<unsigned char>(bytes[at + 1]) & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            length = qFromBigEndian<quint16>(bytes.constData() + at + 2);
            header = 4;
        } else if (length == 127) {
            length = qFromBigEndian<quint64>(bytes.constData() + at + 2);
            header = 10;
        }
        if (at + header + qsizetype(length) > bytes.size())
            break;
        frames.append(Frame{(first & 0x80) != 0, quint8(first & 0x0F),
                            bytes.sliced(at + header, qsizetype(length))});
        at += header + qsizetype(length);
    }
    return frames;
}

GatheredWrite piece(const QByteArray& bytes) {
    GatheredWrite write;
    write.append(write.hold(bytes));
    return write;
}

} // namespace

// What the server's end writes: every message it is given, in the order given, whatever is still
// going out; one given while another goes out in pieces follows that one's last piece.
class WebSocketConnectionTest : public QObject {
    Q_OBJECT

    int m_client = -1;
    QByteArray m_read;

    // Reads what has come on the client's end.
    void readClient() {
        char chunk[64 * 1024];
        while (true) {
            const ssize_t got = ::recv(m_client, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got <= 0)
                return;
            m_read.append(chunk, got);
        }
    }

private slots:
    void init() { m_read.clear(); }
    void cleanup() {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

    void everyMessageGoesOutInOrder() {
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        m_client = ends[1];
        WebSocketConnection connection(ends[0], QByteArray(), 1024);
        // Far more than the socket takes at once, while the client reads nothing.
        const QByteArray filler(64 * 1024, 'x');
        for (int i = 0; i < 100; ++i)
            connection.send(QByteArray::number(i) + ':' + filler);
        QVERIFY(connection.queuedBytes() > 0);
        QTRY_VERIFY_WITH_TIMEOUT((readClient(), framesIn(m_read).size() == 100), Patience::eventMs);
        const QList<Frame> frames = framesIn(m_read);
        for (int i = 0; i < 100; ++i) {
            QVERIFY(frames.at(i).final);
            QCOMPARE(frames.at(i).opcode, quint8(0x1));
            QCOMPARE(frames.at(i).payload, QByteArray::number(i) + ':' + filler);
        }
        QTRY_COMPARE_WITH_TIMEOUT(connection.queuedBytes(), 0, Patience::eventMs);
    }

    void aMessageGivenDuringPiecesFollowsTheLastPiece() {
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        m_client = ends[1];
        WebSocketConnection connection(ends[0], QByteArray(), 1024);
        connection.sendPiece(piece("{\"a\":"), false);
        connection.send("{\"b\":2}");
        connection.sendPiece(piece("1}"), true);
        connection.send("{\"c\":3}");
        QTRY_VERIFY_WITH_TIMEOUT((readClient(), framesIn(m_read).size() == 4), Patience::eventMs);
        const QList<Frame> frames = framesIn(m_read);
        QCOMPARE(frames.at(0).opcode, quint8(0x1));
        QVERIFY(!frames.at(0).final);
        QCOMPARE(frames.at(0).payload, "{\"a\":");
        QCOMPARE(frames.at(1).opcode, quint8(0x0));
        QVERIFY(frames.at(1).final);
        QCOMPARE(frames.at(1).payload, "1}");
        QCOMPARE(frames.at(2).payload, "{\"b\":2}");
        QCOMPARE(frames.at(3).payload, "{\"c\":3}");
    }
};

QTEST_GUILESS_MAIN(WebSocketConnectionTest)
#include "WebSocketConnectionTest.moc"
