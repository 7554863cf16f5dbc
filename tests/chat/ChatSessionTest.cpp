#include "ChatServerSupport.h"

#include "chat/AttachmentReader.h"
#include "chat/ChatSession.h"
#include "server/StdoutCapture.h"
#include "support/LoopWatch.h"
#include "support/Patience.h"
#include "support/PipeReleaser.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QWebSocket>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {
const DetectedContent alphaText{DetectedContent::ContentType::text, QStringLiteral("alpha"),
                                std::nullopt};
const DetectedContent betaText{DetectedContent::ContentType::text, QStringLiteral("beta"),
                               std::nullopt};

Message stored(const QString& id, const QString& role, const QString& content) {
    Message message;
    message.id = id;
    message.conversation_id = QStringLiteral("conv-1");
    message.role = role;
    message.content = content;
    return message;
}

} // namespace

// The conversation state of the floating chat without its views: turns, contexts, the events of
// the connection, loading from history, new chats and feedback.
class ChatSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> chat;
    QTemporaryDir m_runtime;

    ChatSession* session() const { return chat->session(); }

    // A chat on a connection that is up.
    bool openConnected() {
        chat = std::make_unique<SessionFixture>();
        return chat->start(true) && chat->connect();
    }

    // Pastes a picture into the chat, as Ctrl+V would: the path of the file the chat wrote.
    QString paste(QColor color) {
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(color);
        QMimeData data;
        data.setImageData(image);
        std::optional<QList<ChatAttachment>> pasted;
        AttachmentReader::fromMimeData(&data, session(),
                                       [&](const QList<ChatAttachment>& got) { pasted = got; });
        if (!QTest::qWaitFor([&] { return pasted.has_value(); }, Patience::processMs) ||
            pasted->size() != 1)
            return {};
        session()->addAttachments(*pasted);
        return pasted->first().fileRequest.path;
    }

    // Sends the messages as the server, then waits until the connection has handled them all.
    bool arrive(const QList<QJsonObject>& frames) {
        QJsonArray steps;
        for (const QJsonObject& frame : frames)
            steps.append(QJsonObject{{"send", frame}});
        return handled(steps, [&](const QJsonArray& marked) { chat->server->push(marked); });
    }
    // Sends the steps with a marker after them, and waits until the connection has seen it.
    bool handled(QJsonArray steps, const std::function<void(const QJsonArray&)>& send) {
        static int seen = 0;
        const QString marker = QStringLiteral("seen-%1").arg(++seen);
        steps.append(QJsonObject{
            {"send",
             QJsonObject{{"type", "quick_actions_list"},
                         {"actions", QJsonArray{QJsonObject{{"id", marker}, {"name", "seen"}}}}}}});
        send(steps);
        return QTest::qWaitFor(
            [&] { return chat->manager->customQuickActions().value(0).id == marker; },
            Patience::processMs);
    }
