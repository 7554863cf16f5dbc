#include "ChatServerSupport.h"

#include "chat/ChatSession.h"
#include "server/MarkedReplies.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

// The floating chat against a model of what it may show. The fake local server works on one chat
// request at a time, in the order asked (FakeLocalServer::held()): the model streams that
// request's answer in chunks, ends it (with a completion, an error, credits running out, or,
// after a stop, possibly nothing), and meanwhile stops, starts new chats, sends error frames about
// something else and drops the connection. Every chunk names its request ("r3.1"), every prompt
// its number ("p3"), so that the chat can be checked to show only its own requests' answers, each
// in its own turn, and a running answer to show as it comes. Prompts go out only while no answer
// streams, as the chat window allows.
class ChatModel {
public:
    ChatModel(SessionFixture& chat, quint32 seed) : m_chat(chat), m_random(seed) {
        // As the coordinator does: a new chat has no conversation and no answer yet.
        chat.session()->onNewChat = [this] {
            m_chat.manager->setCurrentConversationId(std::nullopt);
            m_chat.manager->setCurrentResponse(QString());
        };
    }

    QString lastStep;

    void step() {
        const int roll = m_random.bounded(100);
        if (roll < 25)
            send();
        else if (roll < 50)
            chunk();
        else if (roll < 68)
            end();
        else if (roll < 76)
            stop();
        else if (roll < 84)
            newChat();
        else if (roll < 93)
            unrelatedError();
        else
            dropAndReconnect();
    }

    // The chat shows its own requests' answers only, each in its own turn; a running answer shows
    // all of its chunks so far; a conversation is never an earlier chat's.
    void check() {
        ChatSession* session = m_chat.session();
        const int latest = latestOfTheChat();
        for (const ChatMessage& turn : session->messages()) {
            const int asked = turn.userPrompt.mid(1).toInt();
            QVERIFY2(QSet<int>{asked}.contains(from(turn.aiResponse.value_or(QString()))),
                     qPrintable(turn.userPrompt + ": " + turn.aiResponse.value_or(QString())));
        }
        QVERIFY2(QSet<int>{latest}.contains(from(session->streamingResponse())),
                 qPrintable(session->streamingResponse()));
        QVERIFY2(QSet<int>{latest}.contains(from(m_chat.manager->currentResponse())),
                 qPrintable(m_chat.manager->currentResponse()));
        QVERIFY2(requestsOfTheChat().contains(from(session->lastCompletedResponse())),
                 qPrintable(session->lastCompletedResponse()));
        if (const std::optional<QString> id = m_chat.manager->currentConversationId()) {
            QVERIFY2(id->startsWith(QStringLiteral("conv-r")), qPrintable(*id));
            QVERIFY2(requestsOfTheChat().contains(id->mid(6).toInt()), qPrintable(*id));
        }
        if (const Request* running = live()) {
            QCOMPARE(session->streamingResponse(), running->chunks.join(QString()));
            QVERIFY(m_chat.manager->isStreaming());
        }
    }

private:
    struct Request {
        int number = 0;
        int chat = 0;
        QStringList chunks;
        // The stop, an error or missing credits ended its answer as far as the chat is concerned.
        bool ended = false;
        bool stopped = false;
    };

    // The requests whose numbers a text's chunks carry.
    static QSet<int> from(const QString& text) {
        QSet<int> numbers;
        for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            numbers.insert(token.mid(1, token.indexOf(QLatin1Char('.')) - 1).toInt());
        return numbers;
    }
    QSet<int> requestsOfTheChat() const {
        QSet<int> numbers;
        for (const Request& request : m_sent) {
            if (request.chat == m_currentChat)
                numbers.insert(request.number);
        }
        return numbers;
    }
    int latestOfTheChat() const {
        for (auto it = m_sent.crbegin(); it != m_sent.crend(); ++it) {
            if (it->chat == m_currentChat)
                return it->number;
        }
        return 0;
    }
    // The request whose answer the chat shows as it comes: the chat's last, on the server's wire,
    // and not ended for the chat.
    const Request* live() const {
        const int latest = latestOfTheChat();
        for (const Request& request : m_wire) {
            if (request.number == latest && !request.ended)
                return &request;
        }
        return nullptr;
    }
    bool isLive(const Request& request) const {
        const Request* running = live();
        return running && running->number == request.number;
    }

