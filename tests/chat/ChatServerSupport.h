#pragma once

// The floating chat's peer in the chat tests: a settings file of the test's own, the fake local
// server as a child process and one WebSocketManager of a signed-in user talking to it. Usage
// events are recorded instead of sent.

#include "chat/ChatSession.h"
#include "models/SettingsStore.h"
#include "server/FakeLocalServer.h"
#include "server/ModelDriver.h"
#include "server/ServerReadiness.h"
#include "server/WebSocketManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct RecordedEvent {
    QString type;
    QVariantMap properties;
};

class ChatPeer {
public:
    virtual ~ChatPeer() = default;

    // The chat under test.
    virtual ChatSession* session() const = 0;

    bool useOwnSettings() {
        if (!m_settings.isValid())
            return false;
        SettingsStore::useFile(m_settings.filePath(QStringLiteral("settings.ini")));
        return true;
    }

    // Starts the server and makes the connection to it (not yet connected).
    bool startServer() {
        server = std::make_unique<FakeLocalServer>();
        if (!server->start())
            return false;
        ServerReadiness::shared().setServerPort(server->port());
        WebSocketManager::Options options;
        options.retryIntervalMs = 60000;
        options.pingIntervalMs = pingIntervalMs;
        options.accountWaitMs = accountWaitMs;
        options.clock = clock;
        options.accountPollMs = 10;
        options.isAccountReady = [this] { return accountReady; };
        options.currentUserId = [] { return std::optional<QString>(QStringLiteral("USER-1")); };
        options.openUrl = [](const QUrl&) {};
        manager = std::make_unique<WebSocketManager>(options);
        return true;
    }

    // Waits until the connection is up and the frames it sends on connecting are in; later frames
    // are the chat's.
    bool waitForConnection() {
        return QTest::qWaitFor([&] { return manager->isConnected(); }, Patience::processMs) &&
               QTest::qWaitFor(
                   [&] {
                       return server->types().contains(QStringLiteral("update_browser_settings"));
                   },
                   Patience::processMs);
    }

    void recordEvents(ChatSession* chat) {
        chat->logEvent = [this](const QString& type, const QVariantMap& properties) {
            events.append({type, properties});
        };
    }

    QList<QJsonObject> sent(const QString& type) { return server->objects(type); }

    void push(const QJsonObject& frame) { server->send(frame); }
    static QJsonObject chunk(const QString& text, bool first = false) {
        QJsonObject object{{"type", "chunk"}, {"text", text}};
        if (first) {
            object.insert("isFirst", true);
            object.insert("timeToFirstChunkMs", 120);
        }
        return object;
    }
    static QJsonObject done(const QString& conversation, const QString& assistant,
                            const QString& user) {
        return QJsonObject{{"type", "done"},         {"conversationId", conversation},
                           {"messageId", assistant}, {"userMessageId", user},
                           {"tokenCount", 42},       {"durationMs", 900}};
    }

    // Sends the typed text from the input and waits for the request to reach the server: once a
    // stopped answer before it has settled, when there is one.
    bool send(const QString& text) {
        const qsizetype before = sent(QStringLiteral("chat")).size();
        session()->setInputText(text);
        session()->sendMessage();
        return waitUntilSent(before + 1);
    }
    // Waits until `count` chat requests have reached the server, letting a stopped answer that
    // holds them back settle: once the server has sent all it will, the quiet time passes.
    bool waitUntilSent(qsizetype count) {
        for (int round = 0; round < 16; ++round) {
            if (!::allWritten(*manager))
                return false;
            if (sent(QStringLiteral("chat")).size() >= count)
                return true;
            if (!holdsBack())
                return QTest::qWaitFor([&] { return sent(QStringLiteral("chat")).size() >= count; },
                                       Patience::processMs);
            if (!letStoppedAnswerSettle())
                return false;
        }
        return false;
    }
    // Once the server has sent all it will and the connection has handled it, the stopped answer
    // in flight has had its quiet time: the clock moves past it. Moving it any sooner would end
    // an answer whose rest is still on its way.
    bool letStoppedAnswerSettle() {
        const auto inFlight = [&] {
            const ChatAnswers::Request* request = manager->chatRequests().inFlight();
            return request ? request->number : 0;
        };
        quint64 before = 0;
        do {
            before = inFlight();
            if (!::settle(*server, *manager))
                return false;
        } while (inFlight() != before);
        if (const ChatAnswers::Request* request = manager->chatRequests().inFlight();
            request && request->stopped)
            clock->advance(manager->stopQuietMs());
        return true;
    }
    // A stopped answer is in flight, and a request waits for it to end.
    bool holdsBack() const {
        const ChatAnswers& requests = manager->chatRequests();
        return requests.waiting() > 0 && requests.inFlight() && requests.inFlight()->stopped;
    }

