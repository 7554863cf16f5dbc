#include "server/WebSocketManager.h"

#include "models/SettingsStore.h"
#include "models/SharedSettings.h"
#include "server/ServerReadiness.h"

#include "FakeLocalServer.h"
#include "ForeignListener.h"
#include "ModelDriver.h"
#include "ObservedChecks.h"
#include "StdoutCapture.h"
#include "support/LoopWatch.h"
#include "support/Patience.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>

#include <limits>
#include <memory>

namespace {
QByteArray frame(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject conversation(const QString& id) {
    return QJsonObject{{"id", id}, {"title", "T " + id}, {"created_at", 1}, {"updated_at", 2}};
}

QJsonObject mcpServer(const QString& id) {
    return QJsonObject{{"id", id},        {"name", "Server " + id}, {"transport", "stdio"},
                       {"enabled", true}, {"created_at", 1},        {"updated_at", 1}};
}

QJsonObject integration(const QString& id) {
    return QJsonObject{{"id", id},
                       {"name", id},
                       {"description", "d"},
                       {"icon", "https://example.invalid/" + id + ".png"},
                       {"connected", false}};
}

QStringList ids(const QList<ComposioIntegration>& integrations) {
    QStringList result;
    for (const ComposioIntegration& integration : integrations)
        result.append(integration.id);
    return result;
}
} // namespace

class WebSocketManagerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    std::unique_ptr<FakeLocalServer> m_server;
    bool m_accountReady = true;
    int m_accountChecks = 0;
    std::optional<QString> m_userId = QStringLiteral("0E9F1C2A-3B4D-4E5F-8A6B-7C8D9E0F1A2B");
    QList<QUrl> m_opened;

    WebSocketManager::Options options(int retryMs = 100) {
        WebSocketManager::Options options;
        options.retryIntervalMs = retryMs;
        options.pingIntervalMs = 60000;
        options.accountWaitMs = 5000;
        options.accountPollMs = 10;
        options.isAccountReady = [this] {
            ++m_accountChecks;
            return m_accountReady;
        };
        options.currentUserId = [this] { return m_userId; };
        options.openUrl = [this](const QUrl& url) { m_opened.append(url); };
        return options;
    }

    bool startServer(QStringList arguments = {}) {
        m_server = std::make_unique<FakeLocalServer>(arguments);
        if (!m_server->start())
            return false;
        ServerReadiness::shared().setServerPort(m_server->port());
        return true;
    }

