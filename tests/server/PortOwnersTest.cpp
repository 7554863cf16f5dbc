#include "platform/linux/PortOwners.h"
#include "platform/linux/SocketDiagnostics.h"

#include "FakeLocalServer.h"
#include "ForeignListener.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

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

    void loopbackListenersOnly_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QList<quint64>>("inodes");
        QTest::newRow("127.0.0.1 and every IPv4 address")
            << tcpHeader + row("0100007F:0F07", "00000000:0000", "0A", "1") +
                   row("00000000:0F07", "00000000:0000", "0A", "2")
            << QList<quint64>{1, 2};
        QTest::newRow("another local address")
            << tcpHeader + row("0200007F:0F07", "00000000:0000", "0A", "3") << QList<quint64>{};
        QTest::newRow("every IPv6 address, and mapped 127.0.0.1")
            << tcpHeader +
                   row("00000000000000000000000000000000:0F07",
                       "00000000000000000000000000000000:0000", "0A", "4") +
                   row("0000000000000000FFFF00000100007F:0F07",
                       "00000000000000000000000000000000:0000", "0A", "5")
            << QList<quint64>{4, 5};
        QTest::newRow("the IPv6 loopback is another address")
            << tcpHeader + row("00000000000000000000000001000000:0F07",
                               "00000000000000000000000000000000:0000", "0A", "6")
            << QList<quint64>{};
    }
    void loopbackListenersOnly() {
        QFETCH(QByteArray, table);
        QFETCH(QList<quint64>, inodes);
        QCOMPARE(PortOwners::listeningInodes(table, 3847, QHostAddress(QHostAddress::LocalHost)),
                 QSet<quint64>(inodes.begin(), inodes.end()));
    }

    // An IPv6 socket on every address takes IPv4 connections unless the kernel reports it
    // IPv6-only; the tables print both kinds alike.
    void ipv6OnlySocketsTakeNoIpv4Connections() {
        const QByteArray table = tcpHeader +
                                 row("00000000000000000000000000000000:0F07",
                                     "00000000000000000000000000000000:0000", "0A", "7") +
                                 row("00000000000000000000000000000000:0F07",
                                     "00000000000000000000000000000000:0000", "0A", "8");
        const QHostAddress ipv4(QHostAddress::LocalHost);
        const QHostAddress ipv6(QHostAddress::LocalHostIPv6);
        QCOMPARE(PortOwners::listeningInodes(table, 3847, ipv4, {8}), QSet<quint64>{7});
        QCOMPARE(PortOwners::listeningInodes(table, 3847, ipv6, {8}), (QSet<quint64>{7, 8}));
    }

    // Real sockets of every kind, each alone on its port and held by a process apart: a
    // connection to 127.0.0.1 or to ::1 reaches it only when it really takes that connection.
    void socketsTakeTheConnectionsTheKernelGivesThem_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ipv6Only");
        QTest::addColumn<bool>("takesIpv4");
        QTest::addColumn<bool>("takesIpv6");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << false << true << false;
        QTest::newRow("every IPv4 address") << "0.0.0.0" << false << true << false;
        QTest::newRow("::1") << "::1" << false << false << true;
        QTest::newRow("every IPv6 address") << "::" << false << true << true;
        QTest::newRow("every IPv6 address, IPv6-only") << "::" << true << false << true;
        QTest::newRow("mapped 127.0.0.1") << "::ffff:127.0.0.1" << false << true << false;
    }
    void socketsTakeTheConnectionsTheKernelGivesThem() {
        QFETCH(QString, address);
        QFETCH(bool, ipv6Only);
        QFETCH(bool, takesIpv4);
        QFETCH(bool, takesIpv6);
        if (!ForeignListener::hasIpv6())
            QSKIP("no IPv6 loopback here");
        ForeignListener socket;
        QVERIFY(socket.start(QHostAddress(address), 0, ipv6Only));
        const quint16 port = socket.port();
        QVERIFY(PortOwners::isListening(port));
        const std::optional<QSet<quint64>> onlyIpv6 = PortOwners::ipv6OnlyListeners(port);
        QVERIFY(onlyIpv6.has_value());
        // The kernel reports an IPv6 socket IPv6-only exactly when it takes no IPv4 connection (a
        // socket on one IPv6 address is IPv6-only whatever it asked for).
        const bool isIpv6 = QHostAddress(address).protocol() == QAbstractSocket::IPv6Protocol;
        QCOMPARE(onlyIpv6->size(), isIpv6 && !takesIpv4 ? 1 : 0);
        QCOMPARE(PortOwners::ownsListener(socket.pid(), QHostAddress::LocalHost, port),
                 std::optional<bool>(takesIpv4));
        QCOMPARE(PortOwners::ownsLoopbackListener(socket.pid(), port),
                 std::optional<bool>(takesIpv4));
        QCOMPARE(PortOwners::ownsListener(socket.pid(), QHostAddress::LocalHostIPv6, port),
                 std::optional<bool>(takesIpv6));
    }

    // Another user's IPv6-only socket on every address can open beside our server's 127.0.0.1
    // socket at any time; it takes none of our connections, so the server stays ours. A socket
    // that would take them cannot open beside it.
    void anotherUsersIpv6OnlySocketLeavesOurServerOurs() {
        if (!ForeignListener::hasIpv6())
            QSKIP("no IPv6 loopback here");
        FakeLocalServer server;
        QVERIFY(server.start(FakeLocalServer::Role::stranger));
        ForeignListener ipv6Only;
        QVERIFY(ipv6Only.start(QHostAddress::AnyIPv6, server.port(), true));
        QCOMPARE(PortOwners::ownsLoopbackListener(server.pid(), server.port()),
                 std::optional<bool>(true));
        QCOMPARE(PortOwners::ownsListener(server.pid(), QHostAddress::LocalHostIPv6, server.port()),
                 std::optional<bool>(false));
        ForeignListener both;
        QVERIFY(!both.start(QHostAddress::AnyIPv6, server.port(), false));
        QCOMPARE(both.error(), EADDRINUSE);
        if (!ForeignListener::playsAnotherUser())
            QSKIP("playing another user needs root");
        QCOMPARE(PortOwners::userOwnsLoopbackListener(server.port()), std::optional<bool>(true));
    }

    // Every socket that takes 127.0.0.1 connections on the port must be held by the process or
    // by processes below it; a written /proc tree shows the rule.
    void everyLoopbackListenerBelongsToTheProcess_data() {
        QTest::addColumn<qint64>("secondParent");
        QTest::addColumn<bool>("owned");
        QTest::newRow("a stranger shares the port") << qint64(1) << false;
        QTest::newRow("the process's own child shares it") << qint64(100) << true;
    }
    void everyLoopbackListenerBelongsToTheProcess() {
        QFETCH(qint64, secondParent);
        QFETCH(bool, owned);
        QTemporaryDir proc;
        QDir root(proc.path());
        QVERIFY(root.mkpath("net"));
        QFile tcp(root.filePath("net/tcp"));
        QVERIFY(tcp.open(QIODevice::WriteOnly));
        tcp.write(tcpHeader + row("0100007F:0F07", "00000000:0000", "0A", "11") +
                  row("00000000:0F07", "00000000:0000", "0A", "22"));
        tcp.close();
        const auto addProcess = [&](qint64 pid, qint64 parent, const char* inode) {
            const QString dir = QString::number(pid);
            QVERIFY(root.mkpath(dir + "/fd"));
            QFile stat(root.filePath(dir + "/stat"));
            QVERIFY(stat.open(QIODevice::WriteOnly));
            stat.write(QByteArray::number(pid) + " (a (b) c) S " + QByteArray::number(parent) +
                       " 1 1 0\n");
            stat.close();
            QCOMPARE(::symlink(QByteArray("socket:[") + inode + "]",
                               QFile::encodeName(root.filePath(dir + "/fd/3")).constData()),
                     0);
        };
        addProcess(100, 1, "11");
        addProcess(200, secondParent, "22");
        QCOMPARE(PortOwners::ownsLoopbackListener(100, 3847, proc.path()),
                 std::optional<bool>(owned));
        QCOMPARE(PortOwners::ownsLoopbackListener(200, 3847, proc.path()),
                 std::optional<bool>(false));
    }

    // Without the kernel's socket diagnostics nothing tells whether an IPv6 socket on every
    // address takes IPv4 connections: another's such socket leaves it open whether a connection
    // to 127.0.0.1 reaches the process, unless another's socket surely takes it.
    void withoutDiagnosticsAnIpv6SocketLeavesItOpen_data() {
        QTest::addColumn<QByteArray>("tcp");
        QTest::addColumn<qint64>("ipv6Holder");
        QTest::addColumn<std::optional<bool>>("owned");
        const QByteArray ours = row("0100007F:0F07", "00000000:0000", "0A", "11");
        QTest::newRow("another's IPv6 socket") << ours << qint64(200) << std::optional<bool>();
        QTest::newRow("and another's IPv4 socket besides")
            << ours + row("00000000:0F07", "00000000:0000", "0A", "33") << qint64(200)
            << std::optional<bool>(false);
        QTest::newRow("the process's own IPv6 socket")
            << ours << qint64(100) << std::optional<bool>(true);
    }
    void withoutDiagnosticsAnIpv6SocketLeavesItOpen() {
        QFETCH(QByteArray, tcp);
        QFETCH(qint64, ipv6Holder);
        QFETCH(std::optional<bool>, owned);
        const auto noDiagnostics =
            SocketDiagnostics::beforeAsking.scoped([](bool& refuse) { refuse = true; });
        QTemporaryDir proc;
        QDir root(proc.path());
        QVERIFY(root.mkpath("net"));
        const auto write = [&](const QString& name, const QByteArray& text) {
            QFile file(root.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write("net/tcp", tcpHeader + tcp);
        write("net/tcp6", tcpHeader + row("00000000000000000000000000000000:0F07",
                                          "00000000000000000000000000000000:0000", "0A", "22"));
        const QList<std::pair<qint64, QList<QByteArray>>> processes{{100, {"11"}}, {200, {"33"}}};
        for (const auto& [pid, inodes] : processes) {
            const QString dir = QString::number(pid);
            QVERIFY(root.mkpath(dir + "/fd"));
            write(dir + "/stat", QByteArray::number(pid) + " (p) S 1 1 1 0\n");
            QList<QByteArray> held = inodes;
            if (pid == ipv6Holder)
                held.append("22");
            for (qsizetype fd = 0; fd < held.size(); ++fd)
                QCOMPARE(::symlink("socket:[" + held.at(fd) + "]",
                                   QFile::encodeName(
                                       root.filePath(dir + "/fd/" + QString::number(fd + 3)))
                                       .constData()),
                         0);
        }
        QCOMPARE(PortOwners::ownsLoopbackListener(100, 3847, proc.path()), owned);
    }

    void tellsWhichProgramAProcessRuns() {
        QTemporaryDir dir;
        const QString copy = dir.filePath("tovix-server");
        QVERIFY(QFile::copy(FakeLocalServer::programPath(), copy));
        FakeLocalServer listener;
        QVERIFY(listener.start());
        QVERIFY(PortOwners::runsExecutable(listener.pid(), FakeLocalServer::programPath()));
        QVERIFY(!PortOwners::runsExecutable(listener.pid(), copy));
        QVERIFY(!PortOwners::runsExecutable(listener.pid(), dir.filePath("missing")));
        QVERIFY(PortOwners::runsExecutable(::getpid(), QCoreApplication::applicationFilePath()));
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
        QVERIFY(client.process().waitForReadyRead(Patience::processMs));

        QCOMPARE(PortOwners::listeningProcesses(listener.port()), QList<qint64>{listener.pid()});

        // The listener owns what answers on 127.0.0.1, and so does this process, which started
        // it; the connected process does not.
        QCOMPARE(PortOwners::ownsLoopbackListener(listener.pid(), listener.port()),
                 std::optional<bool>(true));
        QCOMPARE(PortOwners::ownsLoopbackListener(::getpid(), listener.port()),
                 std::optional<bool>(true));
        QCOMPARE(PortOwners::ownsLoopbackListener(client.pid(), listener.port()),
                 std::optional<bool>(false));
        // Nor does it own a port that another process listens on.
        QCOMPARE(PortOwners::ownsLoopbackListener(listener.pid(), own.serverPort()),
                 std::optional<bool>(false));
    }

    // A server started by hand is taken only from our own user: a listener of another user on the
    // port, even beside one of ours, makes the port someone else's.
    void onlyOurUsersListenersCount() {
        QTcpServer own;
        QVERIFY(own.listen(QHostAddress::LocalHost));
        QCOMPARE(PortOwners::userOwnsLoopbackListener(own.serverPort()), std::optional<bool>(true));
        FakeLocalServer child;
        QVERIFY(child.start(FakeLocalServer::Role::stranger));
        QCOMPARE(PortOwners::userOwnsLoopbackListener(child.port()), std::optional<bool>(true));
        own.close();
        QCOMPARE(PortOwners::userOwnsLoopbackListener(own.serverPort()),
                 std::optional<bool>(false));

        if (::getuid() != 0)
            QSKIP("playing another user needs root");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty())
            QSKIP("setpriv is not installed");
        // The same program under the "nobody" account.
        FakeLocalServer other;
        other.process().setProgram(setpriv);
        other.process().setArguments(QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                                 FakeLocalServer::programPath()} +
                                     other.process().arguments());
        QVERIFY(other.start(FakeLocalServer::Role::stranger));
        QCOMPARE(PortOwners::userOwnsLoopbackListener(other.port()), std::optional<bool>(false));
        QVERIFY(PortOwners::isListening(other.port()));
    }
};

QTEST_GUILESS_MAIN(PortOwnersTest)
#include "PortOwnersTest.moc"