    // Waits until the connection has handled what the server sent so far.
    bool caughtUp(QJsonArray steps, bool release) {
        const QString marker = QStringLiteral("marker-%1").arg(++m_markers);
        steps.append(QJsonObject{
            {"send", QJsonObject{{"type", "quick_actions_list"},
                                 {"actions",
                                  QJsonArray{QJsonObject{{"id", marker}, {"name", "marker"}}}}}}});
        if (release)
            m_chat.server->release(steps);
        else
            m_chat.server->push(steps);
        return QTest::qWaitFor(
            [&] { return m_chat.manager->customQuickActions().value(0).id == marker; },
            Patience::processMs);
    }
    static QJsonObject sent(const QJsonObject& frame) { return QJsonObject{{"send", frame}}; }

    void send() {
        lastStep = "send";
        ChatSession* session = m_chat.session();
        if (!m_chat.manager->isConnected() || session->isStreaming())
            return;
        const int number = ++m_prompts;
        lastStep += QStringLiteral(" p%1").arg(number);
        const qsizetype before = m_chat.sent(QStringLiteral("chat")).size();
        session->setInputText(QStringLiteral("p%1").arg(number));
        session->sendMessage();
        QVERIFY2(
            QTest::qWaitFor([&] { return m_chat.sent(QStringLiteral("chat")).size() > before; },
                            Patience::processMs),
            "the prompt did not go out");
        m_sent.append(Request{.number = number, .chat = m_currentChat});
        m_wire.append(m_sent.last());
    }

    // A chunk of the answer the server works on.
    void chunk() {
        lastStep = "chunk";
        if (m_wire.isEmpty())
            return;
        Request& busy = m_wire.first();
        const QString text = QStringLiteral("r%1.%2 ").arg(busy.number).arg(busy.chunks.size() + 1);
        lastStep += QLatin1Char(' ') + text;
        busy.chunks.append(text);
        QVERIFY(caughtUp(QJsonArray{sent(ChatPeer::chunk(text, busy.chunks.size() == 1))}, false));
    }

    // The server is done with the answer it works on, and goes on with the next request.
    void end() {
        lastStep = "end";
        if (m_wire.isEmpty())
            return;
        const bool wasLive = isLive(m_wire.first());
        const Request busy = m_wire.takeFirst();
        const QString id = QStringLiteral("r%1").arg(busy.number);
        const QJsonObject done = ChatPeer::done("conv-" + id, "a-" + id, "u-" + id);
        const QJsonObject error{{"type", "error"}, {"error", id + " failed"}};
        const QJsonObject credits{{"type", "credits_exhausted"}, {"message", "No credits left."}};
        QJsonArray steps;
        bool completes = false;
        const int roll = m_random.bounded(100);
        if (busy.stopped && roll < 30) {
            lastStep += " silently";
        } else if (roll < 55) {
            lastStep += " done";
            steps.append(sent(done));
            completes = wasLive;
        } else if (roll < 70) {
            lastStep += " error";
            steps.append(sent(error));
        } else if (roll < 80) {
            lastStep += " error, done";
            steps = {sent(error), sent(done)};
        } else if (roll < 90) {
            lastStep += " credits";
            steps.append(sent(credits));
        } else {
            lastStep += " credits, done";
            steps = {sent(credits), sent(done)};
        }
        QVERIFY(caughtUp(steps, true));
        if (completes) {
            // The chat's own answer is complete, in its own turn, with its conversation.
            ChatSession* session = m_chat.session();
            const QString text = busy.chunks.join(QString());
            QCOMPARE(session->messages().last().userPrompt, QStringLiteral("p%1").arg(busy.number));
            QCOMPARE(session->messages().last().aiResponse.value_or(QString()), text);
            QCOMPARE(m_chat.manager->currentConversationId(), std::optional<QString>("conv-" + id));
            QVERIFY(!m_chat.manager->isStreaming());
        }
    }

