#include "ChatServerSupport.h"

#include "chat/ChatSession.h"
#include "server/ModelDriver.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

// The floating chat against a model of what it may show, on a local server that handles each
// message on its own (its behaviour drawn from the matrix for the seed), on a connection that
// pings it several times within each answer, so that pongs (at once, late or never) fall between
// the chunks, stops, errors and "done"s of the answers. The model asks (also while an answer
// streams or a stopped one settles), sends quick actions, stops, starts new chats, has the server
// send an error about something else, lets the server go on, and drops the connection; each
// answer ends as the model planned it (a "done", an error, no credits, with or without a "done"
// after, or nothing). Every request is tagged ("p3", "q5"), and so is every chunk of its answer
// ("p3.2"). The quiet time that settles a stopped answer passes only when the model moves the
// connection's clock, once everything the server sent has come.
//
// What the chat must show, however the frames fall between the steps:
// - every turn shows a part of its own answer at most, as it came, and never another's;
// - no request goes out while another's answer may still run on the connection;
// - no conversation of a chat that was left becomes current;
// - every question asked goes out (but those asked before a connection dropped), in the order
//   asked, in its own chat's conversation: the one its chat's last completed request named;
// - once the server is idle: the newest request of the chat, not stopped, whose whole answer and
//   "done" came, shows it whole in its turn, completed, in its conversation.
class ChatModel {
public:
    ChatModel(SessionFixture& chat, quint32 seed)
        : m_chat(chat), m_random(seed), m_log(*chat.manager) {
        // As the coordinator does: a new chat has no conversation and no answer yet.
        chat.session()->onNewChat = [this] {
            m_chat.manager->setCurrentConversationId(std::nullopt);
            m_chat.manager->setCurrentResponse(QString());
        };
    }

    QString lastStep;

    void step() {
        const int roll = m_random.bounded(100);
        if (roll < 24)
            ask(QStringLiteral("p"));
        else if (roll < 30)
            ask(QStringLiteral("q"));
        else if (roll < 40)
            stop();
        else if (roll < 48)
            newChat();
        else if (roll < 54)
            unrelatedError();
        else if (roll < 80)
            goOn();
        else if (roll < 94)
            QVERIFY2(settle(), "the server did not settle");
        else
            dropAndReconnect();
    }

    // Waits until the server is idle and everything it sent has been handled, letting a stopped
    // answer's quiet time pass so that what waits behind it goes out, until nothing waits: what
    // the chat shows now is final.
    bool settle() {
        if (!m_chat.settle())
            return false;
        m_settled = true;
        return true;
    }

    void check() {
        ChatSession* session = m_chat.session();
        const QList<ChatMessage>& turns = session->messages();
        QList<const Request*> ofTheChat;
        for (const Request& request : std::as_const(m_requests)) {
            if (request.chat == m_chatNumber)
                ofTheChat.append(&request);
        }
        QCOMPARE(turns.size(), ofTheChat.size());
        const QString stream = session->streamingResponse();
        // Every turn: a part of its own answer, as it came. The stream of the last goes on from
        // what its turn kept at a failure.
        for (qsizetype i = 0; i < turns.size(); ++i) {
            const QString text = i == turns.size() - 1 && !stream.isEmpty()
                                     ? stream
                                     : turns[i].aiResponse.value_or(QString());
            const QString own = chunksOf(ofTheChat[i]->tag);
            QVERIFY2(own.startsWith(text), qPrintable(ofTheChat[i]->tag + " shows \"" + text +
                                                      "\", came \"" + own + '"'));
        }
        if (const std::optional<QString> id = m_chat.manager->currentConversationId())
            QVERIFY2(!m_leftConversations.contains(*id), qPrintable(*id));
        if (!m_settled)
            return;
        QCOMPARE(m_chat.server->overlaps(), 0);
        checkWhatWentOut();
        if (QTest::currentTestFailed() || ofTheChat.isEmpty())
            return;
        const Request& newest = *ofTheChat.last();
        if (newest.stopped || newest.dropped || !wholeAnswerCame(newest.tag))
            return;
        const QString newestShows =
            stream.isEmpty() ? turns.last().aiResponse.value_or(QString()) : stream;
        QCOMPARE(newestShows, chunksOf(newest.tag));
        QCOMPARE(turns.last().assistantMessageId, std::optional<QString>("a-" + newest.tag));
        QCOMPARE(m_chat.manager->currentConversationId().value_or("none"), conversationOf(newest));
        QVERIFY(!session->isThinking());
        QVERIFY(!m_chat.manager->isStreaming());
    }

private:
    struct Request {
        QString tag;
        int chat = 0;
        bool stopped = false;
        // The connection dropped before its answer had come.
        bool dropped = false;
    };

