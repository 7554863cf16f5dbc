#include "platform/linux/PeerUsers.h"
#include "platform/linux/PortOwners.h"
#include "support/Patience.h"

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

const QByteArray ipv4Table = "/proc/net/tcp";
const QByteArray ipv6Table = "/proc/net/tcp6";

// The loopback address 127.0.0.1 of `family`: as itself, or mapped into IPv6.
sockaddr_storage loopback(int family, quint16 port) {
    sockaddr_storage address{};
    if (family == AF_INET) {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = QHostAddress("::ffff:127.0.0.1").toIPv6Address();
        std::memcpy(&ipv6.sin6_addr, bytes.c, sizeof bytes.c);
    }
    return address;
}

socklen_t sizeOf(int family) {
    return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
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
    // Both ends on 127.0.0.1, each of `family`: IPv4, or IPv6 on its mapped address. The client
    // end's socket is in the table of its own family, whatever the listener's.
    bool open(int clientFamily, int listenerFamily = AF_INET) {
        listener = ::socket(listenerFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int both = 0;
        if (listenerFamily == AF_INET6 &&
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both) != 0)
            return false;
        sockaddr_storage address = loopback(listenerFamily, 0);
        socklen_t size = sizeOf(listenerFamily);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return false;
        const quint16 port = ntohs(listenerFamily == AF_INET
                                       ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                       : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
        client = ::socket(clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_storage target = loopback(clientFamily, port);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&target), sizeOf(clientFamily)) !=
            0)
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

    // A connection of our own, from IPv4 or from IPv6's mapped address, to a listener of either,
    // is ours by either source. Each table has a deadline of its own: the one of the peer's socket
    // is read whole even when the other took all of its time (spent here, as a large table read on
    // a loaded machine would leave it; the tables' deadlines are otherwise generous, so that no
    // row depends on the machine's speed). A peer seen at a mapped address has its own family's
    // table read first.
    void tellsWhoConnectsWithOrWithoutSocketDiagnostics_data() {
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("listener");
        QTest::addColumn<bool>("diagnostics");
        QTest::addColumn<QByteArray>("first");
        QTest::newRow("IPv4, socket diagnostics")
            << int(AF_INET) << int(AF_INET) << true << QByteArray();
        QTest::newRow("IPv4, the tables") << int(AF_INET) << int(AF_INET) << false << ipv4Table;
        QTest::newRow("mapped IPv6, the tables")
            << int(AF_INET6) << int(AF_INET) << false << ipv4Table;
        QTest::newRow("mapped IPv6 to an IPv6 listener, the tables")
            << int(AF_INET6) << int(AF_INET6) << false << ipv6Table;
        QTest::newRow("IPv4 to an IPv6 listener, the tables")
            << int(AF_INET) << int(AF_INET6) << false << ipv6Table;
    }
    void tellsWhoConnectsWithOrWithoutSocketDiagnostics() {
        QFETCH(int, client);
        QFETCH(int, listener);
        QFETCH(bool, diagnostics);
        QFETCH(QByteArray, first);
        const auto refused = SocketDiagnostics::beforeAsking.scoped(
            [diagnostics](bool& refuse) { refuse = !diagnostics; });
        Connection connection;
        QVERIFY(connection.open(client, listener));
        PeerUsers peers;
        const QByteArray other = client == AF_INET ? ipv6Table : ipv4Table;
        QByteArrayList read;
        {
            // The other table's deadline is spent; the peer's own table gets a generous one,
            // unless the deadline it comes with is the one spent.
            const QDeadlineTimer spent(0);
            const auto deadlines = PeerUsers::beforeReadingTable.scoped(
                [&](QByteArrayView table, QDeadlineTimer& deadline) {
                    read.append(table.toByteArray());
                    if (table == other)
                        deadline = spent;
                    else if (deadline != spent)
                        deadline = QDeadlineTimer(Patience::processMs);
                });
            QCOMPARE(peers.userOf(connection.accepted), std::optional<uint>(::getuid()));
        }
        QCOMPARE(read.value(0), first);

        const auto generous =
            PeerUsers::beforeReadingTable.scoped([](QByteArrayView, QDeadlineTimer& deadline) {
                deadline = QDeadlineTimer(Patience::processMs);
            });
        QCOMPARE(peers.whyUnknown(), std::nullopt);
    }

    // A table that cannot be read within its deadline tells nothing, rather than what part of it
    // said.
    void aTablePastItsDeadlineTellsNothing() {
        const auto refused =
            SocketDiagnostics::beforeAsking.scoped([](bool& refuse) { refuse = true; });
        const auto spent = PeerUsers::beforeReadingTable.scoped(
            [](QByteArrayView, QDeadlineTimer& deadline) { deadline = QDeadlineTimer(0); });
        Connection connection;
        QVERIFY(connection.open(AF_INET));
        PeerUsers peers;
        QCOMPARE(peers.userOf(connection.accepted), std::nullopt);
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