private slots:
    // Pasted pictures go to the private folder under a runtime directory of the test's own.
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void cleanup() { chat.reset(); }

    // Nothing of the answer to a request of a chat that was left reaches the new chat: not its
    // text, not its completion, not its conversation. The new chat's own request is answered as
    // usual; asked while the old answer was still coming, it stops that answer and goes out once
    // the answer has ended.
    void answerOfALeftChatDoesNotReachTheNewOne_data() {
        QTest::addColumn<bool>("askedBeforeItEnds");
        QTest::newRow("new prompt after the old answer") << false;
        QTest::newRow("new prompt while the old answer comes") << true;
    }
    void answerOfALeftChatDoesNotReachTheNewOne() {
        QFETCH(bool, askedBeforeItEnds);
        QVERIFY(openConnected());
        QVERIFY(chat->send(QStringLiteral("first")));
        QVERIFY(arrive({ChatPeer::chunk(QStringLiteral("Old "), true)}));
        QCOMPARE(session()->streamingResponse(), QStringLiteral("Old "));
        session()->startNewChat();
        if (askedBeforeItEnds) {
            session()->setInputText(QStringLiteral("second"));
            session()->sendMessage();
            QTRY_VERIFY(chat->server->types().contains(QStringLiteral("stop_stream")));
            QCOMPARE(chat->sent(QStringLiteral("chat")).size(), 1);
        }
        QVERIFY(arrive({ChatPeer::chunk(QStringLiteral("answer")),
                        ChatPeer::done(QStringLiteral("conv-old"), "a-old", "u-old")}));
        if (askedBeforeItEnds) {
            QVERIFY(chat->waitUntilSent(2));
            QVERIFY(!chat->sent(QStringLiteral("chat")).last().contains("conversationId"));
        }
        QVERIFY(session()->streamingResponse().isEmpty());
        QVERIFY(session()->lastCompletedResponse().isEmpty());
        QVERIFY(!chat->manager->currentResponse().contains(QStringLiteral("answer")));
        QCOMPARE(chat->manager->currentConversationId(), std::optional<QString>());
        QCOMPARE(session()->messages().size(), askedBeforeItEnds ? 1 : 0);
        if (askedBeforeItEnds) {
            QVERIFY(!session()->messages().last().aiResponse);
            QVERIFY(session()->isThinking());
            QVERIFY(chat->manager->isStreaming());
        } else {
            QVERIFY(!chat->manager->isStreaming());
            QVERIFY(chat->send(QStringLiteral("second")));
        }
        QVERIFY(arrive({ChatPeer::chunk(QStringLiteral("New"), true),
                        ChatPeer::done(QStringLiteral("conv-new"), "a-new", "u-new")}));
        QCOMPARE(session()->lastCompletedResponse(), QStringLiteral("New"));
        QCOMPARE(session()->messages().size(), 1);
        QCOMPARE(session()->messages().last().userPrompt, QStringLiteral("second"));
        QCOMPARE(session()->messages().last().aiResponse, std::optional<QString>("New"));
        QCOMPARE(chat->manager->currentConversationId(), std::optional<QString>("conv-new"));
        QVERIFY(!chat->manager->isStreaming());
    }

    // Against a server that handles each message on its own (on timers of its own, answering
    // pings at once, late or never, acting on a stop at once or late, with a "done" or without,
    // queueing a second chat request or cancelling the running answer for it), what the server
    // sends for the newest question reaches it whole, in its own turn, which its "done"
    // completes; an earlier answer keeps to its own turn (the text it had when a later question
    // stopped it, all of it when the error was about something else) and never reaches a later
    // question or chat; the conversation is the last question's own. No question goes out while
    // another answer may still run.
    void answersReachTheirOwnTurn_data() {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QJsonObject>("firstPlan");
        // What happens to the first answer once `after` of its chunks have shown: "stop", a
        // "quick action", the next question ("ask"), or nothing more ("none").
        QTest::addColumn<QString>("interrupt");
        QTest::addColumn<int>("after");
        // A new chat before each later question.
        QTest::addColumn<bool>("newChat");
        // How many later questions, each asked once the one before has been answered; the first
        // at once, while the first answer may still be coming, or only once the server is idle.
        QTest::addColumn<int>("asks");
        QTest::addColumn<bool>("askAtOnce");
        const auto server = [](const QString& pong, int stopDelayMs = 0,
                               const QString& stopEnd = QStringLiteral("done"),
                               const QString& second = QStringLiteral("queue"), int chunks = 6) {
            return ChatPeer::concurrent(pong, stopDelayMs, stopEnd, second, chunks);
        };
        const QJsonObject plain;
        const QJsonObject failsAfterTwo{{"chunks", 2}, {"end", "error"}};
        const QJsonObject neverEnds{{"chunks", 2}, {"end", "nothing"}};
        const QJsonObject unrelatedError{{"chunks", 8}, {"unrelatedErrorAfter", 3}};
        const QJsonObject longAnswer{{"chunks", 12}};
        QTest::newRow("stop without a done, pongs late")
            << server("late", 0, "silent", "queue", 6) << plain << "stop" << 2 << false << 1
            << true;
        QTest::newRow("stop without a done, pongs never, four more questions")
            << server("never", 0, "silent", "queue", 6) << plain << "stop" << 2 << false << 4
            << false;
        QTest::newRow("failure without a done, pongs never")
            << server("never") << failsAfterTwo << "none" << 2 << false << 1 << true;
        QTest::newRow("failure without a done, pongs late, new chat")
            << server("late") << failsAfterTwo << "none" << 2 << true << 1 << true;
        QTest::newRow("stop acted on late with a done, pongs at once")
            << server("now", 400, "done") << plain << "stop" << 2 << false << 1 << true;
        QTest::newRow("stop acted on late with a done, pongs at once, new chat")
            << server("now", 400, "done") << plain << "stop" << 2 << true << 1 << true;
        QTest::newRow("stop acted on late without a done, new chat")
            << server("now", 400, "silent") << plain << "stop" << 2 << true << 1 << true;
        QTest::newRow("stop before the first chunk, acted on late")
            << server("now", 400, "done") << plain << "stop" << 0 << false << 1 << true;
        QTest::newRow("error about something else")
            << server("now") << unrelatedError << "none" << 3 << false << 0 << false;
        QTest::newRow("error about something else, then a question")
            << server("now") << unrelatedError << "none" << 3 << false << 1 << true;
        QTest::newRow("error about something else, then a new chat")
            << server("now") << unrelatedError << "none" << 3 << true << 1 << true;
        QTest::newRow("answer that never ends, then new chats")
            << server("now") << neverEnds << "none" << 2 << true << 2 << true;
        QTest::newRow("server cancels the running answer for a new chat's question")
            << server("now", 0, "done", "cancel") << longAnswer << "none" << 2 << true << 2 << true;
        QTest::newRow("question while the first is thinking, queued")
            << server("now") << plain << "ask" << 0 << false << 1 << true;
        QTest::newRow("question while the first is thinking, new chat, queued")
            << server("now") << plain << "ask" << 0 << true << 1 << true;
        QTest::newRow("quick action while an answer streams, queued")
            << server("now") << longAnswer << "quick action" << 2 << false << 0 << false;
        QTest::newRow("quick action while an answer streams, cancelled")
            << server("now", 0, "done", "cancel") << longAnswer << "quick action" << 2 << false << 0
            << false;
    }
    void answersReachTheirOwnTurn() {
        QFETCH(QJsonObject, behaviour);
        QFETCH(QJsonObject, firstPlan);
        QFETCH(QString, interrupt);
        QFETCH(int, after);
        QFETCH(bool, newChat);
        QFETCH(int, asks);
        QFETCH(bool, askAtOnce);
        const int chunks = behaviour.value("chat").toObject().value("chunks").toInt();
        QVERIFY(openConnected());
        chat->server->setBehaviour(behaviour);
        chat->server->plan(QStringLiteral("chat"), firstPlan);
        const int firstChunks = firstPlan.value("chunks").toInt(chunks);
        QVERIFY(chat->send(QStringLiteral("p1")));
        // What the first turn shows: the stream, or what a failure kept of it.
        const auto shownOfTheFirst = [&] {
            return session()->streamingResponse().isEmpty()
                       ? session()->messages().value(0).aiResponse.value_or(QString())
                       : session()->streamingResponse();
        };
        if (after > 0)
            QTRY_VERIFY(shownOfTheFirst().contains(QStringLiteral("p1.%1").arg(after)));
        if (firstPlan.value("end") == "error" || firstPlan.contains("unrelatedErrorAfter"))
            QTRY_VERIFY(session()->errorMessage().has_value());
        // What the first turn showed when the user went on.
        const QString shown = shownOfTheFirst();

        // The tags asked in the chat shown at the end, and each one's length.
        QStringList asked{QStringLiteral("p1")};
        if (interrupt == "stop") {
            session()->stopStreaming();
            QTRY_VERIFY(chat->server->types().contains(QStringLiteral("stop_stream")));
        } else if (interrupt == "quick action") {
            chat->manager->beginChatRequest(QStringLiteral("q1"));
            QVERIFY(chat->waitUntilSent(2));
            asked.append(QStringLiteral("q1"));
        }
        if (!askAtOnce || (interrupt == "none" && asks == 0))
            QVERIFY(chat->settle());
        if (interrupt == "ask")
            asks = std::max(asks, 1);
        for (int i = 0; i < asks; ++i) {
            if (newChat) {
                session()->startNewChat();
                asked.clear();
            }
            const QString tag = QStringLiteral("p%1").arg(i + 2);
            QVERIFY(chat->send(tag));
            asked.append(tag);
            // The later questions come once the one before has its answer.
            if (i + 1 < asks)
                QVERIFY(chat->settle());
        }
        QVERIFY(chat->settle());

        // Every turn holds its own answer only: the newest question's whole, completed, and so the
        // first one's when the server went on with it (an error about something else, and no
        // later question to stop it); an earlier one's a part of its own at most.
        QCOMPARE(chat->server->overlaps(), 0);
        const bool firstGoesOn =
            interrupt == "none" && firstPlan.contains("unrelatedErrorAfter") && !askAtOnce;
        const QList<ChatMessage>& turns = session()->messages();
        QCOMPARE(turns.size(), asked.size());
        for (qsizetype i = 0; i < turns.size(); ++i) {
            const QString tag = asked[i];
            const QString answer = turns[i].aiResponse.value_or(QString());
            const QString whole = ChatPeer::answerOf(tag, tag == "p1" ? firstChunks : chunks);
            QVERIFY2(whole.startsWith(answer), qPrintable(tag + ": " + answer));
            if (i == turns.size() - 1 || (tag == "p1" && firstGoesOn)) {
                QCOMPARE(answer, whole);
                QCOMPARE(turns[i].assistantMessageId, std::optional<QString>("a-" + tag));
            }
        }
        // The first turn keeps what it had shown when the user went on.
        if (asked.first() == "p1")
            QVERIFY2(turns.first().aiResponse.value_or(QString()).startsWith(shown),
                     qPrintable(turns.first().aiResponse.value_or(QString()) + " / " + shown));
        QVERIFY2(!session()->streamingResponse().contains(QStringLiteral(".")),
                 qPrintable(session()->streamingResponse()));
        for (const QString& tag : ChatPeer::tagsIn(chat->manager->currentResponse()))
            QCOMPARE(tag, asked.last());
        QVERIFY(!session()->isThinking());
        QVERIFY(!chat->manager->isStreaming());
        // The conversation is the one the last question's answer named.
        const QJsonObject last = chat->sent(QStringLiteral("chat")).last();
        const QString tag = asked.last();
        if (asks > 0 || interrupt == "quick action")
            QCOMPARE(chat->manager->currentConversationId(),
                     std::optional<QString>(
                         last.value("conversationId").toString(QStringLiteral("conv-") + tag)));
        if (newChat)
            QVERIFY(chat->manager->currentConversationId() != QStringLiteral("conv-p1"));
    }

    // One chat request in flight: a question asked while another answer runs (a quick action, a
    // question in a new chat, one after Stop) stops that answer and goes out once it has ended.
    // Against a server that answers one request at a time, cancels the running one for a new
    // one, or answers each beside the others, that may start a later answer first, mark the first
    // chunk of each model round or none, and answers in the conversation it is given: every turn
    // shows its own answer only, the newest whole and completed, the new chat stays in its own
    // conversation (a follow-up goes out in it), and a left or stopped answer's failure shows
    // nowhere.
    void eachQuestionGetsItsOwnAnswer_data() {
        QTest::addColumn<QJsonObject>("behaviour");
        // The plans of the chat requests, in the order they reach the server.
        QTest::addColumn<QJsonArray>("plans");
        // "ask <tag>", "quick <tag>", "new chat", "stop", "first <tag>" (waits until the tag's
        // first chunk has come), "settle" (until every answer has come).
        QTest::addColumn<QStringList>("steps");
        // The turns of the chat shown at the end, by tag.
        QTest::addColumn<QStringList>("turns");
        // The conversation each question went out in, in the order asked ("none": a new one).
        QTest::addColumn<QStringList>("wentIn");
        const auto server = [](const QString& second, const QString& stopEnd = "done",
                               int stopDelayMs = 0, const QString& isFirst = "once") {
            QJsonObject behaviour = ChatPeer::concurrent("now", stopDelayMs, stopEnd, second, 4);
            QJsonObject chat = behaviour.value("chat").toObject();
            chat.insert("isFirst", isFirst);
            behaviour.insert("chat", chat);
            return behaviour;
        };
        const auto first = [](int firstMs) { return QJsonObject{{"firstMs", firstMs}}; };
        // An answer still on its way when a late stop acts.
        const QJsonObject long_{{"firstMs", 50}, {"chunks", 12}};
        const QJsonObject quick{{"firstMs", 10}};
        // A follow-up once the new chat's first answer has come.
        const QStringList newChatEarly{"ask p1", "new chat", "ask p2", "settle", "ask p3"};
        const QStringList inTheNewChat{"none", "none", "conv-p2"};
        QTest::newRow("new chat before the first chunk, one at a time")
            << server("queue") << QJsonArray{first(600)} << newChatEarly << QStringList{"p2", "p3"}
            << inTheNewChat;
        QTest::newRow("new chat before the first chunk, a server that cancels with a done")
            << server("cancel") << QJsonArray{first(600)} << newChatEarly << QStringList{"p2", "p3"}
            << inTheNewChat;
        QTest::newRow("new chat before the first chunk, the left answer fails")
            << server("queue", "done", 800)
            << QJsonArray{QJsonObject{{"firstMs", 600}, {"chunks", 0}, {"end", "error"}}}
            << newChatEarly << QStringList{"p2", "p3"} << inTheNewChat;
        QTest::newRow("new chat before the first chunk, first chunk of every round")
            << server("queue", "done", 0, "rounds") << QJsonArray{first(600)} << newChatEarly
            << QStringList{"p2", "p3"} << inTheNewChat;
        QTest::newRow("quick action right after a question, its answer would start sooner")
            << server("beside") << QJsonArray{first(400), quick}
            << QStringList{"ask p1", "quick q2"} << QStringList{"p1", "q2"}
            << QStringList{"none", "conv-p1"};
        QTest::newRow("new chat right after a question, its answer would start sooner")
            << server("beside") << QJsonArray{first(400), quick}
            << QStringList{"ask p1", "new chat", "ask p2"} << QStringList{"p2"}
            << QStringList{"none", "none"};
        QTest::newRow("stop before the first chunk acted on late, then a question")
            << server("queue", "done", 300) << QJsonArray{long_}
            << QStringList{"ask p1", "stop", "ask p2"} << QStringList{"p1", "p2"}
            << QStringList{"none", "conv-p1"};
        QTest::newRow("stop before the first chunk acted on late and silently, then a question")
            << server("queue", "silent", 300) << QJsonArray{long_}
            << QStringList{"ask p1", "stop", "ask p2"} << QStringList{"p1", "p2"}
            << QStringList{"none", "none"};
        QTest::newRow("stop acted on late, no chunk marked first, then a question")
            << server("queue", "done", 300, "never") << QJsonArray{long_}
            << QStringList{"ask p1", "first p1", "stop", "ask p2"} << QStringList{"p1", "p2"}
            << QStringList{"none", "conv-p1"};
        QTest::newRow("two questions while an answer streams, stops that end silently")
            << server("queue", "silent") << QJsonArray{first(50), first(50), first(50)}
            << QStringList{"ask p1", "first p1", "ask p2", "ask p3"}
            << QStringList{"p1", "p2", "p3"} << QStringList{"none", "none", "none"};
    }
    void eachQuestionGetsItsOwnAnswer() {
        QFETCH(QJsonObject, behaviour);
        QFETCH(QJsonArray, plans);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, turns);
        QFETCH(QStringList, wentIn);
        QVERIFY(openConnected());
        // As the coordinator does: a new chat has no conversation and no answer yet.
        session()->onNewChat = [this] {
            chat->manager->setCurrentConversationId(std::nullopt);
            chat->manager->setCurrentResponse(QString());
        };
        chat->server->setBehaviour(behaviour);
        for (const QJsonValue plan : plans)
            chat->server->plan(QStringLiteral("chat"), plan.toObject());
        QStringList asked;
        QStringList errors;
        for (const QString& step : std::as_const(steps)) {
            const QString tag = step.section(' ', 1);
            if (step.startsWith("ask ")) {
                session()->setInputText(tag);
                session()->sendMessage();
                asked.append(tag);
            } else if (step.startsWith("quick ")) {
                chat->manager->beginChatRequest(tag, {}, chat->manager->currentConversationId());
                asked.append(tag);
            } else if (step == "new chat") {
                session()->startNewChat();
            } else if (step == "stop") {
                session()->stopStreaming();
            } else if (step.startsWith("first ")) {
                QTRY_VERIFY(chat->manager->currentResponse().startsWith(tag + ".1 "));
            } else if (step == "settle") {
                QVERIFY(chat->settle());
            }
        }
        // Whatever failure the chat shows, from here until every answer has come.
        const auto shownError = [&] {
            if (session()->errorMessage())
                errors.append(*session()->errorMessage());
        };
        connect(session(), &ChatSession::changed, this, shownError);
        shownError();
        QVERIFY(chat->settle());
        QCOMPARE(chat->server->overlaps(), 0);

        const QList<ChatMessage>& shown = session()->messages();
        QCOMPARE(shown.size(), turns.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QString answer = shown[i].aiResponse.value_or(QString());
            const QString whole = ChatPeer::answerOf(turns[i], 4);
            QVERIFY2(whole.startsWith(answer), qPrintable(turns[i] + ": " + answer));
        }
        // The newest answer whole, completed, in its own conversation; nothing else streams, and
        // no failure of another answer showed.
        const QString newest = turns.last();
        QCOMPARE(shown.last().aiResponse, std::optional<QString>(ChatPeer::answerOf(newest, 4)));
        QCOMPARE(shown.last().assistantMessageId, std::optional<QString>("a-" + newest));
        QVERIFY(!chat->manager->isStreaming());
        QVERIFY(!session()->isThinking());
        QVERIFY(session()->streamingResponse().isEmpty());
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(", ")));
        // Every question went out once, in the order asked, each in its own chat's conversation.
        const QList<QJsonObject> sent = chat->sent(QStringLiteral("chat"));
        QStringList sentTags;
        QStringList sentIn;
        for (const QJsonObject& frame : sent) {
            sentTags.append(frame.value("text").toString().split('\n').last());
            sentIn.append(frame.value("conversationId").toString("none"));
        }
        QCOMPARE(sentTags, asked);
        QCOMPARE(sentIn, wentIn);
        const QString newestIn = wentIn.last() == "none" ? "conv-" + newest : wentIn.last();
        QCOMPARE(chat->manager->currentConversationId(), std::optional<QString>(newestIn));
    }

    // A request holds the picture it sends until its own answer is over, whatever else happens
    // meanwhile; the chat itself has let go of it (a new chat). What ends the hold removes the
    // file the chat wrote, never another that has come to bear its name. The server answers on
    // timers of its own and pongs at once.
    void pictureStaysWhileItsRequestMayReadIt_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("an error frame about something else") << "unrelated error";
        QTest::newRow("a second request after a new chat") << "second request";
        QTest::newRow("another file takes the freed name") << "reused name";
        QTest::newRow("a question without files answered when it is asked") << "earlier question";
    }
    void pictureStaysWhileItsRequestMayReadIt() {
        QFETCH(QString, meanwhile);
        QVERIFY(openConnected());
        chat->server->setBehaviour(ChatPeer::concurrent("now", 0, "done", "queue", 12));
        if (meanwhile == "unrelated error")
            chat->server->plan(QStringLiteral("chat"), QJsonObject{{"unrelatedErrorAfter", 2}});
        if (meanwhile == "earlier question") {
            QVERIFY(chat->send(QStringLiteral("first")));
            QTRY_VERIFY(chat->manager->currentResponse().startsWith(QStringLiteral("first.1 ")));
        }
        const QString path = paste(Qt::darkGreen);
        QVERIFY(!path.isEmpty());
        // Whether the picture was there each time a part of its answer came.
        bool stayedWhileItsAnswerCame = true;
        int partsSeen = 0;
        auto* socket = chat->manager->findChild<QWebSocket*>();
        QVERIFY(socket);
        connect(socket, &QWebSocket::textMessageReceived, this, [&](const QString& text) {
            const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
            if (frame.value("type") == "chunk" &&
                frame.value("text").toString().startsWith("look.")) {
                ++partsSeen;
                if (meanwhile != "reused name")
                    stayedWhileItsAnswerCame = stayedWhileItsAnswerCame && QFileInfo::exists(path);
            }
        });
        if (meanwhile == "earlier question") {
            // Asked while the first answer runs, and left with its chat before it goes out.
            session()->setInputText(QStringLiteral("look"));
            session()->sendMessage();
            session()->startNewChat();
            QVERIFY(chat->waitUntilSent(2));
        } else {
            QVERIFY(chat->send(QStringLiteral("look")));
        }
        const QJsonArray files = chat->sent(QStringLiteral("chat")).last().value("files").toArray();
        QCOMPARE(files.first().toObject().value("path").toString(), path);
        session()->startNewChat();

        int errors = 0;
        chat->manager->errorListeners.add([&](const QString&) { ++errors; });
        if (meanwhile == "unrelated error") {
            QTRY_COMPARE(errors, 1);
        } else if (meanwhile == "second request") {
            // It stops the answer with the picture, whose request holds it until its stop has
            // settled.
            QVERIFY(chat->send(QStringLiteral("and this?")));
        } else if (meanwhile == "reused name") {
            // The file went by other means, and another took its name.
            QVERIFY(QFile::remove(path));
            QFile newer(path);
            QVERIFY(newer.open(QIODevice::WriteOnly));
            newer.write("a newer picture");
            newer.close();
        }

        // The request's own answer, every part of which came while the picture stayed, ends its
        // hold.
        QVERIFY(chat->settle());
        if (meanwhile != "second request")
            QCOMPARE(partsSeen, 12);
        QVERIFY(stayedWhileItsAnswerCame);
        if (meanwhile == "reused name") {
            QFile newer(path);
            QVERIFY(newer.open(QIODevice::ReadOnly));
            QCOMPARE(newer.readAll(), QByteArray("a newer picture"));
        } else {
            QVERIFY(!QFileInfo::exists(path));
        }
    }

    // A stored conversation becomes turns: each user message takes the assistant message right
    // after it as its answer; what does not pair up is dropped. The last assistant message is
    // the answer shown.
    void loadedConversationBecomesTurns_data() {
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("activeIndex");
        QTest::addColumn<QString>("shown");
        const Message u1 = stored("m1", "user", "Q1");
        const Message a1 = stored("m2", "assistant", "A1");
        const Message u2 = stored("m3", "user", "Q2");
        const Message a2 = stored("m4", "assistant", "A2");
        const Message system = stored("m5", "system", "S");
        QTest::newRow("user, assistant, user")
            << QList<Message>{u1, a1, u2} << QStringList{"Q1", "Q2"} << QStringList{"A1", ""} << 1
            << "A1";
        QTest::newRow("assistants only")
            << QList<Message>{a1, a2} << QStringList{} << QStringList{} << -1 << "A2";
        QTest::newRow("assistant before the first user")
            << QList<Message>{a1, u2, a2} << QStringList{"Q2"} << QStringList{"A2"} << 0 << "A2";
        QTest::newRow("two users in a row") << QList<Message>{u1, u2, a2} << QStringList{"Q1", "Q2"}
                                            << QStringList{"", "A2"} << 1 << "A2";
        QTest::newRow("another role between")
            << QList<Message>{u1, system, a1} << QStringList{"Q1"} << QStringList{""} << 0 << "A1";
        QTest::newRow("nothing") << QList<Message>{} << QStringList{} << QStringList{} << -1
                                 << "earlier";
    }
    void loadedConversationBecomesTurns() {
        QFETCH(QList<Message>, messages);
        QFETCH(QStringList, prompts);
        QFETCH(QStringList, answers);
        QFETCH(int, activeIndex);
        QFETCH(QString, shown);
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(false));
        // An answer shown before stays when the conversation brings none.
        session()->beginRequest();
        session()->handleChunk(QStringLiteral("earlier"));
        session()->handleComplete(QStringLiteral("c"), std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt);
        session()->applyLoadedConversation(messages);
        QStringList gotPrompts;
        QStringList gotAnswers;
        for (const ChatMessage& turn : session()->messages()) {
            gotPrompts.append(turn.userPrompt);
            gotAnswers.append(turn.aiResponse.value_or(QString()));
            QVERIFY(turn.userMessageId);
            QCOMPARE(turn.assistantMessageId.has_value(), turn.aiResponse.has_value());
            QVERIFY(!turn.context);
        }
        QCOMPARE(gotPrompts, prompts);
        QCOMPARE(gotAnswers, answers);
        QCOMPARE(session()->activeMessageIndex(), std::optional<int>(activeIndex));
        QCOMPARE(session()->lastCompletedResponse(), shown);
    }

    // Coming on screen with a content and a current conversation: the conversation is asked for
    // while the chat is still empty, and the content joins as a context too.
    void appearingLoadsTheConversationBeforeTheContent() {
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(true));
        chat->server->setScript(QJsonObject{
            {"replies",
             QJsonObject{
                 {"get_conversation",
                  QJsonArray{QJsonObject{
                      {"send",
                       QJsonObject{
                           {"type", "conversation"},
                           {"conversation",
                            QJsonObject{{"id", "conv-9"}, {"created_at", 1}, {"updated_at", 2}}},
                           {"messages", QJsonArray{QJsonObject{{"id", "m1"},
                                                               {"conversation_id", "conv-9"},
                                                               {"role", "user"},
                                                               {"content", "Q"},
                                                               {"created_at", 1}},
                                                   QJsonObject{{"id", "m2"},
                                                               {"conversation_id", "conv-9"},
                                                               {"role", "assistant"},
                                                               {"content", "A"},
                                                               {"created_at", 2}}}}}}}}}}}});
        QVERIFY(chat->connect());
        chat->manager->setCurrentConversationId(QStringLiteral("conv-9"));
        session()->setDetectedContent(alphaText);
        session()->appear();
        QCOMPARE(session()->sessionContexts(), QList<DetectedContent>{alphaText});
        QTRY_COMPARE(session()->messages().size(), 1);
        QCOMPARE(chat->sent(QStringLiteral("get_conversation")).size(), 1);
        QCOMPARE(session()->messages().first().aiResponse, std::optional<QString>("A"));
        QCOMPARE(session()->lastCompletedResponse(), QStringLiteral("A"));

        // A chat that already holds something loads nothing.
        session()->appear();
        QVERIFY(nextTurn());
        QVERIFY(allWritten(*chat->manager));
        QCOMPARE(chat->sent(QStringLiteral("get_conversation")).size(), 1);
    }

    void equalContextsAreKeptOnce() {
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(false));
        const DetectedContent withFiles{
            DetectedContent::ContentType::text, QStringLiteral("alpha"),
            QList<FileAttachmentRequest>{{QStringLiteral("/a.txt"), QStringLiteral("text/plain")}}};
        session()->addSessionContext(alphaText);
        session()->addSessionContext(betaText);
        session()->addSessionContext(alphaText);
        session()->addSessionContext(withFiles);
        QCOMPARE(session()->sessionContexts(),
                 (QList<DetectedContent>{alphaText, betaText, withFiles}));
    }

    // A new chat forgets the turns and the contexts but the window's content, and keeps the
    // attachments waiting for the next prompt, the error shown, the model and Fast Mode.
    void newChatStartsFromTheWindowsContent_data() {
        QTest::addColumn<std::optional<DetectedContent>>("held");
        QTest::addColumn<QList<DetectedContent>>("contexts");
        QTest::newRow("content held")
            << std::optional<DetectedContent>(alphaText) << QList<DetectedContent>{alphaText};
        QTest::newRow("none held") << std::optional<DetectedContent>() << QList<DetectedContent>{};
    }
    void newChatStartsFromTheWindowsContent() {
        QFETCH(std::optional<DetectedContent>, held);
        QFETCH(QList<DetectedContent>, contexts);
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(false));
        session()->setDetectedContent(held);
        session()->addSessionContext(betaText);
        chat->answeredTurns(2);
        session()->selectTurn(0);
        session()->handleError(QStringLiteral("ignored: nothing runs"));
        session()->beginRequest();
        session()->handleError(QStringLiteral("failed"));
        session()->setFastMode(true);
        session()->addAttachments(
            {ChatAttachment{QUuid::createUuid(), QImage(),
                            FileAttachmentRequest{QStringLiteral("/nowhere/notes.txt"),
                                                  QStringLiteral("text/plain")},
                            QStringLiteral("notes.txt")}});
        session()->setInputText(QStringLiteral("draft"));
        QSignalSpy input(session(), &ChatSession::inputTextChanged);

        session()->startNewChat();
        QVERIFY(session()->messages().isEmpty());
        QVERIFY(!session()->activeMessageIndex());
        QCOMPARE(session()->sessionContexts(), contexts);
        QVERIFY(session()->lastCompletedResponse().isEmpty());
        QVERIFY(!session()->isThinking());
        QVERIFY(session()->inputText().isEmpty());
        QCOMPARE(input.count(), 1);
        QCOMPARE(chat->newChats, 1);
        QCOMPARE(session()->pendingAttachments().size(), 1);
        QCOMPARE(session()->errorMessage(), std::optional<QString>("failed"));
        QVERIFY(session()->fastMode());
    }

    // Feedback acts on the turn shown: the one picked in the header, else the last; without turns
    // there is nothing to act on.
    void feedbackActsOnTheShownTurn_data() {
        QTest::addColumn<int>("turns");
        QTest::addColumn<std::optional<int>>("picked");
        QTest::addColumn<int>("acted");
        QTest::newRow("no turns") << 0 << std::optional<int>() << -1;
        QTest::newRow("the last turn") << 2 << std::optional<int>() << 1;
        QTest::newRow("a picked turn") << 2 << std::optional<int>(0) << 0;
    }
    void feedbackActsOnTheShownTurn() {
        QFETCH(int, turns);
        QFETCH(std::optional<int>, picked);
        QFETCH(int, acted);
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(false));
        chat->answeredTurns(turns);
        chat->events.clear();
        if (picked) {
            session()->selectTurn(*picked);
            QCOMPARE(session()->lastCompletedResponse(), QStringLiteral("a%1").arg(*picked));
        }
        session()->toggleFeedback(false);
        for (int i = 0; i < turns; ++i) {
            QCOMPARE(session()->messages()[i].isLiked,
                     i == acted ? std::optional<bool>(false) : std::nullopt);
        }
        if (acted < 0) {
            QVERIFY(chat->events.isEmpty());
            return;
        }
        QCOMPARE(chat->events.size(), 1);
        QCOMPARE(chat->events[0].type, QStringLiteral("response_disliked"));
        QCOMPARE(chat->events[0].properties,
                 (QVariantMap{{"message_index", acted},
                              {"is_like", false},
                              {"user_message_id", QStringLiteral("u-%1").arg(acted)},
                              {"assistant_message_id", QStringLiteral("a-%1").arg(acted)}}));
    }

    // A completion that brought no text changes no turn and no answer, yet ends the waiting,
    // records the completion and refreshes the history.
    void completionWithoutText() {
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(false));
        chat->answeredTurns(2);
        chat->events.clear();
        session()->beginRequest();
        session()->handleChatAsked(QStringLiteral("q2"), 3);
        session()->handleComplete(QStringLiteral("conv-2"), std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt);
        QVERIFY(!session()->isThinking());
        QCOMPARE(session()->messages()[1].aiResponse, std::optional<QString>("a1"));
        QCOMPARE(session()->messages()[1].assistantMessageId, std::optional<QString>("a-1"));
        QCOMPARE(session()->messages().last().aiResponse, std::nullopt);
        QVERIFY(session()->lastCompletedResponse().isEmpty());
        QCOMPARE(chat->historyRefreshes, 3);
        QCOMPARE(chat->events.size(), 1);
        QCOMPARE(chat->events[0].properties, (QVariantMap{{"conversation_id", "conv-2"},
                                                          {"token_count", 0},
                                                          {"duration_ms", 0},
                                                          {"model", "Auto"},
                                                          {"fast_mode", false}}));
    }

    // A failure shows only while a request runs; what had streamed becomes the turn's answer.
    void failuresShowOnlyWhileARequestRuns_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("streamed");
        QTest::addColumn<std::optional<QString>>("shown");
        QTest::newRow("idle") << false << QString() << std::optional<QString>();
        QTest::newRow("thinking") << true << QString() << std::optional<QString>("boom");
        QTest::newRow("streaming") << true << "Part" << std::optional<QString>("boom");
    }
    void failuresShowOnlyWhileARequestRuns() {
        QFETCH(bool, started);
        QFETCH(QString, streamed);
        QFETCH(std::optional<QString>, shown);
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(false));
        if (started) {
            session()->beginRequest();
            session()->handleChatAsked(QStringLiteral("q"), 1);
        }
        if (!streamed.isEmpty())
            session()->handleChunk(streamed);
        session()->handleError(QStringLiteral("boom"));
        QCOMPARE(session()->errorMessage(), shown);
        QVERIFY(!session()->isThinking());
        QVERIFY(session()->streamingResponse().isEmpty());
        if (!streamed.isEmpty()) {
            QCOMPARE(session()->messages().last().aiResponse, std::optional<QString>(streamed));
            QCOMPARE(session()->lastCompletedResponse(), streamed);
        }
        // A second failure of the same request is not shown over the first.
        session()->handleError(QStringLiteral("later"));
        QCOMPARE(session()->errorMessage(), shown);
    }

    // Sending without a connection keeps the turn, empties the input and the attachments, and
    // says so in place of an answer.
    void sendingWithoutAConnection() {
        QVERIFY(openConnected());
        chat->manager->disconnect();
        QVERIFY(!chat->manager->isConnected());
        QSignalSpy changes(session(), &ChatSession::changed);
        session()->sendMessage();
        QCOMPARE(changes.count(), 0);

        session()->setInputText(QStringLiteral("  "));
        session()->sendMessage();
        QCOMPARE(session()->messages().size(), 1);
        QCOMPARE(session()->messages().first().userPrompt, QStringLiteral("  "));
        QVERIFY(session()->inputText().isEmpty());
        QCOMPARE(session()->errorMessage(), std::optional<QString>("Not connected to server"));
        QVERIFY(!session()->isThinking());
        QVERIFY(chat->sent(QStringLiteral("chat")).isEmpty());
    }

    // The first chunk changes what shows; later ones only grow the answer.
    void chunksGrowTheAnswer() {
        QVERIFY(openConnected());
        QVERIFY(chat->send(QStringLiteral("hello")));
        QTRY_VERIFY(chat->manager->isStreaming());
        QVERIFY(session()->isThinking());
        QSignalSpy changes(session(), &ChatSession::changed);
        QSignalSpy growth(session(), &ChatSession::streamingResponseGrew);
        chat->push(QJsonObject{{"type", "chunk"}, {"text", "One "}});
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(growth.count(), 0);
        QVERIFY(!session()->isThinking());
        chat->push(QJsonObject{{"type", "chunk"}, {"text", "two"}});
        QTRY_COMPARE(growth.count(), 1);
        QCOMPARE(growth.first().first().toString(), QStringLiteral("two"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(session()->streamingResponse(), QStringLiteral("One two"));

        // Stopping ends the stream; the connection lost afterwards is no failure of the request.
        session()->stopStreaming();
        QTRY_VERIFY(chat->server->types().contains(QStringLiteral("stop_stream")));
        QVERIFY(!session()->isStreaming());
        chat->manager->disconnect();
        QVERIFY(!session()->errorMessage());
        QCOMPARE(session()->streamingResponse(), QStringLiteral("One two"));
    }

    // Whatever ends a request ends the waiting; what had streamed stays as the turn's answer, and
    // a failure shows in its place.
    void waitingEnds_data() {
        QTest::addColumn<QJsonArray>("frames");
        QTest::addColumn<QString>("then");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<std::optional<QString>>("error");
        const QJsonObject chunk{{"type", "chunk"}, {"text", "Hi"}};
        const QJsonObject done{{"type", "done"}, {"conversationId", "conv-1"}};
        const QJsonObject error{{"type", "error"}, {"error", "boom"}};
        const QJsonObject credits{{"type", "credits_exhausted"}, {"message", "No credits left."}};
        const std::optional<QString> none;
        QTest::newRow("completion")
            << QJsonArray{chunk, done} << "" << std::optional<QString>("Hi") << "Hi" << none;
        QTest::newRow("completion without text") << QJsonArray{done} << "" << none << "" << none;
        QTest::newRow("error before any text")
            << QJsonArray{error} << "" << none << "" << std::optional<QString>("boom");
        QTest::newRow("error after some text")
            << QJsonArray{chunk, error} << "" << std::optional<QString>("Hi") << "Hi"
            << std::optional<QString>("boom");
        QTest::newRow("credits exhausted") << QJsonArray{credits} << "" << none << ""
                                           << std::optional<QString>("No credits left.");
        QTest::newRow("stopped") << QJsonArray{} << "stop" << none << "" << none;
        QTest::newRow("server gone") << QJsonArray{chunk} << "kill" << std::optional<QString>("Hi")
                                     << "Hi" << std::optional<QString>("the connection's error");
    }
    void waitingEnds() {
        QFETCH(QJsonArray, frames);
        QFETCH(QString, then);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, shown);
        QFETCH(std::optional<QString>, error);
        QVERIFY(openConnected());
        QVERIFY(chat->send(QStringLiteral("hello")));
        QTRY_VERIFY(chat->manager->isStreaming());
        QVERIFY(session()->isThinking());
        QCOMPARE(session()->currentActivity(), QStringLiteral("Thinking..."));
        for (const QJsonValue frame : frames)
            chat->push(frame.toObject());
        if (then == QLatin1String("stop")) {
            session()->stopStreaming();
            QTRY_VERIFY(chat->server->types().contains(QStringLiteral("stop_stream")));
        } else if (then == QLatin1String("kill")) {
            QTRY_COMPARE(session()->streamingResponse(), QStringLiteral("Hi"));
            chat->server->kill();
            QTRY_VERIFY(!chat->manager->isConnected());
            error = chat->manager->lastError();
            QVERIFY(error && !error->isEmpty());
        }
        QTRY_VERIFY(!session()->isThinking());
        QTRY_COMPARE(session()->errorMessage(), error);
        QTRY_COMPARE(session()->messages().last().aiResponse, answer);
        QCOMPARE(session()->lastCompletedResponse(), shown);
        QCOMPARE(session()->messages().size(), 1);
        QCOMPARE(session()->messages().last().userPrompt, QStringLiteral("hello"));
        // A failure that comes after the request ended is not shown over what is there.
        chat->manager->onError(QStringLiteral("later"));
        QCOMPARE(session()->errorMessage(), error);
    }

    // The server's ids land on the turn that asked: this chat's own prompt, or a request another
    // part of the application sent (a quick action), which gets a turn of its own.
    void idsLandOnTheTurnThatAsked_data() {
        QTest::addColumn<bool>("answeredBefore");
        QTest::addColumn<bool>("own");
        QTest::newRow("own prompt") << false << true;
        QTest::newRow("own prompt after an answer") << true << true;
        QTest::newRow("another sender's request") << false << false;
        QTest::newRow("another sender's request after an answer") << true << false;
    }
    void idsLandOnTheTurnThatAsked() {
        QFETCH(bool, answeredBefore);
        QFETCH(bool, own);
        QVERIFY(openConnected());
        if (answeredBefore) {
            QVERIFY(chat->send(QStringLiteral("first")));
            QVERIFY(chat->answer({QStringLiteral("first answer")}, "a-1", "u-1"));
        }
        const QString request = QStringLiteral("\"User Message:\"\nSummarise");
        if (own) {
            QVERIFY(chat->send(QStringLiteral("Summarise")));
        } else {
            chat->manager->beginChatRequest(request);
            QTRY_VERIFY(session()->isThinking());
        }
        QVERIFY(chat->answer({QStringLiteral("summary")}, "a-2", "u-2"));

        const QList<ChatMessage>& turns = session()->messages();
        QCOMPARE(turns.size(), answeredBefore ? 2 : 1);
        QCOMPARE(turns.last().userPrompt, own ? QStringLiteral("Summarise") : request);
        QCOMPARE(turns.last().aiResponse, std::optional<QString>("summary"));
        QCOMPARE(turns.last().assistantMessageId, std::optional<QString>("a-2"));
        QCOMPARE(turns.last().userMessageId, std::optional<QString>("u-2"));
        QCOMPARE(session()->activeMessageIndex(), std::optional<int>(int(turns.size()) - 1));
        QCOMPARE(session()->lastCompletedResponse(), QStringLiteral("summary"));
        if (answeredBefore) {
            QCOMPARE(turns.first().aiResponse, std::optional<QString>("first answer"));
            QCOMPARE(turns.first().assistantMessageId, std::optional<QString>("a-1"));
        }
        QCOMPARE(chat->events.last().properties.value("assistant_message_id").toString(),
                 QStringLiteral("a-2"));
    }

    // Sending while an earlier turn is picked branches from it: the later turns go, and the server
    // is told to forget their stored messages (when it can be told).
    void sendingFromAnEarlierTurnBranches_data() {
        QTest::addColumn<std::optional<int>>("picked");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QStringList>("prompts");
        QTest::newRow("the middle turn")
            << std::optional<int>(1) << true << QStringList{"u-2", "a-2"}
            << QStringList{"q0", "q1", "next"};
        QTest::newRow("the first turn")
            << std::optional<int>(0) << true << QStringList{"u-1", "a-1", "u-2", "a-2"}
            << QStringList{"q0", "next"};
        QTest::newRow("the first turn, not connected")
            << std::optional<int>(0) << false << QStringList{} << QStringList{"q0", "next"};
    }
    void sendingFromAnEarlierTurnBranches() {
        QFETCH(std::optional<int>, picked);
        QFETCH(bool, connected);
        QFETCH(QStringList, deleted);
        QFETCH(QStringList, prompts);
        QVERIFY(openConnected());
        chat->answeredTurns(3);
        if (picked)
            session()->selectTurn(*picked);
        if (connected) {
            QVERIFY(chat->send(QStringLiteral("next")));
        } else {
            chat->manager->disconnect();
            session()->setInputText(QStringLiteral("next"));
            session()->sendMessage();
        }
        QStringList got;
        for (const QJsonObject& request : chat->sent(QStringLiteral("delete_message")))
            got.append(request.value("messageId").toString());
        QCOMPARE(got, deleted);
        QStringList left;
        for (const ChatMessage& turn : session()->messages())
            left.append(turn.userPrompt);
        QCOMPARE(left, prompts);
        QVERIFY(!session()->activeMessageIndex());
    }

    // The server's ids reach the log only as short clean excerpts, however long they are.
    void serverIdsAreLoggedAsExcerpts() {
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(true));
        const QString huge = QString(1 << 20, QLatin1Char('i'));
        StdoutCapture log;
        chat->manager->setCurrentConversationId(QStringLiteral("conv\n") + huge);
        session()->loadCurrentConversation();
        session()->beginRequest();
        session()->handleChunk(QStringLiteral("answer"));
        session()->handleComplete(QStringLiteral("conv\n") + huge, QStringLiteral("a\n") + huge,
                                  QStringLiteral("u\n") + huge, 1, 2);
        const QString text = log.text();
        QVERIFY(text.contains(QStringLiteral("📂 Loading current conversation: conv ii")));
        QVERIFY(text.contains(QStringLiteral("✅ Conversation ID: conv ii")));
        QVERIFY(text.contains(QStringLiteral("Assistant ID: a ii")));
        QVERIFY(text.contains(QStringLiteral("User ID: u ii")));
        for (const QString& line : text.split(QLatin1Char('\n')))
            QVERIFY2(
                line.size() < 1000,
                qPrintable(QStringLiteral("%1 characters: ").arg(line.size()) + line.left(60)));
    }

    // Attaching never waits on a named pipe: neither on one named at once nor on a file swapped
    // for one after it was opened and checked. The files are read off the interface thread, which
    // keeps turning; what was opened is what is typed and shown, and nothing opens the path again
    // to wait there for a writer.
    void attachingNeverWaitsOnAPipe_data() {
        QTest::addColumn<bool>("swapped");
        QTest::newRow("a pipe at the path") << false;
        QTest::newRow("a file swapped for a pipe once opened") << true;
    }
    void attachingNeverWaitsOnAPipe() {
        QFETCH(bool, swapped);
        chat = std::make_unique<SessionFixture>();
        QVERIFY(chat->start(false));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto picture = [&](const QString& name, QSize size) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            const QString path = dir.filePath(name);
            return image.save(path, "PNG") ? path : QString();
        };
        const QString shared = dir.filePath(QStringLiteral("shared.png"));
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        if (swapped)
            QCOMPARE(picture(QStringLiteral("shared.png"), QSize(600, 300)), shared);
        else
            QVERIFY(QFile::rename(pipe, shared));
        // The moment between the check and the reading: the pipe takes the file's name.
        const auto seam =
            AttachmentReader::onFileOpened.scoped([swapped, shared, pipe](const QString& path) {
                if (swapped && path == shared)
                    ::rename(QFile::encodeName(pipe).constData(),
                             QFile::encodeName(shared).constData());
            });
        const QString beside = picture(QStringLiteral("beside.png"), QSize(30, 20));
        PipeReleaser releaser(shared);

        LoopWatch loop;
        session()->attachFiles({shared, beside});
        QVERIFY(session()->pendingAttachments().isEmpty());
        const int ticks = loop.ticks();
        QTRY_COMPARE(session()->pendingAttachments().size(), swapped ? 2 : 1);
        QVERIFY(loop.ticks() > ticks);
        if (swapped) {
            // Nothing opened the pipe that took the file's name.
            QVERIFY(!QFileInfo(shared).isFile());
            QCOMPARE(releaser.readersFound(), 0);
        }
        const QList<ChatAttachment> attached = session()->pendingAttachments();
        QCOMPARE(attached.last().fileRequest, (FileAttachmentRequest{beside, "image/png"}));
        QCOMPARE(attached.last().thumbnail.size(), QSize(30, 20));
        if (swapped) {
            QCOMPARE(attached.first().fileRequest, (FileAttachmentRequest{shared, "image/png"}));
            QCOMPARE(attached.first().thumbnail.size(), QSize(60, 30));
        }
        qInfo("attached in %lld ms; longest stall of the event loop %lld ms", loop.elapsed(),
              loop.longestGap());
    }
};

QTEST_GUILESS_MAIN(ChatSessionTest)
#include "ChatSessionTest.moc"