    void stop() {
        lastStep = "stop";
        if (!m_chat.session()->isStreaming())
            return;
        const qsizetype stops = m_chat.sent(QStringLiteral("stop_stream")).size();
        m_chat.session()->stopStreaming();
        for (Request& request : m_wire) {
            request.ended = true;
            request.stopped = true;
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return m_chat.sent(QStringLiteral("stop_stream")).size() > stops; },
            Patience::processMs));
    }

    void newChat() {
        lastStep = "new chat";
        m_chat.session()->startNewChat();
        ++m_currentChat;
    }

    // An error frame about something else comes while the server works on an answer: as far as
    // the chat can tell, that answer has failed.
    void unrelatedError() {
        lastStep = "unrelated error";
        if (!m_wire.isEmpty())
            m_wire.first().ended = true;
        QVERIFY(caughtUp(QJsonArray{sent(QJsonObject{
                             {"type", "error"}, {"error", "The MCP server could not be started"}})},
                         false));
    }

    void dropAndReconnect() {
        lastStep = "drop and reconnect";
        if (!m_chat.manager->isConnected())
            return;
        const qsizetype connections = m_chat.sent(QStringLiteral("update_browser_settings")).size();
        m_chat.server->push(QJsonArray{QJsonObject{{"abort", true}}});
        QVERIFY(
            QTest::qWaitFor([&] { return !m_chat.manager->isConnected(); }, Patience::processMs));
        m_wire.clear();
        check();
        m_chat.manager->connect();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_chat.manager->isConnected() &&
                       m_chat.sent(QStringLiteral("update_browser_settings")).size() > connections;
            },
            Patience::processMs));
    }

    SessionFixture& m_chat;
    QRandomGenerator m_random;
    int m_prompts = 0;
    int m_markers = 0;
    int m_currentChat = 0;
    // Every request sent, and those the server has not finished, oldest first.
    QList<Request> m_sent;
    QList<Request> m_wire;
};

} // namespace

// The floating chat against its model, over a fixed table of seeds.
class ChatModelTest : public QObject {
    Q_OBJECT
    // How many seeds CI runs, and how many steps each.
    static constexpr int seeds = 200;
    static constexpr int steps = 30;

private slots:
    // Random sequences of prompts, chunks, completions, failures, stops, new chats, error frames
    // about something else and dropped connections, against a server that answers one chat
    // request after the other: after every step the chat shows only its own requests' answers,
    // each in its own turn, and the answer it waits for as it comes. A fixed table of seeds (see
    // addModelSeeds).
    void randomSequencesShowOnlyTheChatsOwnAnswers_data() { addModelSeeds({}, seeds); }
    void randomSequencesShowOnlyTheChatsOwnAnswers() {
        QFETCH(quint32, seed);
        const auto report = reportSeedOnFailure(seed);
        SessionFixture chat;
        QVERIFY(chat.start(true) && chat.connect());
        // The server is busy with each chat request until the model ends its answer.
        chat.server->setScript(
            QJsonObject{{"replies", QJsonObject{{"chat", FakeLocalServer::held()}}}});
        ChatModel model(chat, seed);
        for (int step = 0; step < steps; ++step) {
            model.step();
            if (!QTest::currentTestFailed())
                model.check();
            if (QTest::currentTestFailed()) {
                qWarning("at step %d: %s", step, qPrintable(model.lastStep));
                return;
            }
        }
    }
};

QTEST_GUILESS_MAIN(ChatModelTest)
#include "ChatModelTest.moc"