    // A whole answer: chunks, then done; waits until the chat has stored it. The conversation is
    // the request's, or a new one ("conv-1", "conv-2", ...) as the server would make it.
    bool answer(const QStringList& chunks, const QString& assistant, const QString& user) {
        for (qsizetype i = 0; i < chunks.size(); ++i)
            push(chunk(chunks[i], i == 0));
        const QList<QJsonObject> requests = sent(QStringLiteral("chat"));
        const qsizetype started =
            std::count_if(requests.begin(), requests.end(), [](const auto& r) {
                return !r.contains(QStringLiteral("conversationId"));
            });
        push(done(requests.value(requests.size() - 1)
                      .value(QStringLiteral("conversationId"))
                      .toString(QStringLiteral("conv-%1").arg(std::max<qsizetype>(started, 1))),
                  assistant, user));
        return QTest::qWaitFor(
            [&] {
                return !session()->messages().isEmpty() &&
                       session()->messages().last().assistantMessageId == assistant;
            },
            Patience::processMs);
    }

    // Waits until the server has sent all it will (nothing of its behaviour is on its way) and
    // the connection has handled it.
    // Requests held back by a stopped answer go out once the server has sent all it will.
    bool settle() {
        for (int round = 0; round < 64; ++round) {
            if (!::settle(*server, *manager))
                return false;
            const ChatAnswers& requests = manager->chatRequests();
            if (requests.waiting() == 0 && (!requests.inFlight() || !requests.inFlight()->stopped))
                return true;
            if (!letStoppedAnswerSettle())
                return false;
        }
        return false;
    }

    // A server that handles each message on its own, on real timers (see ServerBehaviour.h):
    // answers of `chunks` chunks; pongs "now", "late" or "never"; a stop acted on after
    // `stopDelayMs` and ending with "done" or "silent"ly; a second chat request "queue"d,
    // "cancel"ling the running answer, or answered "beside" it.
    static QJsonObject concurrent(const QString& pong, int stopDelayMs = 0,
                                  const QString& stopEnd = QStringLiteral("done"),
                                  const QString& second = QStringLiteral("queue"), int chunks = 6) {
        return QJsonObject{{"pong", pong},
                           {"pongDelayMs", 500},
                           {"chat", QJsonObject{{"firstMs", 60},
                                                {"chunkMs", 30},
                                                {"chunks", chunks},
                                                {"stopDelayMs", stopDelayMs},
                                                {"stopEnd", stopEnd},
                                                {"second", second}}}};
    }
    // The whole answer that server streams for a request tagged `tag`: "<tag>.1 <tag>.2 ...".
    static QString answerOf(const QString& tag, int chunks) {
        QString text;
        for (int i = 1; i <= chunks; ++i)
            text += QStringLiteral("%1.%2 ").arg(tag).arg(i);
        return text;
    }
    // The tags of the requests whose chunks a text holds, each once, in order.
    static QStringList tagsIn(const QString& text) {
        QStringList tags;
        for (const QString& chunk : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString tag = chunk.section(QLatin1Char('.'), 0, 0);
            if (!tags.contains(tag))
                tags.append(tag);
        }
        return tags;
    }

    // Whether the user's account is ready; a chat request waits for it up to accountWaitMs (set
    // before the server starts).
    bool accountReady = true;
    int accountWaitMs = 2000;
    // How often the connection pings the server (set before the server starts): by default too
    // seldom for a ping to fall within a test.
    int pingIntervalMs = 60000;
    // The connection's deadlines and quiet times run on this clock, which the test moves (set
    // before the server starts).
    std::unique_ptr<Clock> ownClock{Clock::manual()};
    Clock* clock = ownClock.get();
    std::unique_ptr<FakeLocalServer> server;
    std::unique_ptr<WebSocketManager> manager;
    QList<RecordedEvent> events;
    int historyRefreshes = 0;
    int newChats = 0;

private:
    QTemporaryDir m_settings;
};

// A chat on its own, without any widget: either on no connection at all, or on a real connection
// to the fake local server.
class SessionFixture : public ChatPeer {
public:
    bool start(bool withServer) {
        if (!useOwnSettings() || (withServer && !startServer()))
            return false;
        m_session = std::make_unique<ChatSession>(manager.get());
        recordEvents(m_session.get());
        m_session->onHistoryRefresh = [this] { ++historyRefreshes; };
        m_session->onNewChat = [this] { ++newChats; };
        return true;
    }

    // Installs the chat's handlers and waits until the connection is up.
    bool connect() {
        m_session->setupWebSocketCallbacks();
        return waitForConnection();
    }

    ChatSession* session() const override { return m_session.get(); }

    // Answered turns with server ids ("q0", "a0", "u-0", "a-0", ...), as completed exchanges
    // leave them.
    void answeredTurns(int count) {
        for (int i = 0; i < count; ++i) {
            m_session->beginRequest();
            m_session->handleChatAsked(QStringLiteral("q%1").arg(i), quint64(i + 1));
            m_session->handleChunk(QStringLiteral("a%1").arg(i));
            m_session->handleComplete(QStringLiteral("conv-1"), QStringLiteral("a-%1").arg(i),
                                      QStringLiteral("u-%1").arg(i), std::nullopt, std::nullopt);
        }
    }

private:
    std::unique_ptr<ChatSession> m_session;
};
