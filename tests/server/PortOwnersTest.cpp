#include "platform/linux/PortOwners.h"

#include "FakeLocalServer.h"

#include <QTcpServer>
#include <QtTest>

namespace {
const QByteArray tcpHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                             "retrnsmt   uid  timeout inode\n";
// Port 3847 is 0x0F07.
QByteArray row(const char* local, const char* remote, const char* state, const char* inode) {
    return QByteArray("   0: ") + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000  1000        0 " + inode +
           " 1 0000000000000000 100 0 0 10 0\n";
}
} // namespace

class PortOwnersTest : public QObject {
    Q_OBJECT
private slots:
    void findsOnlyListeningSocketsOfThePort_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QList<quint64>>("inodes");

        QTest::newRow("listening on loopback")
            << tcpHeader + row("0100007F:0F07", "00000000:0000", "0A", "111")
            << QList<quint64>{111};
        QTest::newRow("listening on every address, IPv6 table")
            << tcpHeader + row("00000000000000000000000000000000:0F07",
                               "00000000000000000000000000000000:0000", "0A", "222")
            << QList<quint64>{222};
        QTest::newRow("connected sockets on the port are not owners")
            << tcpHeader + row("0100007F:0F07", "0100007F:D431", "01", "333") +
                   row("0100007F:D431", "0100007F:0F07", "01", "334") +
                   row("0100007F:0F07", "0100007F:D432", "06", "335")
            << QList<quint64>{};
        QTest::newRow("another port")
            << tcpHeader + row("0100007F:0F08", "00000000:0000", "0A", "444") << QList<quint64>{};
        QTest::newRow("garbage lines are skipped")
            << tcpHeader + "nonsense\n\n   1: zz:zz\n" +
                   row("0100007F:0F07", "00000000:0000", "0A", "555")
            << QList<quint64>{555};
    }
    void findsOnlyListeningSocketsOfThePort() {
        QFETCH(QByteArray, table);
        QFETCH(QList<quint64>, inodes);
        QSet<quint64> expected(inodes.begin(), inodes.end());
        QCOMPARE(PortOwners::listeningInodes(table, 3847), expected);
    }

    void findsTheListeningProcessButNeverItself() {
        // Our own listener is never reported.
        QTcpServer own;
        QVERIFY(own.listen(QHostAddress::LocalHost));
        QVERIFY(PortOwners::listeningProcesses(own.serverPort()).isEmpty());

        FakeLocalServer listener;
        QVERIFY(listener.start());
        // A second process that only holds a connection to the port is not reported either.
        FakeLocalServer client(
            {"--mode", "client", "--connect-to", QString::number(listener.port())});
        client.process().start();
        QVERIFY(client.process().waitForReadyRead(5000));

        QCOMPARE(PortOwners::listeningProcesses(listener.port()), QList<qint64>{listener.pid()});
    }
};

QTEST_GUILESS_MAIN(PortOwnersTest)
#include "PortOwnersTest.moc"