    // Connects and waits until the frames sent on connection have arrived.
    bool connectTo(WebSocketManager& manager) {
        manager.connect();
        if (!QTest::qWaitFor([&] { return manager.isConnected(); }, Patience::processMs))
            return false;
        return QTest::qWaitFor(
            [&] { return m_server->types().contains("update_browser_settings"); },
            Patience::processMs);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_settingsDir.isValid());
        SettingsStore::useFile(m_settingsDir.filePath("settings.ini"));
    }
    void init() {
        m_accountReady = true;
        m_userId = QStringLiteral("0E9F1C2A-3B4D-4E5F-8A6B-7C8D9E0F1A2B");
        m_opened.clear();
        // Load slows the ownership check, which no test here times but the one that holds it.
        ServerReadiness::shared().setCheckDeadline(Patience::processMs);
        QVERIFY(startServer());
    }
    void cleanup() {
        ServerReadiness::shared().setCheckObserver({});
        ServerReadiness::shared().setCheckDeadline(ServerReadiness::defaultCheckDeadlineMs);
        m_server.reset();
        for (const char* key : {"browser_cdp_url", "browser_use_daily_driver",
                                "browser_user_data_dir", "browser_headless"})
            SettingsStore::shared().remove(QString::fromLatin1(key));
    }

    void addressUsesTheLaunchersPort() {
        ServerReadiness::shared().setServerPort(3847);
        QCOMPARE(WebSocketManager::serverWebSocketURL(), QUrl("ws://127.0.0.1:3847"));
    }

    // Another program listening on the IPv6 loopback with the server's port never gets the
    // connection: only the address the launcher probed is dialled.
    void dialsOnlyTheProbedAddress() {
        QTcpServer decoy;
        if (!decoy.listen(QHostAddress::LocalHostIPv6, m_server->port()))
            QSKIP("no IPv6 loopback here");
        int decoyConnections = 0;
        QObject::connect(&decoy, &QTcpServer::newConnection, &decoy, [&] {
            while (QTcpSocket* socket = decoy.nextPendingConnection()) {
                ++decoyConnections;
                socket->setParent(&decoy);
            }
        });
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        QCOMPARE(decoyConnections, 0);
    }

    void connectionIsVerifiedAndAsksForItsLists() {
        WebSocketManager manager(options());
        manager.connect();
        manager.connect(); // a second call while connecting does nothing
        QTRY_VERIFY(manager.isConnected());
        QVERIFY(!manager.lastError());
        QTRY_COMPARE(m_server->types(),
                     (QStringList{"ping", "list_quick_actions", "list_mcp_servers",
                                  "list_conversations", "update_browser_settings"}));
        const QJsonObject list = m_server->objects("list_conversations").first();
        QCOMPARE(list, (QJsonObject{{"type", "list_conversations"}, {"limit", 50}, {"offset", 0}}));
        manager.connect(); // and so does one while connected
        QVERIFY(allWritten(manager));
        QCOMPARE(m_server->objects("ping").size(), 1);
    }

    void browserSettingsPushedOnConnection_data() {
        QTest::addColumn<QString>("cdpUrl");
        QTest::addColumn<bool>("dailyDriver");
        QTest::addColumn<QString>("userDataDir");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject base{{"type", "update_browser_settings"},
                               {"headless", false},
                               {"viewportWidth", 1280},
                               {"viewportHeight", 720}};
        QJsonObject withCdp = base;
        withCdp.insert("cdpUrl", "http://127.0.0.1:9222");
        QJsonObject withDir = base;
        withDir.insert("userDataDir", " /home/u/profile");
        QTest::newRow("defaults") << QString() << false << QString() << base;
        QTest::newRow("address trimmed") << "  http://127.0.0.1:9222 \n"
                                         << false << QString() << withCdp;
        QTest::newRow("address of spaces is not sent") << "   " << false << QString() << base;
        QTest::newRow("folder only with the daily driver")
            << QString() << false << "/home/u/profile" << base;
        QTest::newRow("folder sent untrimmed")
            << QString() << true << " /home/u/profile" << withDir;
        QTest::newRow("empty folder not sent") << QString() << true << QString() << base;
    }
    void browserSettingsPushedOnConnection() {
        QFETCH(QString, cdpUrl);
        QFETCH(bool, dailyDriver);
        QFETCH(QString, userDataDir);
        QFETCH(QJsonObject, expected);
        browserCdpUrlSetting = cdpUrl;
        browserUseDailyDriverSetting = dailyDriver;
        browserUserDataDirSetting = userDataDir;

        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        QCOMPARE(m_server->objects("update_browser_settings").first(), expected);
    }

    void streamsAChatFromFirstChunkToDone() {
        m_server->setScript(QJsonObject{
            {"replies",
             QJsonObject{
                 {"chat", QJsonArray{
                              QJsonObject{{"send", QJsonObject{{"type", "chunk"},
                                                               {"text", "Hel"},
                                                               {"isFirst", true},
                                                               {"timeToFirstChunkMs", 850}}}},
                              QJsonObject{{"delayMs", 20}},
                              QJsonObject{{"send", QJsonObject{{"type", "chunk"}, {"text", "lo"}}}},
                              QJsonObject{{"send", QJsonObject{{"type", "done"},
                                                               {"conversationId", "c9"},
                                                               {"messageId", "m2"},
                                                               {"userMessageId", "m1"},
                                                               {"tokenCount", 12},
                                                               {"durationMs", 300}}}},
                          }}}}});
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));

        QStringList chunks;
        QList<qint64> firstChunks;
        QStringList completed;
        QStringList listened;
        std::optional<ChatRequest> sent;
        manager.onChunk = [&](const QString& text) { chunks.append(text); };
        manager.onFirstChunk = [&](qint64 ms) { firstChunks.append(ms); };
        manager.onChatSent = [&](const ChatRequest& request, quint64) { sent = request; };
        manager.onComplete = [&](const QString& id, const std::optional<QString>& messageId,
                                 const std::optional<QString>& userMessageId,
                                 std::optional<qint64> tokens, std::optional<qint64> duration) {
            // Published state is already final when the slot runs.
            QVERIFY(!manager.isStreaming());
            completed << id << messageId.value_or("-") << userMessageId.value_or("-")
                      << QString::number(tokens.value_or(-1))
                      << QString::number(duration.value_or(-1));
        };
        manager.completionListeners.add([&](const QString& id, const std::optional<QString>&,
                                            const std::optional<QString>&, std::optional<qint64>,
                                            std::optional<qint64>) { listened.append(id); });

        manager.beginChatRequest("User Context:\nabc", {}, std::nullopt, QStringList{},
                                 "User Message:\nExplain", false, std::nullopt, true);
        QVERIFY(manager.isStreaming());
        QCOMPARE(manager.currentResponse(), QString());

        QTRY_COMPARE(completed.size(), 5);
        QCOMPARE(chunks, (QStringList{"Hel", "lo"}));
        QCOMPARE(firstChunks, QList<qint64>{850});
        QCOMPARE(manager.currentResponse(), QStringLiteral("Hello"));
        QVERIFY(!manager.isStreaming());
        QCOMPARE(manager.currentConversationId(), std::optional<QString>("c9"));
        QCOMPARE(completed, (QStringList{"c9", "m2", "m1", "12", "300"}));
        QCOMPARE(listened, QStringList{"c9"});

        QVERIFY(sent);
        const QJsonObject chat = m_server->objects("chat").first();
        QCOMPARE(chat, (QJsonObject{{"type", "chat"},
                                    {"text", "User Context:\nabc"},
                                    {"integrations", QJsonArray{}},
                                    {"systemPrompt", "User Message:\nExplain"},
                                    {"userId", *m_userId},
                                    {"zeroDataRetention", true}}));
    }

    void chatWhileDisconnectedReportsAndSendsNothing() {
        WebSocketManager manager(options());
        manager.setCurrentResponse("kept");
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        manager.beginChatRequest("hello");
        QCOMPARE(manager.lastError(), std::optional<QString>("Not connected to server"));
        QCOMPARE(errors, QStringList{"Not connected to server"});
        QCOMPARE(manager.currentResponse(), QStringLiteral("kept"));
        QVERIFY(!manager.isStreaming());
    }

    void chatWaitsForTheAccount() {
        m_accountReady = false;
        m_userId.reset();
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("first", {{"/tmp/a.png", "image/png"}}, "c1", std::nullopt,
                                 std::nullopt, true);
        // Checked again after a poll, and still waiting.
        const int checks = m_accountChecks;
        QVERIFY(QTest::qWaitFor(
            [&] { return m_accountChecks >= checks + 2 || manager.chatRequests().inFlight(); },
            Patience::eventMs));
        QVERIFY(manager.chatRequests().waiting() == 1 && !manager.chatRequests().inFlight());
        QVERIFY(m_server->objects("chat").isEmpty());

        // The account is restored with a signed-in user: the request goes out with the id.
        m_userId = QStringLiteral("0E9F1C2A-3B4D-4E5F-8A6B-7C8D9E0F1A2B");
        m_accountReady = true;
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        const QJsonObject chat = m_server->objects("chat").first();
        QCOMPARE(chat.value("userId").toString(), *m_userId);
        QCOMPARE(chat.value("conversationId").toString(), QStringLiteral("c1"));
        QCOMPARE(chat.value("fastMode"), QJsonValue(true));
        QCOMPARE(chat.value("files").toArray().first().toObject().value("path").toString(),
                 QStringLiteral("/tmp/a.png"));
        QCOMPARE(chat.value("zeroDataRetention"), QJsonValue(false));
    }

    void chatGoesWithoutUserWhenTheAccountNeverGetsReady() {
        m_accountReady = false;
        m_userId.reset();
        WebSocketManager::Options opts = options();
        opts.accountWaitMs = 150;
        WebSocketManager manager(opts);
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("hello");
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        QVERIFY(!m_server->objects("chat").first().contains("userId"));
    }

    void reconnectsAfterTheServerIsKilled() {
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("hello");
        QVERIFY(manager.isStreaming());
        // The server dies while the answer runs, not before the request has gone out.
        QTRY_VERIFY(m_server->types().contains("chat"));
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        int listenerErrors = 0;
        manager.errorListeners.add([&](const QString&) { ++listenerErrors; });
        const quint16 port = m_server->port();

        m_server->kill();
        QTRY_VERIFY(!manager.isConnected());
        QVERIFY(!manager.isStreaming());
        QVERIFY(manager.lastError());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(listenerErrors, 0);

        // Attempts go on every interval while nobody listens.
        QTRY_VERIFY(errors.size() >= 3);
        QVERIFY(!manager.isConnected());

        // Another program that takes the port is never dialled: not by the retries, not by a
        // call to connect() such as the chat window's.
        FakeLocalServer stranger({"--port", QString::number(port)});
        QVERIFY(stranger.start(FakeLocalServer::Role::stranger));
        qsizetype attempts = errors.size();
        QTRY_VERIFY(errors.size() >= attempts + 3);
        manager.connect();
        attempts = errors.size();
        QTRY_VERIFY(errors.size() > attempts);
        QCOMPARE(errors.last(), QStringLiteral("The local server is not running"));
        QVERIFY(!manager.isConnected());
        QCOMPARE(stranger.connections(), 0);

        // Once our own server holds the port again (a new launch), the next attempt succeeds.
        stranger.kill();
        QVERIFY(startServer({"--port", QString::number(port)}));
        QTRY_VERIFY(manager.isConnected());
        QTRY_COMPARE(m_server->types(),
                     (QStringList{"ping", "list_quick_actions", "list_mcp_servers",
                                  "list_conversations", "update_browser_settings"}));
        QVERIFY(!manager.lastError());
    }

    // A server of ours that takes the connection and never completes the handshake: the attempt
    // ends at its deadline and the next one follows, instead of "connecting" for ever.
    void handshakeThatNeverCompletesIsRetried() {
        QVERIFY(startServer({"--mode", "stall"}));
        WebSocketManager::Options opts = options(20);
        opts.handshakeTimeoutMs = 100;
        WebSocketManager manager(opts);
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        StdoutCapture log;

        manager.connect();
        QTRY_VERIFY(errors.size() >= 2);
        QCOMPARE(errors.first(), QStringLiteral("The local server did not answer in time"));
        QVERIFY(
            log.text().contains("❌ Connection failed: The local server did not answer in time"));
        QVERIFY(!manager.isConnected());
        QTRY_VERIFY(m_server->connections() >= 2);

        // Our server answers again: the retries connect.
        QVERIFY(startServer({"--port", QString::number(m_server->port())}));
        QTRY_VERIFY(manager.isConnected());
    }

    // The port can change hands while a connection is being opened: the first frame waits for
    // the check, and a connection that no longer reaches our server is dropped unheard.
    void connectionThatNoLongerReachesOurServerSendsNothing() {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        QTcpSocket* accepted = nullptr;
        QByteArray received;
        QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
            accepted = peer.nextPendingConnection();
            QObject::connect(accepted, &QTcpSocket::readyRead, &peer,
                             [&] { received += accepted->readAll(); });
        });
        // A server started by hand in this very process is ours while development takes it.
        ServerReadiness::shared().setServerPort(peer.serverPort());
        ServerReadiness::shared().acceptServersOfThisUser();
        WebSocketManager manager(options(60000));
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };

        manager.connect();
        QTRY_VERIFY(received.contains("\r\n\r\n"));
        // Our server is gone before the handshake completes.
        ServerReadiness::shared().clearServerReady();
        QByteArray key;
        for (const QByteArray& line : received.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        QVERIFY(!key.isEmpty());
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        const qsizetype handshake = received.size();
        accepted->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                        accept + "\r\n\r\n");

        QTRY_VERIFY(!errors.isEmpty() || manager.isConnected());
        QCOMPARE(errors, QStringList{"The local server is not running"});
        QVERIFY(!manager.isConnected());
        QTRY_COMPARE(accepted->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(received.size(), handshake);
    }

    // Frames go out only while the port is our server's; once it is not, a send is refused and
    // reported, and nothing reaches the socket.
    void sendsOnlyWhileOurServerHoldsThePort() {
        WebSocketManager manager(options(60000));
        QVERIFY(connectTo(manager));
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        ServerReadiness::shared().clearServerReady();

        manager.send(ListMemoriesRequest{.limit = 100, .offset = 0},
                     ListMemoriesRequest::messageType);
        QTRY_COMPARE(errors, QStringList{"The local server is not running"});
        QCOMPARE(manager.lastError(), std::optional<QString>("The local server is not running"));
        QVERIFY(m_server->objects("list_memories").isEmpty());
    }

    void serverClosingTheConnectionIsALoss() {
        m_server->setScript(QJsonObject{
            {"replies",
             QJsonObject{{"get_conversation", QJsonArray{QJsonObject{{"close", 1000}}}}}}});
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        QSignalSpy connection(&manager, &WebSocketManager::isConnectedChanged);
        manager.send(GetConversationRequest{.conversationId = "c1"},
                     GetConversationRequest::messageType);
        QTRY_VERIFY(connection.size() >= 2); // lost, then back
        QTRY_VERIFY(manager.isConnected());
    }

    void pingsWhileConnected() {
        WebSocketManager::Options opts = options();
        opts.pingIntervalMs = 30;
        WebSocketManager manager(opts);
        QVERIFY(connectTo(manager));
        QTRY_VERIFY(m_server->objects("ping").size() >= 4);
    }

    // A server that hangs after the handshake (stopped while a chat request waits) does not hold
    // the chat for ever: the first ping it leaves unanswered ends the connection as lost, with its
    // error, and the retries connect again once the server goes on.
    void serverThatStopsAnsweringIsLost() {
        m_server->setScript(QJsonObject{{"replies", QJsonObject{{"chat", QJsonArray()}}}});
        WebSocketManager::Options opts = options(50);
        opts.pingIntervalMs = 100;
        opts.pongDeadlineMs = 2000;
        opts.handshakeTimeoutMs = 1000;
        WebSocketManager manager(opts);
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("hello");
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        // A server that answers keeps the connection through its pings.
        QTRY_VERIFY(m_server->objects("ping").size() >= 4);
        QVERIFY(manager.isConnected());
        QVERIFY(manager.isStreaming());
        QCOMPARE(errors, QStringList());

        m_server->pause();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isStreaming(), Patience::processMs);
        QVERIFY(!manager.isConnected());
        QCOMPARE(errors.value(0), QStringLiteral("The local server stopped answering"));
        QCOMPARE(manager.lastError().value_or(QString()), errors.last());

        m_server->resume();
        QTRY_VERIFY_WITH_TIMEOUT(manager.isConnected(), Patience::processMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->objects("list_quick_actions").size() >= 2,
                                 Patience::processMs);
    }

    // A keep-alive ping that cannot be written (our server has stopped) ends the connection at
    // once with its real cause, not a pong deadline later as a silent server.
    void refusedPingEndsTheConnectionAtOnce() {
        WebSocketManager::Options opts = options(60000);
        opts.pingIntervalMs = 50;
        opts.pongDeadlineMs = 120000;
        WebSocketManager manager(opts);
        QVERIFY(connectTo(manager));
        QTRY_VERIFY(m_server->objects("ping").size() >= 2);
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        StdoutCapture log;
        ServerReadiness::shared().clearServerReady();
        const qsizetype pings = m_server->objects("ping").size();

        QTRY_COMPARE(errors, QStringList{"The local server is not running"});
        QVERIFY(!manager.isConnected());
        QCOMPARE(manager.lastError(), std::optional<QString>("The local server is not running"));
        QVERIFY(log.text().contains("❌ Receive error: The local server is not running"));
        QVERIFY(m_server->objects("ping").size() <= pings + 1);
    }

    // A list request that the socket refuses (the server no longer holds the port) fails at once
    // with its real cause, also while another of its kind waits; no ping goes before it.
    void refusedListRequestFailsWithItsCause() {
        m_server->setScript(QJsonObject{{"replies", QJsonObject{{"list_memories", QJsonArray()}}}});
        WebSocketManager manager(options(60000));
        QVERIFY(connectTo(manager));
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        QVERIFY(manager.listMemories(100, 0) != 0);
        QTRY_COMPARE(m_server->objects("list_memories").size(), 1);
        const qsizetype pings = m_server->objects("ping").size();
        ServerReadiness::shared().clearServerReady();

        QString failure;
        QCOMPARE(manager.listMemories(100, 0, &failure), quint64(0));
        QCOMPARE(failure, QStringLiteral("The local server is not running"));
        QTRY_COMPARE(errors.value(0), QStringLiteral("The local server is not running"));
        QCOMPARE(m_server->objects("ping").size(), pings);
        QCOMPARE(m_server->objects("list_memories").size(), 1);
    }

    // The pong deadline measures the server, not this thread: a thread held up past the deadline
    // right after a ping, while the server answered at once, finds the pong waiting and keeps the
    // connection.
    void stalledInterfaceThreadIsNoSilentServer() {
        WebSocketManager::Options opts = options(60000);
        opts.pongDeadlineMs = 200;
        WebSocketManager manager(opts);
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        // The verification ping has just been written when the connection is announced: the
        // thread is held there well past the deadline, while the server's pong comes in.
        QObject::connect(&manager, &WebSocketManager::isConnectedChanged, &manager,
                         [&](bool connected) {
                             if (!connected)
                                 return;
                             QElapsedTimer held;
                             held.start();
                             while (held.elapsed() < 5 * opts.pongDeadlineMs)
                                 QThread::msleep(10);
                         });
        manager.connect();
        QTRY_VERIFY(m_server->types().contains("update_browser_settings"));
        // The lists go out only after the hold, so by now the deadline has long had its turn.
        QVERIFY(manager.isConnected());
        QCOMPARE(errors, QStringList());
    }

    // Another user's flood of IPv6-only sockets on the server's port (they take none of its
    // connections) costs the frames nothing: the ownership check runs when a connection is made,
    // off the interface thread, and never per frame. The interface thread's longest gap is
    // reported; how fast the check is goes into the benchmark.
    void floodOfForeignSocketsCostsNoFrameACheck() {
        if (!ForeignListener::hasIpv6())
            QSKIP("no IPv6 loopback here");
        ForeignListener flood;
        QVERIFY2(flood.start(QHostAddress::AnyIPv6, m_server->port(), true, 20000),
                 qPrintable(QString::fromLocal8Bit(std::strerror(flood.error()))));
        qInfo() << flood.sockets() << "IPv6-only sockets of"
                << (ForeignListener::playsAnotherUser() ? "another user" : "this user")
                << "on the server's port";
        const ObservedChecks checks;
        WebSocketManager manager(options(60000));
        LoopWatch heartbeat;
        QVERIFY(connectTo(manager));
        const int checksToConnect = checks.all();
        constexpr int frames = 300;
        for (int i = 0; i < frames; ++i)
            manager.send(ListMemoriesRequest{.limit = i, .offset = 0},
                         ListMemoriesRequest::messageType);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->objects("list_memories").size(), frames, 60000);
        qInfo() << "the interface thread's longest gap:" << heartbeat.longestGap() << "ms over"
                << heartbeat.elapsed() << "ms";
        QVERIFY(manager.isConnected());
        QCOMPARE(checks.onThisThread(), 0);
        // Before dialling and before the first frame; none for the frames.
        QCOMPARE(checksToConnect, 2);
        QCOMPARE(checks.all(), checksToConnect);
    }

    // A check that cannot answer in time is a failed attempt that says it could not check,
    // retried like any other, never a wait: the thread goes on meanwhile, and once the checks
    // answer again the connection comes.
    void checkThatCannotAnswerInTimeIsARetry() {
        ServerReadiness::shared().setCheckDeadline(100);
        QSemaphore held;
        ServerReadiness::shared().setCheckObserver([&held] { held.tryAcquire(1, 60000); });
        auto release = qScopeGuard([&held] { held.release(1000); });
        WebSocketManager manager(options(50));
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        LoopWatch heartbeat;
        manager.connect();
        QTRY_VERIFY(errors.size() >= 3);
        for (const QString& error : std::as_const(errors))
            QCOMPARE(error, ServerReadiness::couldNotCheckDescription(m_server->port()));
        QVERIFY(!manager.isConnected());
        QVERIFY(heartbeat.ticks() > 0);
        QCOMPARE(m_server->connections(), 0); // nothing was dialled

        ServerReadiness::shared().setCheckDeadline(Patience::processMs);
        release.dismiss();
        held.release(1000);
        QTRY_VERIFY(manager.isConnected());
    }

    void disconnectClosesForGood() {
        WebSocketManager manager(options(20));
        QVERIFY(connectTo(manager));
        manager.disconnect();
        QVERIFY(!manager.isConnected());
        QTest::qWait(200);
        QVERIFY(!manager.isConnected());
        QCOMPARE(m_server->objects("ping").size(), 1);
        // With no socket left, a send only logs.
        manager.send(ClearMemoriesRequest{}, ClearMemoriesRequest::messageType);
        QVERIFY(nextTurn());
        QVERIFY(m_server->objects("clear_memories").isEmpty());
    }

    void survivesMalformedFrames() {
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("hello");
        StdoutCapture log;
        m_server->push(QJsonArray{
            QJsonObject{{"raw", "definitely not json"}},
            QJsonObject{{"raw", R"({"type":"chunk","isFirst":"yes"})"}},
            QJsonObject{{"raw", R"({"type":"teleport"})"}},
            QJsonObject{{"raw", "[]"}},
            QJsonObject{{"raw", "{\"type\":\"chunk\",\"text\":\"" + QString(4 * 1024 * 1024, 'x') +
                                    "\",\"isFirst\":5}"}},
            QJsonObject{{"binary", R"({"type":"chunk","text":"ok"})"}},
        });
        // Megabytes go through the test, the server and the connection before the last frame:
        // on a busy machine that can take seconds.
        QTRY_COMPARE_WITH_TIMEOUT(manager.currentResponse(), QStringLiteral("ok"), 60000);
        QVERIFY(manager.isConnected());
        QCOMPARE(log.text().count("⚠️ Received unknown message type"), 5);
    }

    void oversizedMessageEndsTheConnectionNotTheProcess() {
        WebSocketManager::Options opts = options();
        opts.maxIncomingMessageBytes = 4096;
        WebSocketManager manager(opts);
        QVERIFY(connectTo(manager));
        QSignalSpy connection(&manager, &WebSocketManager::isConnectedChanged);
        m_server->send(QJsonObject{{"type", "chunk"}, {"text", QString(8192, 'x')}});
        QTRY_VERIFY(connection.size() >= 2); // lost, then back
        QTRY_VERIFY(manager.isConnected());
        QCOMPARE(manager.currentResponse(), QString());
    }

    void sendLogLineCarriesNoSecret() {
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        StdoutCapture log;
        manager.send(
            UpdateAPIKeysRequest{.keys = {{"OPENAI_API_KEY", "sk-very-secret"}}, .enabled = true},
            UpdateAPIKeysRequest::messageType);
        manager.send(
            AddMCPServerRequest{.name = "n",
                                .transport = "http",
                                .command = std::nullopt,
                                .args = std::nullopt,
                                .url = "https://mcp.example.invalid",
                                .headers = QMap<QString, QString>{{"Authorization", "Bearer hush"}},
                                .env = std::nullopt,
                                .enabled = std::nullopt},
            AddMCPServerRequest::messageType);
        manager.beginChatRequest("my private question");
        // A detected browser's address holds the secret of its DevTools.
        browserCdpUrlSetting =
            QStringLiteral("ws://127.0.0.1:1/devtools/browser/5ec2e7f00d5ec2e7f00d5ec2e7f00d99");
        manager.syncBrowserSettings();
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        QTRY_VERIFY(m_server->objects("update_browser_settings").size() >= 2);
        const QString text = log.text();
        QVERIFY(text.contains("📤 Sending update_browser_settings"));
        QVERIFY(!text.contains("5ec2e7f00d"));
        QVERIFY(text.contains("📤 Sending update_api_keys"));
        QVERIFY(text.contains("📤 Sending add_mcp_server"));
        QVERIFY(text.contains("📤 Sending chat"));
        QVERIFY(!text.contains("sk-very-secret"));
        QVERIFY(!text.contains("hush"));
        QVERIFY(!text.contains("private question"));
        // The frames themselves are whole.
        QCOMPARE(m_server->objects("update_api_keys")
                     .first()
                     .value("keys")
                     .toObject()
                     .value("OPENAI_API_KEY")
                     .toString(),
                 QStringLiteral("sk-very-secret"));
    }

    void logLinesCarryNoPrivateTextAndNoOutsideControls() {
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        // The activity of an answer on its way.
        manager.beginChatRequest(QStringLiteral("question"));
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        StdoutCapture log;
        manager.listComposioIntegrations(10, 0, QStringLiteral("my bank statements"));
        QTRY_COMPARE(m_server->objects("list_composio_integrations").size(), 1);
        manager.handleMessage(
            frame({{"type", "command_approval_request"},
                   {"id", "r"},
                   {"command", "curl -H \"Authorization: Bearer tok123\" x.invalid"},
                   {"description", "d"},
                   {"riskLevel", "high\n✅ WebSocket connected!"}}));
        manager.handleMessage(frame({{"type", "activity"},
                                     {"activityStatus", "Reading\r\n🛑 Server stopped"},
                                     {"toolName", "t\x1b[2Jx"}}));
        const QString text = log.text();
        QVERIFY(!text.contains("bank statements"));
        QVERIFY(text.contains("📤 Sending list_composio_integrations ("));
        QVERIFY(!text.contains("tok123"));
        QVERIFY2(text.contains("⚠️ Command approval request: (48 characters) (risk: high ✅ "
                               "WebSocket connected!)\n"),
                 qPrintable(text));
        QVERIFY(!text.split('\n').contains("✅ WebSocket connected!"));
        QVERIFY(text.contains("📊 Activity: Reading 🛑 Server stopped (t [2Jx)\n"));
        QVERIFY(!text.contains(QChar(0x1B)));
    }

    void sendLogLineIsCutAtTheHundredthCharacter() {
        WebSocketManager manager(options());
        StdoutCapture log;
        // A family emoji is one character made of several code points.
        const QString family = QStringLiteral("👨‍👩‍👧");
        const QString prefix = QStringLiteral("{\"conversationId\":\"");
        const QString id = QString(100 - prefix.size() - 1, 'a') + family + "tail";
        manager.send(GetConversationRequest{.conversationId = id},
                     GetConversationRequest::messageType);
        const QString text = log.text();
        // Keys come out sorted, so the id's 80 letters follow the 19-character prefix and the
        // emoji is the 100th character, kept whole.
        QVERIFY2(text.contains(QStringLiteral("📤 Sending get_conversation: ") + prefix +
                               QString(80, 'a') + family + "...\n"),
                 qPrintable(text));
        QVERIFY(!text.contains("tail"));
        // A short request is logged whole, still followed by "...".
        manager.send(ClearMemoriesRequest{}, ClearMemoriesRequest::messageType);
        QVERIFY(log.text().contains("📤 Sending clear_memories: {\"type\":\"clear_memories\"}..."));
    }

    void encodingFailureIsReported_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("streamingAfter");
        QTest::newRow("chat ends the stream") << "chat" << false;
        QTest::newRow("other types keep it") << "update_ai_settings" << true;
    }
    void encodingFailureIsReported() {
        QFETCH(QString, type);
        QFETCH(bool, streamingAfter);
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("hello");
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        QVERIFY(manager.isStreaming());
        int errorCalls = 0;
        manager.onError = [&](const QString&) { ++errorCalls; };

        manager.sendObject(
            QJsonObject{{"type", type}, {"temperature", std::numeric_limits<double>::infinity()}},
            type);

        QCOMPARE(manager.lastError(),
                 std::optional<QString>("Failed to encode " + type + " request"));
        QCOMPARE(manager.isStreaming(), streamingAfter);
        QCOMPARE(errorCalls, 0);
        QVERIFY(allWritten(manager));
        QCOMPARE(m_server->objects(type).size(), type == "chat" ? 1 : 0);
    }

    void refusedFrameIsReported() {
        WebSocketManager manager(options(60000));
        QVERIFY(connectTo(manager));
        m_server->kill();
        QTRY_VERIFY(!manager.isConnected());
        QStringList errors;
        manager.onError = [&](const QString& error) { errors.append(error); };
        manager.send(ListMemoriesRequest{.limit = 100, .offset = 0},
                     ListMemoriesRequest::messageType);
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(manager.lastError(), std::optional<QString>(errors.first()));
    }

    void stopStreamingSendsTheStopFrame() {
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        manager.stopStreaming(); // nothing streams: nothing sent
        manager.beginChatRequest("hello");
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        manager.handleMessage(R"({"type":"chunk","text":"partial"})");
        manager.stopStreaming();
        QVERIFY(!manager.isStreaming());
        QCOMPARE(manager.currentResponse(), QString());
        QTRY_COMPARE(m_server->objects("stop_stream").size(), 1);
        QCOMPARE(m_server->objects("stop_stream").first(), (QJsonObject{{"type", "stop_stream"}}));
    }

    // A chat request keeps its files until it has ended: its "done", the quiet time after its
    // stop, or the connection's end. An error or missing credits end the answer for the user, not
    // the request (its answer may go on); the next question then stops it. The next request goes
    // out only once the one before has ended, and its end lets go of nothing of the earlier one.
    void chatRequestsHoldTheirFilesUntilTheyHaveEnded_data() {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QJsonArray>("end");
        QTest::addColumn<bool>("ended");
        const QJsonObject done{{"type", "done"}, {"conversationId", "c1"}};
        const QJsonObject error{{"type", "error"}, {"error", "The model failed"}};
        const QJsonObject credits{{"type", "credits_exhausted"}, {"message", "No credits left."}};
        QTest::newRow("done") << false << QJsonArray{done} << true;
        QTest::newRow("error, no done") << false << QJsonArray{error} << false;
        QTest::newRow("error, then done") << false << QJsonArray{error, done} << true;
        QTest::newRow("credits, no done") << false << QJsonArray{credits} << false;
        QTest::newRow("credits, then done") << false << QJsonArray{credits, done} << true;
        QTest::newRow("stop, no done") << true << QJsonArray{} << false;
        QTest::newRow("stop, then done") << true << QJsonArray{done} << true;
    }
    void chatRequestsHoldTheirFilesUntilTheyHaveEnded() {
        QFETCH(bool, stopped);
        QFETCH(QJsonArray, end);
        QFETCH(bool, ended);
        m_server->setScript(
            QJsonObject{{"replies", QJsonObject{{"chat", FakeLocalServer::held()}}}});
        const std::unique_ptr<Clock> clock(Clock::manual());
        WebSocketManager::Options opts = options();
        opts.clock = clock.get();
        WebSocketManager manager(opts);
        QVERIFY(connectTo(manager));
        auto firstFiles = std::make_shared<int>(1);
        auto secondFiles = std::make_shared<int>(2);
        const std::weak_ptr<int> first = firstFiles;
        const std::weak_ptr<int> second = secondFiles;
        manager.beginChatRequest("first", {}, std::nullopt, std::nullopt, std::nullopt, false,
                                 std::nullopt, false, std::move(firstFiles));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->objects("chat").size(), 1, Patience::processMs);
        if (stopped)
            manager.stopStreaming();

        // The first answer ends as the row says; the connection has handled all of it.
        QJsonArray steps;
        for (const QJsonValue frame : end)
            steps.append(QJsonObject{{"send", frame}});
        steps.append(QJsonObject{
            {"send", QJsonObject{{"type", "quick_actions_list"}, {"actions", QJsonArray()}}}});
        QSignalSpy seen(&manager, &WebSocketManager::customQuickActionsChanged);
        m_server->release(steps);
        QVERIFY(seen.wait(Patience::processMs));
        QCOMPARE(first.expired(), ended);

        // The second question goes out once the first has ended: at once, or once the stop it
        // needed has had its quiet time.
        manager.beginChatRequest("second", {}, std::nullopt, std::nullopt, std::nullopt, false,
                                 std::nullopt, false, std::move(secondFiles));
        if (!ended) {
            QTRY_COMPARE_WITH_TIMEOUT(m_server->objects("stop_stream").size(), 1,
                                      Patience::processMs);
            QCOMPARE(m_server->objects("chat").size(), 1);
            QVERIFY(!first.expired());
            clock->advance(manager.stopQuietMs());
            QVERIFY(first.expired());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_server->objects("chat").size(), 2, Patience::processMs);
        QVERIFY(!second.expired());
        // The connection's end lets go of what is left.
        m_server->push(QJsonArray{QJsonObject{{"abort", true}}});
        QTRY_VERIFY_WITH_TIMEOUT(second.expired(), Patience::processMs);
    }

    // A question asked after Stop goes out within the quiet time: each frame of the stopped
    // answer starts it again, and once it has passed the answer has ended. What comes of the
    // stopped answer after that answers no request: it is dropped, said once in the log.
    void aQuestionAfterStopGoesOutWithinTheQuietTime() {
        m_server->setScript(QJsonObject{{"replies", QJsonObject{{"chat", QJsonArray{}}}}});
        const std::unique_ptr<Clock> clock(Clock::manual());
        WebSocketManager::Options opts = options();
        opts.clock = clock.get();
        WebSocketManager manager(opts);
        QVERIFY(connectTo(manager));
        QStringList chunks;
        manager.onChunk = [&](const QString& text) { chunks.append(text); };
        manager.beginChatRequest("first");
        QTRY_COMPARE_WITH_TIMEOUT(m_server->objects("chat").size(), 1, Patience::processMs);
        manager.handleMessage(R"({"type":"chunk","text":"first.1 ","isFirst":true})");
        manager.stopStreaming();
        manager.beginChatRequest("second");
        clock->advance(manager.stopQuietMs() - 1);
        manager.handleMessage(R"({"type":"chunk","text":"first.2 "})");
        clock->advance(manager.stopQuietMs() - 1);
        QTest::qWait(0);
        QCOMPARE(m_server->objects("chat").size(), 1);
        clock->advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->objects("chat").size(), 2, Patience::processMs);

        // The second answer shows; nothing of the first, late as it may come.
        StdoutCapture log;
        manager.handleMessage(R"({"type":"chunk","text":"second.1 ","isFirst":true})");
        manager.handleMessage(R"({"type":"done","conversationId":"c2"})");
        manager.handleMessage(R"({"type":"chunk","text":"first.3 "})");
        manager.handleMessage(R"({"type":"done","conversationId":"c1"})");
        QCOMPARE(chunks, (QStringList{"first.1 ", "second.1 "}));
        QCOMPARE(manager.currentResponse(), QStringLiteral("second.1 "));
        QCOMPARE(manager.currentConversationId(), std::optional<QString>("c2"));
        QCOMPARE(log.text().count("🧹 Dropped the rest of an answer that was stopped"), 1);
    }

    // A lost connection takes the pending account connection with it: its Connect buttons come
    // back instead of staying disabled until a reply that will never arrive.
    void lostConnectionEndsTheAccountConnection() {
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        manager.connectComposioAccount("gmail", QStringLiteral("tovix://done"));
        QCOMPARE(manager.connectingToolkit(), std::optional<QString>("gmail"));
        m_server->kill();
        QTRY_VERIFY(!manager.isConnected());
        QVERIFY(!manager.connectingToolkit());
    }

    void composioRequestsCarryTheUserAndReloadAfterConnecting() {
        WebSocketManager manager(options());
        // Disconnected: nothing changes.
        manager.listComposioIntegrations(10, 0);
        QVERIFY(!manager.isLoadingComposio());

        QVERIFY(connectTo(manager));
        manager.listComposioIntegrations(10, 20, QStringLiteral("mail"));
        QVERIFY(manager.isLoadingComposio());
        manager.connectComposioAccount("gmail", QStringLiteral("tovix://done"));
        QCOMPARE(manager.connectingToolkit(), std::optional<QString>("gmail"));
        manager.disconnectComposioAccount("conn-1");

        bool listedBeforeSlot = false;
        manager.onComposioConnected = [&](const QString&, const QString&, const QString& status) {
            QCOMPARE(status, QStringLiteral("ACTIVE"));
            listedBeforeSlot = manager.isLoadingComposio();
        };
        manager.handleMessage(
            R"({"type":"composio_connected","toolkit":"gmail","connectionId":"c"})");
        QVERIFY(listedBeforeSlot);
        QVERIFY(!manager.connectingToolkit());

        // The request above, then the reload after connecting.
        QTRY_COMPARE(m_server->objects("list_composio_integrations").size(), 2);
        QCOMPARE(m_server->objects("list_composio_integrations").first(),
                 (QJsonObject{{"type", "list_composio_integrations"},
                              {"limit", 10},
                              {"offset", 20},
                              {"query", "mail"},
                              {"userId", *m_userId}}));
        QCOMPARE(m_server->objects("list_composio_integrations").last(),
                 (QJsonObject{{"type", "list_composio_integrations"},
                              {"limit", 10},
                              {"offset", 0},
                              {"userId", *m_userId}}));
        QCOMPARE(m_server->objects("connect_composio_account").first(),
                 (QJsonObject{{"type", "connect_composio_account"},
                              {"toolkit", "gmail"},
                              {"userId", *m_userId},
                              {"callbackUrl", "tovix://done"}}));
        QCOMPARE(m_server->objects("disconnect_composio_account").first(),
                 (QJsonObject{{"type", "disconnect_composio_account"},
                              {"connectionId", "conn-1"},
                              {"userId", *m_userId}}));
    }

    void mcpServerAddedAsksForTheListOnlyWhileConnected() {
        WebSocketManager manager(options());
        const QByteArray added = frame({{"type", "mcp_server_added"}, {"server", mcpServer("s1")}});
        manager.handleMessage(added);
        manager.handleMessage(added);
        QCOMPARE(manager.mcpServers().size(), 2);

        QVERIFY(connectTo(manager));
        manager.handleMessage(added);
        QTRY_COMPARE(m_server->objects("list_mcp_servers").size(), 2); // on connection + after add
    }

    // ---- Dispatch without a connection ----------------------------------------------------

    void chunksAppendAndReportTheFirst_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QList<qint64>>("firstChunks");
        QTest::newRow("first with a time")
            << QByteArray(R"({"type":"chunk","text":"a","isFirst":true,"timeToFirstChunkMs":850})")
            << QList<qint64>{850};
        QTest::newRow("first without a time")
            << QByteArray(R"({"type":"chunk","text":"a","isFirst":true})") << QList<qint64>{};
        QTest::newRow("not first, with a time")
            << QByteArray(R"({"type":"chunk","text":"a","timeToFirstChunkMs":850})")
            << QList<qint64>{};
    }
    void chunksAppendAndReportTheFirst() {
        QFETCH(QByteArray, chunk);
        QFETCH(QList<qint64>, firstChunks);
        WebSocketManager manager(options());
        // Chunks answer a chat request.
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("hello");
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        QList<qint64> reported;
        int chunkCalls = 0;
        manager.onChunk = [&](const QString&) { ++chunkCalls; };
        manager.onFirstChunk = [&](qint64 ms) { reported.append(ms); };
        manager.handleMessage(chunk);
        manager.handleMessage(R"({"type":"chunk","text":"b"})");
        QCOMPARE(manager.currentResponse(), QStringLiteral("ab"));
        QCOMPARE(chunkCalls, 2);
        QCOMPARE(reported, firstChunks);
    }

    void errorsAndCreditsReachSlotsAndListeners() {
        WebSocketManager manager(options());
        QStringList calls;
        manager.onError = [&](const QString& m) { calls << "slot:" + m; };
        manager.errorListeners.add([&](const QString& m) { calls << "listener:" + m; });
        manager.onCreditsExhausted = [&](const QString& m) { calls << "credits:" + m; };
        manager.creditsListeners.add([&](const QString& m) { calls << "creditsListener:" + m; });
        StdoutCapture log;

        manager.handleMessage(R"({"type":"error","error":"model overloaded"})");
        QCOMPARE(manager.lastError(), std::optional<QString>("model overloaded"));
        manager.handleMessage(R"({"type":"credits_exhausted"})");

        QCOMPARE(calls,
                 (QStringList{"slot:model overloaded", "listener:model overloaded",
                              "credits:Credits exhausted", "creditsListener:Credits exhausted"}));
        QCOMPARE(manager.lastError(), std::optional<QString>("model overloaded"));
        const QString text = log.text();
        QVERIFY(!text.contains("model overloaded"));
        QVERIFY(text.contains("💰 Credits exhausted: Credits exhausted"));
    }

    void pongWhileDisconnectedMarksTheConnection() {
        WebSocketManager manager(options());
        QSignalSpy connected(&manager, &WebSocketManager::isConnectedChanged);
        manager.handleMessage(R"({"type":"pong"})");
        manager.handleMessage(R"({"type":"pong"})");
        QVERIFY(manager.isConnected());
        QCOMPARE(connected.size(), 1);
    }

    void listsFollowTheServer() {
        WebSocketManager manager(options());
        manager.handleMessage(
            frame({{"type", "conversations_list"},
                   {"conversations",
                    QJsonArray{conversation("a"), conversation("b"), conversation("a")}}}));
        QCOMPARE(manager.conversations().size(), 3);
        manager.setCurrentConversationId(QStringLiteral("b"));
        manager.handleMessage(R"({"type":"deleted","id":"a"})");
        QCOMPARE(manager.conversations().size(), 1);
        QCOMPARE(manager.currentConversationId(), std::optional<QString>("b"));
        manager.handleMessage(R"({"type":"deleted","id":"b"})");
        QVERIFY(manager.conversations().isEmpty());
        QVERIFY(!manager.currentConversationId());

        // A bad list leaves the previous one in place.
        manager.handleMessage(frame(
            {{"type", "conversations_list"}, {"conversations", QJsonArray{conversation("x")}}}));
        manager.handleMessage(R"({"type":"conversations_list","conversations":[{"id":"y"}]})");
        QCOMPARE(manager.conversations().size(), 1);

        // "done" without a conversation id sets the empty text, not absent.
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("hello");
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        manager.handleMessage(R"({"type":"done"})");
        QCOMPARE(manager.currentConversationId(), std::optional<QString>(QString()));

        manager.handleMessage(
            frame({{"type", "conversation"}, {"conversation", conversation("z")}}));
        QCOMPARE(manager.currentConversationId(), std::optional<QString>("z"));
    }

    // A conversation's title is the user's content: its log line carries the length only.
    void loadedConversationLogsTheTitlesLength() {
        WebSocketManager manager(options());
        StdoutCapture log;
        manager.handleMessage(frame({{"type", "conversation"},
                                     {"conversation", conversation("secret plans")},
                                     {"messages", QJsonArray{}}}));
        manager.handleMessage(R"({"type":"conversation","conversation":{"id":"u","created_at":1,)"
                              R"("updated_at":2},"messages":[]})");
        const QString text = log.text();
        QVERIFY2(!text.contains("secret plans"), qPrintable(text));
        QVERIFY2(text.contains("💬 Loaded conversation '14 characters' with 0 messages"),
                 qPrintable(text));
        QVERIFY2(text.contains("💬 Loaded conversation 'Untitled' with 0 messages"),
                 qPrintable(text));
    }

    void mcpStatusIsReplacedAndCleared() {
        WebSocketManager manager(options());
        manager.handleMessage(frame({{"type", "mcp_servers_list"},
                                     {"servers", QJsonArray{mcpServer("s1"), mcpServer("s2")}}}));
        manager.handleMessage(
            R"({"type":"mcp_server_connected","status":{"id":"s2","name":"Server s2","connected":true,"tools":[{"name":"t"}]}})");
        QVERIFY(manager.mcpServers().at(1).status);
        QVERIFY(manager.mcpServers().at(1).status->connected);
        manager.handleMessage(R"({"type":"mcp_server_disconnected","serverId":"s2"})");
        QCOMPARE(manager.mcpServers().size(), 2);
        QVERIFY(!manager.mcpServers().at(1).status);
        QJsonObject renamed = mcpServer("s1");
        renamed.insert("name", "Renamed");
        manager.handleMessage(frame({{"type", "mcp_server_updated"}, {"server", renamed}}));
        QCOMPARE(manager.mcpServers().first().name, QStringLiteral("Renamed"));
        manager.handleMessage(R"({"type":"mcp_server_deleted","serverId":"s1"})");
        manager.handleMessage(R"({"type":"mcp_server_deleted","serverId":"nope"})");
        QCOMPARE(manager.mcpServers().size(), 1);
    }

    void composioPagesReplaceOrAppend() {
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        manager.listComposioIntegrations(10, 0);
        manager.handleMessage(frame(
            {{"type", "composio_integrations"},
             {"configured", true},
             {"offset", 0},
             {"total", 30},
             {"hasMore", true},
             {"integrations", QJsonArray{integration("a"), integration("b"), integration("c")}}}));
        QCOMPARE(ids(manager.composioIntegrations()), (QStringList{"a", "b", "c"}));
        QCOMPARE(manager.totalComposioIntegrations(), 30);
        QVERIFY(manager.hasMoreComposioIntegrations());

        manager.loadMoreComposioIntegrations();
        manager.handleMessage(frame(
            {{"type", "composio_integrations"},
             {"offset", 10},
             {"integrations", QJsonArray{integration("b"), integration("d"), integration("a"),
                                         integration("e"), integration("c"), integration("e")}}}));
        QCOMPARE(ids(manager.composioIntegrations()), (QStringList{"a", "b", "c", "d", "e", "e"}));
        QCOMPARE(manager.totalComposioIntegrations(), 0);
        QVERIFY(!manager.hasMoreComposioIntegrations());
        QVERIFY(!manager.isLoadingComposio());

        manager.listComposioIntegrations(10, 0);
        manager.handleMessage(frame({{"type", "composio_integrations"},
                                     {"error", "no key"},
                                     {"integrations", QJsonArray{integration("z")}}}));
        QCOMPARE(ids(manager.composioIntegrations()), QStringList{"z"});
        QCOMPARE(manager.composioError(), std::optional<QString>("no key"));
    }

    // Paging goes on from the last page that arrived: a failed or unsent "Load More" is asked for
    // again, a page of an earlier search is not appended to the new one, and an account change
    // reloads the first page of the search being shown. One page request is in flight at a time.
    void composioPagingSkipsAndRepeatsNoPage() {
        WebSocketManager manager(options());
        manager.loadMoreComposioIntegrations(); // disconnected: nothing sent, nothing advances
        QCOMPARE(manager.nextComposioOffset(), 0);
        QVERIFY(connectTo(manager));
        const auto page = [&](qint64 offset, const QStringList& ids, const QJsonValue& error = {}) {
            QJsonArray items;
            for (const QString& id : ids)
                items.append(integration(id));
            QJsonObject reply{{"type", "composio_integrations"},
                              {"offset", offset},
                              {"total", 40},
                              {"hasMore", true},
                              {"integrations", items}};
            if (error.isString())
                reply.insert("error", error);
            manager.handleMessage(frame(reply));
        };
        const auto requests = [&] {
            QList<QPair<qint64, QString>> seen;
            for (const QJsonObject& object : m_server->objects("list_composio_integrations"))
                seen.append(
                    {object.value("offset").toInteger(), object.value("query").toString("-")});
            return seen;
        };

        manager.listComposioIntegrations(10, 0, QStringLiteral("git"));
        page(0, {"a", "b"});
        manager.loadMoreComposioIntegrations();
        page(10, {}, QStringLiteral("upstream timeout"));
        manager.loadMoreComposioIntegrations(); // the failed page again, not the one after it
        page(10, {"c"});
        manager.loadMoreComposioIntegrations();
        QTRY_COMPARE(requests().size(), 4);
        QCOMPARE(requests(), (QList<QPair<qint64, QString>>{
                                 {0, "git"}, {10, "git"}, {10, "git"}, {20, "git"}}));
        QCOMPARE(ids(manager.composioIntegrations()), (QStringList{"a", "b", "c"}));

        // The search changes while page 20 is under way: the new search waits for its reply,
        // which is not the new list's.
        manager.listComposioIntegrations(10, 0, QStringLiteral("slack"));
        QVERIFY(manager.isLoadingComposio());
        QCOMPARE(requests().size(), 4);
        page(20, {"d"});
        QTRY_COMPARE(requests().size(), 5);
        page(0, {"s1"});
        QCOMPARE(ids(manager.composioIntegrations()), QStringList{"s1"});
        QVERIFY(!manager.isLoadingComposio());
        QCOMPARE(manager.nextComposioOffset(), 10);

        // Connecting an account reloads the first page of "slack", and paging restarts there.
        manager.loadMoreComposioIntegrations();
        QTRY_COMPARE(requests().size(), 6);
        page(10, {"s2"});
        QCOMPARE(manager.nextComposioOffset(), 20);
        manager.handleMessage(
            R"({"type":"composio_connected","toolkit":"slack","connectionId":"c"})");
        QCOMPARE(manager.nextComposioOffset(), 10);
        manager.loadMoreComposioIntegrations();
        QTRY_COMPARE(requests().size(), 7);
        page(0, {"s1"});
        QTRY_COMPARE(requests().size(), 8);
        QCOMPARE(requests().mid(4), (QList<QPair<qint64, QString>>{
                                        {0, "slack"}, {10, "slack"}, {0, "slack"}, {10, "slack"}}));
    }

    void authAddressesOpenOnlyWhenWeb_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://auth.example.invalid/x?y=1" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/cb" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "tovix://login-callback" << false;
        QTest::newRow("not a url") << "::: nope" << false;
        QTest::newRow("empty") << "" << false;
    }
    void authAddressesOpenOnlyWhenWeb() {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        WebSocketManager manager(options());
        QStringList slotUrls;
        manager.onComposioAuthUrl = [&](const QString& u, const QString&, const QString&) {
            slotUrls.append(u);
        };
        manager.handleMessage(
            frame({{"type", "composio_auth_url"}, {"url", url}, {"toolkit", "gmail"}}));
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
        QCOMPARE(slotUrls, QStringList{url});
    }

    void quickActionsFollowTheServer() {
        WebSocketManager manager(options());
        manager.handleMessage(
            R"({"type":"quick_actions_list","actions":[{"id":"q1","name":"One","prompt":"p"},{"id":"q2","title":"Two"}]})");
        QCOMPARE(manager.customQuickActions().size(), 2);
        manager.handleMessage(
            R"({"type":"quick_action_added","action":{"id":"q1","name":"Again"}})");
        QCOMPARE(manager.customQuickActions().size(), 3);
        manager.handleMessage(
            R"({"type":"quick_action_updated","action":{"id":"q1","name":"New"}})");
        QCOMPARE(manager.customQuickActions().first().title, QStringLiteral("New"));
        QCOMPARE(manager.customQuickActions().last().title, QStringLiteral("Again"));
        manager.handleMessage(R"({"type":"quick_action_deleted","actionId":"q1"})");
        QCOMPARE(manager.customQuickActions().size(), 1);
    }

    void memoryRepliesServeTheirSlotOnce() {
        WebSocketManager manager(options());
        QList<bool> updates;
        manager.memoryUpdateCallback.set("m", [&](bool success) { updates.append(success); });
        manager.handleMessage(R"({"type":"memory_updated","success":false,"id":"m"})");
        manager.handleMessage(R"({"type":"memory_updated","success":true,"id":"m"})");
        QCOMPARE(updates, QList<bool>{false});
        QVERIFY(manager.memoryUpdateCallback.isEmpty());

        std::optional<QList<Memory>> listed;
        manager.memoryListCallback = [&](const std::optional<QList<Memory>>& m, quint64) {
            listed = m;
        };
        manager.handleMessage(
            R"({"type":"memories_list","total":1,"memories":[{"id":"m","content":"c","category":"fact","importance":5,"created_at":1,"updated_at":2}]})");
        QVERIFY(listed && listed->size() == 1);

        bool added = false;
        manager.memoryAddCallback = [&](bool ok) { added = ok; };
        manager.handleMessage(R"({"type":"memory_added"})"); // no record: unknown, slot kept
        QVERIFY(!added);
        QVERIFY(manager.memoryAddCallback);
    }

    // Update and delete replies name the memory: each reaches the request about that memory,
    // whatever order they come in, so one request's failure never reads as another's success.
    void memoryRepliesFindTheirRequestById_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("replies");  // "<id>:<success>", in arrival order
        QTest::addColumn<QStringList>("expected"); // "<request>:<result>", in call order
        QTest::addColumn<QStringList>("waiting");  // requests still waiting afterwards
        for (const QString reply : {"memory_updated", "memory_deleted"}) {
            const QByteArray kind = reply.toUtf8();
            QTest::addRow("%s: failure then success", kind.constData())
                << reply << QStringList{"a:false", "b:true"} << QStringList{"a:false", "b:true"}
                << QStringList{};
            QTest::addRow("%s: success then failure", kind.constData())
                << reply << QStringList{"a:true", "b:false"} << QStringList{"a:true", "b:false"}
                << QStringList{};
            QTest::addRow("%s: answered in reverse", kind.constData())
                << reply << QStringList{"b:true", "a:false"} << QStringList{"b:true", "a:false"}
                << QStringList{};
            QTest::addRow("%s: another memory's reply", kind.constData())
                << reply << QStringList{"z:true"} << QStringList{} << QStringList{"a", "b"};
            QTest::addRow("%s: no id serves the oldest", kind.constData())
                << reply << QStringList{":true"} << QStringList{"a:true"} << QStringList{"b"};
        }
    }
    void memoryRepliesFindTheirRequestById() {
        QFETCH(QString, reply);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, waiting);
        WebSocketManager manager(options());
        KeyedReplySlots& pending =
            reply == "memory_updated" ? manager.memoryUpdateCallback : manager.memoryDeleteCallback;
        QStringList results;
        for (const QString id : {"a", "b"})
            pending.set(id, [&results, id](bool ok) { results << id + (ok ? ":true" : ":false"); });
        for (const QString& r : replies) {
            const QStringList parts = r.split(':');
            QJsonObject message{{"type", reply}, {"success", parts[1] == "true"}};
            if (!parts[0].isEmpty())
                message.insert("id", parts[0]);
            manager.handleMessage(frame(message));
        }
        QCOMPARE(results, expected);
        for (const QString id : {"a", "b"})
            QCOMPARE(pending.contains(id), waiting.contains(id));
    }

    // List replies name no request: one list request is in flight, and a reply answers it. A
    // newer request waits, the newest only, and goes out once the reply has come; a repeat, or a
    // reply sent unasked, answers nothing. A request given up at its deadline lets the next go;
    // when it was the newest, its late reply is still its own. A request that could not be
    // written counts as 0; a lost connection takes its requests with it.
    void memoryListRepliesAnswerTheRequestInFlight() {
        m_server->setScript(
            QJsonObject{{"replies", QJsonObject{{"list_memories", FakeLocalServer::held()}}}});
        WebSocketManager unconnected(options());
        QString failure;
        QCOMPARE(unconnected.listMemories(100, 0, &failure), quint64(0));
        QVERIFY(!failure.isEmpty());

        const std::unique_ptr<Clock> clock(Clock::manual());
        WebSocketManager::Options opts = options(50);
        opts.clock = clock.get();
        WebSocketManager manager(opts);
        QVERIFY(connectTo(manager));
        QList<quint64> answered;
        QList<quint64> givenUp;
        manager.memoryListCallback = [&](const std::optional<QList<Memory>>&, quint64 request) {
            answered.append(request);
        };
        manager.memoryListGivenUp = [&](quint64 request) { givenUp.append(request); };
        const QJsonObject list{{"type", "memories_list"}, {"memories", QJsonArray()}};
        const quint64 first = manager.listMemories(100, 0);
        const quint64 replaced = manager.listMemories(100, 0);
        const quint64 newest = manager.listMemories(100, 0);
        QVERIFY(first != 0 && replaced > first && newest > replaced);
        QTRY_COMPARE(m_server->objects("list_memories").size(), 1);
        QCOMPARE(m_server->objects("list_memories").first(),
                 (QJsonObject{{"type", "list_memories"}, {"limit", 100}, {"offset", 0}}));
        m_server->release(QJsonArray{QJsonObject{{"send", list}}});
        QTRY_COMPARE(answered, QList<quint64>{first});
        QTRY_COMPARE(m_server->objects("list_memories").size(), 2);
        m_server->release(QJsonArray{QJsonObject{{"send", list}}});
        QTRY_COMPARE(answered, (QList<quint64>{first, newest}));
        // Sent twice: none in flight.
        m_server->send(list);
        QTRY_COMPARE(answered.size(), 3);
        QCOMPARE(answered.last(), quint64(0));
        QCOMPARE(m_server->objects("list_memories").size(), 2);

        // Never answered: given up at its deadline, and then its late reply is its own.
        m_server->setScript(QJsonObject{{"replies", QJsonObject{{"list_memories", QJsonArray()}}}});
        const quint64 late = manager.listMemories(100, 0);
        QTRY_COMPARE(m_server->objects("list_memories").size(), 3);
        clock->advance(manager.replyDeadlineMs());
        QCOMPARE(givenUp, QList<quint64>{late});
        m_server->send(list);
        QTRY_COMPARE(answered.size(), 4);
        QCOMPARE(answered.last(), late);

        // A lost connection takes its requests with it.
        QVERIFY(manager.listMemories(100, 0) > late);
        QTRY_COMPARE(m_server->objects("list_memories").size(), 4);
        QSignalSpy connection(&manager, &WebSocketManager::isConnectedChanged);
        m_server->push(QJsonArray{QJsonObject{{"abort", true}}});
        QTRY_VERIFY(connection.size() >= 2); // lost, then back
        QTRY_VERIFY(manager.isConnected());
        m_server->send(list);
        QTRY_COMPARE(answered.size(), 5);
        QCOMPARE(answered.last(), quint64(0));
        QCOMPARE(givenUp.size(), 1);
    }

    // An integrations page that cannot be read (an integration whose name is a number) answers
    // its request as a failed page that says so; the reply after it is the next request's.
    void unreadableIntegrationsPageAnswersItsRequest_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("readable");
        const QByteArray good = frame(integration("a"));
        QTest::newRow("readable")
            << R"({"type":"composio_integrations","offset":0,"integrations":[)" + good + "]}"
            << true;
        QTest::newRow("name is a number")
            << QByteArray(
                   R"({"type":"composio_integrations","offset":0,"integrations":[{"id":"a","name":5,"description":"d","icon":"i","connected":false}]})")
            << false;
        QTest::newRow("list is not a list")
            << QByteArray(R"({"type":"composio_integrations","integrations":{"id":"a"}})") << false;
        QTest::newRow("offset is text")
            << QByteArray(R"({"type":"composio_integrations","offset":"0","integrations":[]})")
            << false;
    }
    void unreadableIntegrationsPageAnswersItsRequest() {
        QFETCH(QByteArray, page);
        QFETCH(bool, readable);
        m_server->setScript(QJsonObject{
            {"replies", QJsonObject{{"list_composio_integrations",
                                     QJsonArray{QJsonObject{{"raw", QString::fromUtf8(page)}}}}}}});
        WebSocketManager manager(options());
        QVERIFY(connectTo(manager));
        StdoutCapture log;
        manager.listComposioIntegrations(10, 0, QStringLiteral("git"));
        QVERIFY(manager.isLoadingComposio());
        QTRY_VERIFY(!manager.isLoadingComposio());
        QCOMPARE(manager.composioError().has_value(), !readable);
        if (!readable) {
            QVERIFY(manager.composioIntegrations().isEmpty());
            QVERIFY(log.text().contains(
                QStringLiteral("❌ Unreadable integrations page (%1 bytes)\n").arg(page.size())));
        }
        // The next search's page is its own.
        m_server->setScript(QJsonObject{});
        manager.listComposioIntegrations(10, 0, QStringLiteral("slack"));
        QTRY_COMPARE(m_server->objects("list_composio_integrations").size(), 2);
        manager.handleMessage(frame({{"type", "composio_integrations"},
                                     {"offset", 0},
                                     {"integrations", QJsonArray{integration("s")}}}));
        QCOMPARE(ids(manager.composioIntegrations()), QStringList{"s"});
        QVERIFY(!manager.composioError());
        QVERIFY(!manager.isLoadingComposio());
    }

    void newerMemoryRequestReplacesTheOneWaiting() {
        WebSocketManager manager(options());
        QStringList results;
        manager.memoryDeleteCallback.set("a", [&](bool) { results << "first"; });
        manager.memoryDeleteCallback.set("a", [&](bool) { results << "second"; });
        manager.handleMessage(R"({"type":"memory_deleted","success":true,"id":"a"})");
        manager.handleMessage(R"({"type":"memory_deleted","success":true,"id":"a"})");
        QCOMPARE(results, QStringList{"second"});
    }

    // A list whose memories cannot be read still answers the list request, with no list.
    void unreadableMemoriesListEndsTheRequest_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("readable");
        const QByteArray good =
            R"({"id":"m","content":"c","category":"fact","importance":5,"created_at":1,"updated_at":2})";
        QTest::newRow("readable") << R"({"type":"memories_list","memories":[)" + good + "]}"
                                  << true;
        QTest::newRow("no list is an empty list")
            << QByteArray(R"({"type":"memories_list"})") << true;
        QTest::newRow("memory without importance")
            << R"({"type":"memories_list","memories":[)" + good +
                   R"(,{"id":"n","content":"c","category":"fact","created_at":1,"updated_at":2}]})"
            << false;
        QTest::newRow("time as text")
            << QByteArray(
                   R"({"type":"memories_list","memories":[{"id":"n","content":"c","category":"fact","importance":5,"created_at":"1","updated_at":2}]})")
            << false;
        QTest::newRow("list is not a list")
            << QByteArray(R"({"type":"memories_list","memories":{"id":"m"}})") << false;
    }
    void unreadableMemoriesListEndsTheRequest() {
        QFETCH(QByteArray, message);
        QFETCH(bool, readable);
        WebSocketManager manager(options());
        int calls = 0;
        std::optional<QList<Memory>> listed;
        manager.memoryListCallback = [&](const std::optional<QList<Memory>>& m, quint64) {
            ++calls;
            listed = m;
        };
        StdoutCapture log;
        manager.handleMessage(message);
        QCOMPARE(calls, 1);
        QCOMPARE(listed.has_value(), readable);
        if (!readable) {
            QVERIFY(log.text().contains(
                QStringLiteral("❌ Unreadable memories list (%1 bytes)\n").arg(message.size())));
            // Another kind of unreadable message still only counts as unknown.
            manager.handleMessage(R"({"type":"memory_added","memory":{"id":"m"}})");
            QCOMPARE(calls, 1);
        }
    }

    void activityReachesSlotAndListeners() {
        WebSocketManager manager(options());
        // The activity of an answer on its way.
        QVERIFY(connectTo(manager));
        manager.beginChatRequest("hello");
        QTRY_COMPARE(m_server->objects("chat").size(), 1);
        QStringList seen;
        manager.onActivityUpdate = [&](const QString& s, const std::optional<QString>& t) {
            seen << "slot:" + s + "/" + t.value_or("-");
        };
        manager.activityListeners.add([&](const QString& s, const std::optional<QString>& t) {
            seen << "first:" + s + "/" + t.value_or("-");
        });
        const quint64 token = manager.activityListeners.add(
            [&](const QString& s, const std::optional<QString>&) { seen << "second:" + s; });
        StdoutCapture log;
        manager.handleMessage(
            R"({"type":"activity","activityStatus":"Opening page","toolName":"browser_navigate"})");
        manager.activityListeners.remove(token);
        manager.handleMessage(R"({"type":"activity"})");
        QCOMPARE(seen, (QStringList{"slot:Opening page/browser_navigate",
                                    "first:Opening page/browser_navigate", "second:Opening page",
                                    "slot:Processing.../-", "first:Processing.../-"}));
        QVERIFY(log.text().contains("📊 Activity: Opening page (browser_navigate)\n"));
        QVERIFY(log.text().contains("📊 Activity: Processing...\n"));
    }
};

QTEST_GUILESS_MAIN(WebSocketManagerTest)
#include "WebSocketManagerTest.moc"
