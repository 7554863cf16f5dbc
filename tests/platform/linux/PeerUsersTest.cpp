#include "platform/linux/PeerUsers.h"
#include "platform/linux/PortOwners.h"

#include <QHostAddress>
#include <QtTest>

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray tcpHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                             "retrnsmt   uid  timeout inode\n";

// One line of a table as the kernel writes it.
QByteArray row(const char* local, const char* remote, const char* user, const char* inode) {
    return QByteArray("   0: ") + local + " " + remote +
           " 01 00000000:00000000 00:00000000 00000000 " + user + "        0 " + inode +
           " 1 0000000000000000 20 4 30 10 -1\n";
}

// A loopback connection made here: the listener's accepted end and the client's end.
struct Connection {
    int listener = -1;
    int client = -1;
    int accepted = -1;
    ~Connection() {
        for (const int fd : {listener, client, accepted}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // The client connects from `family`: IPv4, or IPv6 on the mapped address of 127.0.0.1.
    bool open(int family) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return false;
        client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int connected = -1;
        if (family == AF_INET) {
            connected =
                ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in6 mapped{};
            mapped.sin6_family = AF_INET6;
            mapped.sin6_port = address.sin_port;
            const Q_IPV6ADDR bytes = QHostAddress("::ffff:127.0.0.1").toIPv6Address();
            std::memcpy(&mapped.sin6_addr, bytes.c, sizeof bytes.c);
            connected =
                ::connect(client, reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped);
        }
        if (connected != 0)
            return false;
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted >= 0;
    }
};

} // namespace

// Who is at the other end of a connection: the kernel's socket diagnostics tell, and where they
// are refused, the kernel's tables of sockets do.
class PeerUsersTest : public QObject {
    Q_OBJECT
private slots:
    // The peer's own socket is the line whose own end is the peer's and whose other end is ours:
    // never ours, which has the two ends the other way round, and never one no process holds.
    void findsThePeersSocketInATable_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("user");
        // The peer is 127.0.0.1:0xD431, we are 127.0.0.1:0x0F07.
        QTest::newRow("the peer's socket")
            << tcpHeader + row("0100007F:D431", "0100007F:0F07", "1000", "71") << 1000;
        QTest::newRow("among others")
            << tcpHeader + row("0100007F:0F07", "0100007F:D431", "0", "70") +
                   row("0100007F:D432", "0100007F:0F07", "65534", "72") +
                   row("0100007F:D431", "0100007F:0F07", "1000", "71")
            << 1000;
        QTest::newRow("only our own end: the other way round")
            << tcpHeader + row("0100007F:0F07", "0100007F:D431", "1000", "70") << -1;
        QTest::newRow("held by no process any more")
            << tcpHeader + row("0100007F:D431", "0100007F:0F07", "0", "0") << -1;
        QTest::newRow("from another address")
            << tcpHeader + row("0200007F:D431", "0100007F:0F07", "1000", "71") << -1;
        QTest::newRow("in the IPv6 table, from the mapped address")
            << tcpHeader + row("0000000000000000FFFF00000100007F:D431",
                               "0000000000000000FFFF00000100007F:0F07", "65534", "73")
            << 65534;
        QTest::newRow("a line cut short")
            << tcpHeader + row("0100007F:D431", "0100007F:0F07", "1000", "71").first(60) << -1;
    }
    void findsThePeersSocketInATable() {
        QFETCH(QByteArray, table);
        QFETCH(int, user);
        const std::optional<uint> found =
            PortOwners::socketUser(table, QHostAddress(QHostAddress::LocalHost), 0xD431,
                                   QHostAddress(QHostAddress::LocalHost), 0x0F07);
        QCOMPARE(found.has_value(), user >= 0);
        if (found)
            QCOMPARE(int(*found), user);
    }

    // A connection of our own, from IPv4 or from IPv6's mapped address, is ours by either source.
    void tellsWhoConnectsWithOrWithoutSocketDiagnostics_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("diagnostics");
        QTest::newRow("IPv4, socket diagnostics") << int(AF_INET) << true;
        QTest::newRow("IPv4, the tables") << int(AF_INET) << false;
        QTest::newRow("mapped IPv6, the tables") << int(AF_INET6) << false;
    }
    void tellsWhoConnectsWithOrWithoutSocketDiagnostics() {
        QFETCH(int, family);
        QFETCH(bool, diagnostics);
        const auto refused = SocketDiagnostics::beforeAsking.scoped(
            [diagnostics](bool& refuse) { refuse = !diagnostics; });
        Connection connection;
        QVERIFY(connection.open(family));
        PeerUsers peers;
        QCOMPARE(peers.userOf(connection.accepted), std::optional<uint>(::getuid()));
        QCOMPARE(peers.whyUnknown(), std::nullopt);
    }

    // With neither, nobody can be told: the answer is none, and why is said in words.
    void withNeitherNobodyIsTold() {
        const auto refused =
            SocketDiagnostics::beforeAsking.scoped([](bool& refuse) { refuse = true; });
        const auto noTables =
            PeerUsers::beforeReadingTables.scoped([](bool& refuse) { refuse = true; });
        Connection connection;
        QVERIFY(connection.open(AF_INET));
        PeerUsers peers;
        QCOMPARE(peers.userOf(connection.accepted), std::nullopt);
        const std::optional<QString> why = peers.whyUnknown();
        QVERIFY(why);
        QVERIFY2(why->contains(QStringLiteral("does not tell which user")), qPrintable(*why));
    }
};

QTEST_GUILESS_MAIN(PeerUsersTest)
#include "PeerUsersTest.moc"