    // Every request asked went out once, in the order asked, but those the connection took with
    // it; each in its own chat's conversation.
    void checkWhatWentOut() {
        const QList<QJsonObject> sent = m_chat.sent(QStringLiteral("chat"));
        QStringList sentTags;
        for (const QJsonObject& frame : sent)
            sentTags.append(tagOf(frame));
        QStringList expected;
        for (const Request& request : std::as_const(m_requests)) {
            if (sentTags.contains(request.tag) || !request.dropped)
                expected.append(request.tag);
        }
        QCOMPARE(sentTags, expected);
        // The conversation each went out in: that named by the "done" of the last request of its
        // chat before it that had one. A request goes out once the one before it has ended, so
        // such a "done" came before it went out; and once the server is idle, no later one
        // comes.
        QHash<int, QString> chatConversation;
        for (const QJsonObject& frame : sent) {
            const QString tag = tagOf(frame);
            const Request* request = find(tag);
            QVERIFY(request);
            const QString wentIn = frame.value("conversationId").toString("none");
            QVERIFY2(wentIn == chatConversation.value(request->chat, "none"),
                     qPrintable(tag + " went out in " + wentIn + ", its chat is in " +
                                chatConversation.value(request->chat, "none")));
            if (wholeAnswerCame(tag))
                chatConversation.insert(request->chat, conversationOf(*request));
        }
    }

    static QString tagOf(const QJsonObject& chatFrame) {
        return chatFrame.value("text").toString().split(QLatin1Char('\n')).last();
    }
    const Request* find(const QString& tag) const {
        for (const Request& request : m_requests) {
            if (request.tag == tag)
                return &request;
        }
        return nullptr;
    }
    QString chunksOf(const QString& tag) const {
        QString text;
        for (const QJsonObject& frame : m_log.frames()) {
            const QString chunk = frame.value("text").toString();
            if (frame.value("type") == "chunk" && chunk.startsWith(tag + '.'))
                text += chunk;
        }
        return text;
    }
    bool wholeAnswerCame(const QString& tag) const {
        return std::any_of(
            m_log.frames().begin(), m_log.frames().end(), [&](const QJsonObject& frame) {
                return frame.value("type") == "done" && frame.value("messageId") == "a-" + tag;
            });
    }
    // The conversation a request's "done" named.
    QString conversationOf(const Request& request) const {
        for (const QJsonObject& frame : m_log.frames()) {
            if (frame.value("type") == "done" && frame.value("messageId") == "a-" + request.tag)
                return frame.value("conversationId").toString();
        }
        return QStringLiteral("none");
    }

    // The next answer: a few chunks, then a "done", a failure (with or without a "done" after
    // it), no credits, or nothing.
    QJsonObject plan() {
        static const QStringList ends{"done",   "done",          "done",    "done",
                                      "error",  "errorThenDone", "credits", "creditsThenDone",
                                      "nothing"};
        return QJsonObject{{"chunks", 1 + int(m_random.bounded(5))},
                           {"firstMs", 10 + int(m_random.bounded(4)) * 20},
                           {"end", ends.at(int(m_random.bounded(ends.size())))}};
    }

    // Asks, from the chat's input ("p") or as a quick action ("q"), also while an answer streams
    // or a stopped one settles.
    void ask(const QString& kind) {
        const QString tag = kind + QString::number(++m_asked);
        lastStep = "ask " + tag;
        if (!m_chat.manager->isConnected())
            return;
        ChatSession* session = m_chat.session();
        // Every earlier answer on its way is stopped by this question.
        for (Request& request : m_requests)
            request.stopped = true;
        m_chat.server->plan(QStringLiteral("chat"), plan());
        if (kind == "p") {
            session->setInputText(tag);
            session->sendMessage();
        } else {
            // As the coordinator sends a quick action: in the current conversation.
            m_chat.manager->beginChatRequest(tag, {}, m_chat.manager->currentConversationId());
        }
        m_requests.append(Request{.tag = tag, .chat = m_chatNumber});
        m_settled = false;
    }

