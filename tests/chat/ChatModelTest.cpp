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
// the chunks, stops, errors and "done"s of the answers. The model asks (also
// while an answer streams), sends quick actions, stops, starts new chats, has the server send an
// error about something else, lets the server go on, and drops the connection; each answer ends
// as the model planned it (a "done", an error, no credits, with or without a "done" after, or
// nothing). Every request is tagged ("p3", "q5"), and so is every chunk of its answer ("p3.2").
//
// What the chat must show, however the frames fall between the steps:
// - the rest of an answer that began before a later request was asked never reaches that later
//   request's turn, and the rest of one that began before a new chat never reaches the new chat;
// - no conversation current when a new chat began becomes current again;
// - while the newest request's answer streams, and every earlier answer had begun before it was
//   asked, the chat shows all of it that has come;
// - once the server is idle: the newest request, not stopped, whose whole answer and "done" came,
//   shows it whole (where two answers streamed at once, all its chunks in order) in its turn,
//   completed, in its conversation; every other turn holds a part of its own answer at most, and
//   whatever a turn showed when a later request was asked stays.
class ChatModel {
public:
    ChatModel(SessionFixture& chat, quint32 seed, const ServerMatrix& matrix)
        : m_chat(chat), m_random(seed), m_beside(matrix.second == QLatin1String("beside")),
          m_log(*chat.manager) {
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

    // Waits until the server is idle and everything it sent has been handled: what the chat
    // shows now is final.
    bool settle() {
        if (!::settle(*m_chat.server, *m_chat.manager))
            return false;
        m_settled = true;
        return true;
    }

    void check() {
        ChatSession* session = m_chat.session();
        const QList<ChatMessage>& turns = session->messages();
        // Which request each turn is: the model's requests of the chat shown, in order.
        QList<const Request*> ofTheChat;
        for (const Request& request : std::as_const(m_requests)) {
            if (request.chat == m_chatNumber)
                ofTheChat.append(&request);
        }
        QCOMPARE(turns.size(), ofTheChat.size());
        const QString stream = session->streamingResponse();
        // The tails kept out.
        if (!m_beside) {
            for (qsizetype i = 0; i < turns.size(); ++i) {
                const QString text = turns[i].aiResponse.value_or(QString()) +
                                     (i == turns.size() - 1 ? stream : QString());
                for (const QString& tag : ChatPeer::tagsIn(text))
                    QVERIFY2(!ofTheChat[i]->begunBefore.contains(tag),
                             qPrintable(ofTheChat[i]->tag + " shows the rest of " + tag));
            }
        }
        if (const std::optional<QString> id = m_chat.manager->currentConversationId())
            QVERIFY2(!m_leftConversations.contains(*id), qPrintable(*id));
        if (ofTheChat.isEmpty())
            return;
        const Request& newest = *ofTheChat.last();
        const QString newestShows =
            stream.isEmpty() ? turns.last().aiResponse.value_or(QString()) : stream;
        // The newest answer as it comes.
        if (!m_beside && !newest.stopped && newest.allEarlierBegun && firstChunkCame(newest) &&
            !newest.dropped) {
            QVERIFY2(newestShows == chunksSoFar(newest),
                     qPrintable(newest.tag + " shows \"" + newestShows + "\", came \"" +
                                chunksSoFar(newest) + "\""));
        }
        // What each turn showed of its own answer when a later request was asked stays.
        for (qsizetype i = 0; i + 1 < turns.size(); ++i) {
            if (!ofTheChat[i]->allEarlierBegun || m_beside)
                continue;
            const QString text = turns[i].aiResponse.value_or(QString());
            QVERIFY2(
                text.startsWith(ofTheChat[i]->shownWhenLeft),
                qPrintable(ofTheChat[i]->tag + ": " + text + " / " + ofTheChat[i]->shownWhenLeft));
        }
        if (!m_settled)
            return;
        // Once the server is idle: the turns, and the newest answer whole.
        for (qsizetype i = 0; i < turns.size(); ++i) {
            const QString text = turns[i].aiResponse.value_or(QString());
            const QStringList tags = ChatPeer::tagsIn(text);
            if (m_beside || (i == turns.size() - 1 && !wholeAnswerCame(newest)))
                continue;
            const QString owner = ownerOf(*ofTheChat[i], tags);
            QVERIFY2(tags.isEmpty() || tags == QStringList{owner},
                     qPrintable(ofTheChat[i]->tag + ": " + text));
            QVERIFY2(chunksOf(owner).startsWith(text), qPrintable(ofTheChat[i]->tag + ": " + text));
        }
        if (newest.stopped || newest.dropped || !wholeAnswerCame(newest))
            return;
        const QString whole = allChunks(newest);
        if (m_beside) {
            QVERIFY2(inOrder(newestShows, whole),
                     qPrintable(newest.tag + ": " + newestShows + " / " + whole));
            return;
        }
        QCOMPARE(newestShows, whole);
        QCOMPARE(turns.last().assistantMessageId, std::optional<QString>("a-" + newest.tag));
        const QString current = m_chat.manager->currentConversationId().value_or("none");
        QVERIFY2(current == newest.conversation,
                 qPrintable(newest.tag + " in " + newest.conversation + ", current " + current));
        QVERIFY(!session->isThinking());
    }

private:
    struct Request {
        QString tag;
        int chat = 0;
        QString conversation;
        // Requests whose answers had begun (their first chunk had come) when it was asked.
        QSet<QString> begunBefore;
        // Every earlier request on the connection had begun when it was asked.
        bool allEarlierBegun = true;
        // What its turn showed when a later request of its chat was asked.
        QString shownWhenLeft;
        bool stopped = false;
        bool dropped = false;
    };

    // The tags whose first chunk has come so far.
    QSet<QString> begun() const {
        QSet<QString> tags;
        for (const QJsonObject& frame : m_log.frames()) {
            if (frame.value("type") == "chunk" && frame.value("isFirst").toBool())
                tags.insert(ChatPeer::tagsIn(frame.value("text").toString()).value(0));
        }
        return tags;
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
    QString chunksSoFar(const Request& request) const { return chunksOf(request.tag); }
    // Whose answer a settled turn may show: its own; or, when its own never began, that of an
    // earlier request whose answer began only after the turn was asked. A server that cancels
    // an answer on the next request may have begun it before that request reached it: nothing
    // the frames carry tells that answer from the turn's own.
    QString ownerOf(const Request& turn, const QStringList& shown) const {
        if (shown.size() != 1 || shown.first() == turn.tag || firstChunkCame(turn) ||
            turn.begunBefore.contains(shown.first()))
            return turn.tag;
        for (const Request& request : std::as_const(m_requests)) {
            if (request.tag == turn.tag)
                break;
            if (request.tag == shown.first())
                return request.tag;
        }
        return turn.tag;
    }
    bool firstChunkCame(const Request& request) const { return begun().contains(request.tag); }
    // All of the request's chunks and its "done" have come.
    bool wholeAnswerCame(const Request& request) const {
        return std::any_of(m_log.frames().begin(), m_log.frames().end(),
                           [&](const QJsonObject& frame) {
                               return frame.value("type") == "done" &&
                                      frame.value("messageId") == "a-" + request.tag;
                           });
    }
    // The request's answer was planned to end with a "done" after all its chunks.
    QString allChunks(const Request& request) const { return chunksSoFar(request); }
    static bool inOrder(const QString& shown, const QString& whole) {
        qsizetype from = 0;
        for (const QString& chunk : whole.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            from = shown.indexOf(chunk + ' ', from);
            if (from < 0)
                return false;
            from += chunk.size();
        }
        return true;
    }

    // The next answer: a few chunks, then a "done", a failure (with or without a "done" after
    // it), no credits, or nothing.
    QJsonObject plan() {
        static const QStringList ends{"done",   "done",          "done",    "done",
                                      "error",  "errorThenDone", "credits", "creditsThenDone",
                                      "nothing"};
        return QJsonObject{{"chunks", 1 + int(m_random.bounded(5))},
                           {"end", ends.at(int(m_random.bounded(ends.size())))}};
    }

    // Asks, from the chat's input ("p") or as a quick action ("q"), also while an answer streams.
    void ask(const QString& kind) {
        const QString tag = kind + QString::number(++m_asked);
        lastStep = "ask " + tag;
        if (!m_chat.manager->isConnected())
            return;
        ChatSession* session = m_chat.session();
        // The turn asked before keeps what it shows now.
        for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
            if (it->chat == m_chatNumber) {
                it->shownWhenLeft = session->streamingResponse().isEmpty()
                                        ? session->messages().last().aiResponse.value_or(QString())
                                        : session->streamingResponse();
                break;
            }
        }
        m_chat.server->plan(QStringLiteral("chat"), plan());
        Request request{.tag = tag, .chat = m_chatNumber, .begunBefore = begun()};
        for (const Request& earlier : std::as_const(m_requests)) {
            if (!earlier.dropped && !request.begunBefore.contains(earlier.tag))
                request.allEarlierBegun = false;
        }
        const qsizetype before = m_chat.sent(QStringLiteral("chat")).size();
        if (kind == "p") {
            session->setInputText(tag);
            session->sendMessage();
        } else {
            // As the coordinator sends a quick action: in the current conversation.
            m_chat.manager->beginChatRequest(tag, {}, m_chat.manager->currentConversationId());
        }
        m_requests.append(request);
        m_settled = false;
        QVERIFY2(
            QTest::qWaitFor([&] { return m_chat.sent(QStringLiteral("chat")).size() > before; },
                            Patience::processMs),
            "the request did not go out");
        // The conversation it went out in: a "done" that came while the chat waited to send it
        // may have made another current. The server names a new one after the request.
        m_requests.last().conversation = m_chat.sent(QStringLiteral("chat"))
                                             .last()
                                             .value("conversationId")
                                             .toString("conv-" + tag);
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
    bool m_beside = false;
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
    // seed: the chat shows the newest answer whole and keeps every earlier one to its own turn and
    // chat. A fixed table of seeds (see addModelSeeds).
    void randomSequencesShowOnlyTheChatsOwnAnswers_data() { addModelSeeds({}, seeds); }
    void randomSequencesShowOnlyTheChatsOwnAnswers() {
        QFETCH(quint32, seed);
        SessionFixture chat;
        chat.pingIntervalMs = pingIntervalMs;
        QVERIFY(chat.start(true) && chat.connect());
        const ServerMatrix matrix = ServerMatrix::draw(seed);
        chat.server->setBehaviour(matrix.behaviour());
        ChatModel model(chat, seed, matrix);
        runModel(model, seed, matrix, steps);
    }
};

QTEST_GUILESS_MAIN(ChatModelTest)
#include "ChatModelTest.moc"