    void stop() {
        lastStep = "stop";
        if (!m_chat.session()->isStreaming())
            return;
        m_chat.session()->stopStreaming();
        for (Request& request : m_requests)
            request.stopped = true;
        m_settled = false;
    }

    void newChat() {
        lastStep = "new chat";
        if (const std::optional<QString> id = m_chat.manager->currentConversationId())
            m_leftConversations.insert(*id);
        m_chat.session()->startNewChat();
        ++m_chatNumber;
        m_settled = false;
    }

    void unrelatedError() {
        lastStep = "error about something else";
        m_chat.server->send(
            QJsonObject{{"type", "error"}, {"error", "Failed to connect MCP server 'files'"}});
        m_settled = false;
    }

    // Lets the server go on for a few frames, or until it has nothing more to send.
    void goOn() {
        const int frames = 1 + int(m_random.bounded(6));
        lastStep = QStringLiteral("go on for %1 frames").arg(frames);
        const qsizetype from = m_log.size();
        QVERIFY(
            QTest::qWaitFor([&] { return m_log.size() >= from + frames || m_chat.server->idle(); },
                            Patience::processMs));
        m_settled = false;
    }

    void dropAndReconnect() {
        lastStep = "drop and reconnect";
        if (!m_chat.manager->isConnected())
            return;
        const qsizetype connections = m_chat.sent(QStringLiteral("update_browser_settings")).size();
        m_chat.server->push(QJsonArray{QJsonObject{{"abort", true}}});
        QVERIFY(
            QTest::qWaitFor([&] { return !m_chat.manager->isConnected(); }, Patience::processMs));
        for (Request& request : m_requests)
            request.dropped = true;
        m_chat.manager->connect();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_chat.manager->isConnected() &&
                       m_chat.sent(QStringLiteral("update_browser_settings")).size() > connections;
            },
            Patience::processMs));
        m_settled = false;
    }

    SessionFixture& m_chat;
    QRandomGenerator m_random;
    FrameLog m_log;
    int m_asked = 0;
    int m_chatNumber = 0;
    bool m_settled = false;
    QList<Request> m_requests;
    QSet<QString> m_leftConversations;
};

} // namespace

// The floating chat against its model, over a fixed table of seeds.
class ChatModelTest : public QObject {
    Q_OBJECT
    // How many seeds CI runs, and how many steps each.
    static constexpr int seeds = 200;
    static constexpr int steps = 24;
    // Shorter than an answer takes (see ServerMatrix), so pings fall within every answer.
    static constexpr int pingIntervalMs = 40;

private slots:
    // Random sequences of questions (also while an answer streams), quick actions, stops, new
    // chats, errors about something else, the server going on, and dropped connections, against
    // a server that handles each message on its own, its behaviour drawn from the matrix for the
    // seed: one request in flight at a time, every question out in its own chat's conversation,
    // every turn only its own answer, the newest whole. A fixed table of seeds (see
    // addModelSeeds): those that found a fault, then 1 to `seeds`.
    void randomSequencesShowOnlyTheChatsOwnAnswers_data() {
        addModelSeeds({176209607u, 2207313218u, 1682815008u, 4155229402u, 2790296533u, 2225064530u,
                       2531314071u, 2379355012u, 2511465029u, 2051398644u},
                      seeds);
    }
    void randomSequencesShowOnlyTheChatsOwnAnswers() {
        QFETCH(quint32, seed);
        SessionFixture chat;
        chat.pingIntervalMs = pingIntervalMs;
        QVERIFY(chat.start(true) && chat.connect());
        const ServerMatrix matrix = ServerMatrix::draw(seed);
        chat.server->setBehaviour(matrix.behaviour());
        ChatModel model(chat, seed);
        runModel(model, seed, matrix, steps);
    }
};

QTEST_GUILESS_MAIN(ChatModelTest)
#include "ChatModelTest.moc"
