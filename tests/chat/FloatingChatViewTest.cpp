#include "ChatTestSupport.h"

#include "chat/AttachmentChip.h"
#include "chat/FloatingChatExpandedView.h"
#include "chat/FloatingChatHeaderView.h"
#include "chat/FloatingChatInputView.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatToolbarView.h"
#include "chat/GlassChip.h"
#include "chat/TooltipView.h"
#include "chat/UserBubbleView.h"
#include "models/KeyShortcut.h"
#include "models/SharedSettings.h"
#include "rendering/MarkdownMessageView.h"
#include "rendering/SelectableTextView.h"
#include "server/StdoutCapture.h"
#include "support/Gallery.h"
#include "support/Patience.h"
#include "support/PipeReleaser.h"
#include "theme/ModelMenu.h"
#include "theme/SymbolButton.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolTip>

#include <sys/stat.h>

namespace {
const DetectedContent alphaText{DetectedContent::ContentType::text, QStringLiteral("alpha"),
                                std::nullopt};
const DetectedContent finderFiles{
    DetectedContent::ContentType::files, std::nullopt,
    QList<FileAttachmentRequest>{
        {QStringLiteral("/home/u/report.pdf"), QStringLiteral("application/pdf")}}};

QJsonArray paths(const QJsonObject& chat) {
    QJsonArray result;
    for (const QJsonValue file : chat.value("files").toArray())
        result.append(file.toObject().value("path"));
    return result;
}

// Hands every event of the application to `seen`.
class EventWatch : public QObject {
public:
    explicit EventWatch(std::function<void(QObject*, QEvent*)> seen) : m_seen(std::move(seen)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        m_seen(target, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> m_seen;
};

QStringList messageIds(const QList<QJsonObject>& frames) {
    QStringList ids;
    for (const QJsonObject& frame : frames)
        ids.append(frame.value("messageId").toString());
    return ids;
}
} // namespace

// The chat against the fake local server: what a prompt sends, how chunks, completion, failures,
// images, stop and history reach the panel, and the chat's keys and attachments.
class FloatingChatViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ChatFixture> chat;
    QTemporaryDir files;
    QTemporaryDir runtime;

    FloatingChatView* view() const { return chat->view(); }
    ChatSession* session() const { return chat->session(); }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view()->inputView()->editor(), Qt::Key(key), modifiers);
    }

    QString writeImage(const QString& name, QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor(40, 120, 220));
        const QString path = files.filePath(name);
        image.save(path, "PNG");
        return path;
    }

private slots:
    void initTestCase() {
        // Pasted pictures go to the private folder under the runtime directory.
        QVERIFY(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    void init() {
        QVERIFY(files.isValid());
        chat = std::make_unique<ChatFixture>();
        QVERIFY(chat->start());
    }
    void cleanup() {
        chat.reset();
        SettingsStore::shared().remove(QStringLiteral("shortcut_cs_code"));
        SettingsStore::shared().remove(QStringLiteral("shortcut_cs_mods"));
    }

    // The server's activity and error texts are shown as they are, never read as markup.
    void serverTextsAreNeverMarkup() {
        FloatingChatResponseView response;
        FloatingChatResponseView::State state;
        state.isThinking = true;
        state.currentActivity = QStringLiteral("<h1>huge</h1>");
        response.setState(state);
        QCOMPARE(response.activityLabel()->textFormat(), Qt::PlainText);
        state.isThinking = false;
        state.errorMessage = QStringLiteral("<img src=x>");
        response.setState(state);
        QCOMPARE(response.errorLabel()->textFormat(), Qt::PlainText);
    }

    void requestText_data() {
        QTest::addColumn<QList<DetectedContent>>("contexts");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("no context") << QList<DetectedContent>{} << "beta"
                                    << "\"User Message:\"\nbeta";
        // A context without text adds no text and no separator.
        QTest::newRow("text and files") << QList<DetectedContent>{alphaText, finderFiles} << "beta"
                                        << "\"User Context:\"\nalpha\n\n\"User Message:\"\nbeta";
        const DetectedContent second{DetectedContent::ContentType::text, QStringLiteral("gamma"),
                                     std::nullopt};
        QTest::newRow("two texts") << QList<DetectedContent>{alphaText, second} << "q"
                                   << "\"User Context:\"\nalpha\n\n---\n\ngamma\n\n"
                                      "\"User Message:\"\nq";
        // An empty text still takes its place between separators.
        const DetectedContent empty{DetectedContent::ContentType::text, QString(), std::nullopt};
        QTest::newRow("empty text")
            << QList<DetectedContent>{alphaText, empty} << "q"
            << "\"User Context:\"\nalpha\n\n---\n\n\n\n\"User Message:\"\nq";
        QTest::newRow("two spaces") << QList<DetectedContent>{} << "  "
                                    << "\"User Message:\"\n  ";
    }
    void requestText() {
        QFETCH(QList<DetectedContent>, contexts);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QCOMPARE(ChatSession::requestText(contexts, typed), text);
    }

    void cleanContextText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("request text") << "\"User Context:\"\nsome context\n\n\"User Message:\"\n"
                                         "  what is this?  "
                                      << "what is this?";
        QTest::newRow("context heading only") << "\"User Context:\"\n  the words  "
                                              << "the words";
        QTest::newRow("plain") << "  typed \n"
                               << "typed";
        QTest::newRow("blank") << "   "
                               << "";
        // Matching is exact.
        QTest::newRow("other case") << "\"user message:\"\nx"
                                    << "\"user message:\"\nx";
    }
    void cleanContextText() {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(FloatingChatHeaderView::cleanContextText(text), cleaned);
    }

    // Contexts and attachments go out with the prompt; a second prompt repeats the contexts.
    void promptGoesOutWithContextsAndAttachments() {
        QVERIFY(chat->open(alphaText));
        chat->controller->show(finderFiles, QPointF(300, 300));
        QCOMPARE(session()->sessionContexts(), (QList<DetectedContent>{alphaText, finderFiles}));
        const QString image = writeImage(QStringLiteral("shot.png"), QSize(1200, 600));
        session()->attachFiles({image});
        QTRY_COMPARE(session()->pendingAttachments().size(), 1);
        QCOMPARE(session()->pendingAttachments().first().thumbnail.size(), QSize(60, 30));
        QCOMPARE(view()->headerView()->attachmentChips().size(), 1);

        QVERIFY(chat->send(QStringLiteral("beta")));
        QJsonObject sent = chat->sent("chat").last();
        QCOMPARE(sent.value("text").toString(),
                 QStringLiteral("\"User Context:\"\nalpha\n\n\"User Message:\"\nbeta"));
        QCOMPARE(paths(sent), (QJsonArray{"/home/u/report.pdf", image}));
        QCOMPARE(sent.value("files").toArray().at(1).toObject().value("mimeType").toString(),
                 QStringLiteral("image/png"));
        QCOMPARE(sent.value("userId").toString(), QStringLiteral("USER-1"));
        QCOMPARE(sent.value("zeroDataRetention").toBool(), true);
        QVERIFY(!sent.contains("fastMode"));
        QVERIFY(!sent.contains("conversationId"));
        QVERIFY(!sent.contains("model"));

        QVERIFY(session()->pendingAttachments().isEmpty());
        QVERIFY(session()->inputText().isEmpty());
        QCOMPARE(session()->messages().size(), 1);
        QCOMPARE(session()->messages().first().userPrompt, QStringLiteral("beta"));
        QCOMPARE(session()->messages().first().context->size(), 2);
        QVERIFY(session()->isThinking());
        QCOMPARE(view()->responseView()->mode(), FloatingChatResponseView::Mode::waiting);

        // Fast Mode and the conversation go with the next prompt, and so do the contexts again.
        QVERIFY(chat->answer({QStringLiteral("ok")}, QStringLiteral("a1"), QStringLiteral("u1")));
        view()->toolbarView()->fastModeButton()->click();
        QVERIFY(session()->fastMode());
        QVERIFY(chat->send(QStringLiteral("again")));
        sent = chat->sent("chat").last();
        QCOMPARE(sent.value("fastMode").toBool(), true);
        QCOMPARE(sent.value("conversationId").toString(), QStringLiteral("conv-1"));
        QVERIFY(sent.value("text").toString().startsWith("\"User Context:\"\nalpha\n\n"));
        QCOMPARE(paths(sent), (QJsonArray{"/home/u/report.pdf"}));
    }

    void emptyInputSendsNothing() {
        QVERIFY(chat->open());
        session()->sendMessage();
        // Whatever the connection was to write has reached the server.
        QVERIFY(allWritten(*chat->manager));
        QVERIFY(chat->sent("chat").isEmpty());
        QVERIFY(session()->messages().isEmpty());
    }

    void chunksStreamRenderAndComplete() {
        QVERIFY(chat->open());
        QVERIFY(chat->send(QStringLiteral("hello")));
        auto log = std::make_unique<StdoutCapture>();
        chat->push(ChatFixture::chunk(QStringLiteral("# Title\n\nSome "), true));
        QTRY_VERIFY(!session()->isThinking());
        chat->push(ChatFixture::chunk(QStringLiteral("**bold** text\n\n```cpp\nint x;\n```\n")));
        QTRY_COMPARE(session()->streamingResponse(),
                     QStringLiteral("# Title\n\nSome **bold** text\n\n```cpp\nint x;\n```\n"));
        // Each chunk logs the answer's length, never the answer.
        const QString lines = log->text();
        log.reset();
        QVERIFY(lines.contains(QStringLiteral("🔥 Streaming response until now: (14 characters)")));
        QVERIFY(lines.contains(QStringLiteral("🔥 Streaming response until now: (47 characters)")));
        QVERIFY(!lines.contains(QStringLiteral("Title")));
        FloatingChatResponseView* response = view()->responseView();
        QCOMPARE(response->mode(), FloatingChatResponseView::Mode::answer);
        QVERIFY(response->isStreaming());
        QVERIFY(!response->actionsRow()->isVisible());
        QTRY_COMPARE(response->answerView()->segmentCount(), 2);
        // The toolbar offers stop while the answer streams.
        QVERIFY(view()->toolbarView()->stopButton()->isVisible());
        QVERIFY(!view()->toolbarView()->sendButton()->isVisible());

        chat->push(ChatFixture::done("conv-7", "a-1", "u-1"));
        QTRY_VERIFY(session()->streamingResponse().isEmpty());
        const ChatMessage& turn = session()->messages().last();
        QCOMPARE(turn.aiResponse->left(7), QStringLiteral("# Title"));
        QCOMPARE(turn.assistantMessageId, std::optional<QString>("a-1"));
        QCOMPARE(turn.userMessageId, std::optional<QString>("u-1"));
        QCOMPARE(session()->lastCompletedResponse(), *turn.aiResponse);
        QCOMPARE(session()->activeMessageIndex(), std::optional<int>(0));
        QVERIFY(response->actionsRow()->isVisible());
        QVERIFY(view()->toolbarView()->sendButton()->isVisible());
        QCOMPARE(chat->historyRefreshes, 1);
        QCOMPARE(chat->manager->currentConversationId(), std::optional<QString>("conv-7"));

        QTRY_COMPARE(chat->events.size(), 1);
        QCOMPARE(chat->events[0].type, QStringLiteral("response_completed"));
        const QVariantMap expected{{"conversation_id", "conv-7"}, {"token_count", 42},
                                   {"duration_ms", 900},          {"model", "Auto"},
                                   {"fast_mode", false},          {"assistant_message_id", "a-1"},
                                   {"user_message_id", "u-1"}};
        QCOMPARE(chat->events[0].properties, expected);

        // Copy puts exactly the shown answer on the clipboard.
        response->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), *turn.aiResponse);
    }

    void activityShowsWhileWaiting() {
        QVERIFY(chat->open());
        QVERIFY(chat->send(QStringLiteral("hello")));
        QCOMPARE(session()->currentActivity(), QStringLiteral("Thinking..."));
        QCOMPARE(view()->responseView()->activityLabel()->text(), QStringLiteral("Thinking..."));
        QVERIFY(view()->responseView()->activityLabel()->isVisible());
        QVERIFY(view()->responseView()->activityLabel()->graphicsEffect());
        chat->push(QJsonObject{{"type", "activity"},
                               {"activityStatus", "Searching the web"},
                               {"toolName", "web_search"}});
        QTRY_COMPARE(view()->responseView()->activityLabel()->text(),
                     QStringLiteral("Searching the web"));
    }

    // Failures end the stream; what had arrived stays readable, the failure shows under it,
    // and nothing looks as if it were still streaming.
    void failuresEndTheStream_data() {
        QTest::addColumn<QJsonObject>("failure");
        QTest::addColumn<bool>("afterChunk");
        QTest::addColumn<QString>("shown");
        const QJsonObject error{{"type", "error"}, {"error", "Model overloaded"}};
        const QJsonObject credits{{"type", "credits_exhausted"}, {"message", "No credits left"}};
        QTest::newRow("error before text") << error << false << "Model overloaded";
        QTest::newRow("error after text") << error << true << "Model overloaded";
        QTest::newRow("credits before text") << credits << false << "No credits left";
        QTest::newRow("credits after text") << credits << true << "No credits left";
    }
    void failuresEndTheStream() {
        QFETCH(QJsonObject, failure);
        QFETCH(bool, afterChunk);
        QFETCH(QString, shown);
        QVERIFY(chat->open());
        QVERIFY(chat->send(QStringLiteral("hello")));
        if (afterChunk) {
            chat->push(ChatFixture::chunk(QStringLiteral("Partial answer"), true));
            QTRY_COMPARE(session()->streamingResponse(), QStringLiteral("Partial answer"));
        }
        chat->push(failure);
        QTRY_COMPARE(session()->errorMessage(), std::optional<QString>(shown));
        QVERIFY(!session()->isThinking());
        QVERIFY(!chat->manager->isStreaming());
        FloatingChatResponseView* response = view()->responseView();
        QCOMPARE(response->mode(), FloatingChatResponseView::Mode::error);
        QCOMPARE(response->errorLabel()->text(), shown);
        QVERIFY(!response->isStreaming());
        QVERIFY(view()->toolbarView()->sendButton()->isVisible());
        QVERIFY(view()->responseArea()->isVisible());
        if (afterChunk) {
            QVERIFY(session()->streamingResponse().isEmpty());
            QCOMPARE(session()->lastCompletedResponse(), QStringLiteral("Partial answer"));
            QCOMPARE(session()->messages().last().aiResponse,
                     std::optional<QString>("Partial answer"));
            QVERIFY(response->answerView()->isVisibleTo(response));
            QCOMPARE(response->answerView()->text(), QStringLiteral("Partial answer"));
        } else {
            QVERIFY(!response->answerView()->isVisibleTo(response));
        }
        // The next request clears the failure.
        QVERIFY(chat->send(QStringLiteral("retry")));
        QVERIFY(!session()->errorMessage());
    }

    // An error while nothing runs is not shown.
    void idleErrorIsNotShown() {
        QVERIFY(chat->open());
        chat->push(QJsonObject{{"type", "error"}, {"error", "stray"}});
        QTRY_COMPARE(chat->manager->lastError(), std::optional<QString>("stray"));
        QVERIFY(!session()->errorMessage());
        QVERIFY(!view()->responseArea()->isVisible());
    }

    // The server goes away in the middle of a request: what arrived stays readable, the lost
    // connection shows in its place, nothing looks as if it were still running, and the next
    // prompt says that there is no server.
    void lostConnection_data() {
        QTest::addColumn<bool>("afterChunk");
        QTest::addColumn<bool>("crash");
        QTest::newRow("server ends while thinking") << false << true;
        QTest::newRow("server ends mid-answer") << true << true;
        QTest::newRow("connection dropped mid-answer") << true << false;
    }
    void lostConnection() {
        QFETCH(bool, afterChunk);
        QFETCH(bool, crash);
        QVERIFY(chat->open());
        QVERIFY(chat->send(QStringLiteral("hello")));
        QVERIFY(session()->isThinking());
        if (afterChunk) {
            chat->push(ChatFixture::chunk(QStringLiteral("Partial answer"), true));
            QTRY_COMPARE(session()->streamingResponse(), QStringLiteral("Partial answer"));
        }
        if (crash)
            chat->server->kill();
        else
            chat->server->push(QJsonArray{QJsonObject{{"abort", true}}});
        QTRY_VERIFY(!chat->manager->isConnected());
        QTRY_VERIFY(session()->errorMessage().has_value());
        QVERIFY(!session()->errorMessage()->isEmpty());
        QCOMPARE(session()->errorMessage(), chat->manager->lastError());
        QVERIFY(!session()->isThinking());
        QVERIFY(!chat->manager->isStreaming());
        FloatingChatResponseView* response = view()->responseView();
        QVERIFY(view()->responseArea()->isVisible());
        QCOMPARE(response->mode(), FloatingChatResponseView::Mode::error);
        QCOMPARE(response->errorLabel()->text(), *session()->errorMessage());
        QVERIFY(!response->isStreaming());
        QVERIFY(view()->toolbarView()->sendButton()->isVisible());
        QVERIFY(session()->streamingResponse().isEmpty());
        if (afterChunk) {
            QCOMPARE(session()->lastCompletedResponse(), QStringLiteral("Partial answer"));
            QCOMPARE(session()->messages().last().aiResponse,
                     std::optional<QString>("Partial answer"));
        } else {
            QVERIFY(!session()->messages().last().aiResponse);
        }

        session()->setInputText(QStringLiteral("again"));
        session()->sendMessage();
        QCOMPARE(session()->messages().size(), 2);
        QCOMPARE(session()->errorMessage(), std::optional<QString>("Not connected to server"));
        QCOMPARE(response->errorLabel()->text(), QStringLiteral("Not connected to server"));
    }

    void generatedImagesAreAppended() {
        QVERIFY(chat->open());
        QVERIFY(chat->send(QStringLiteral("draw")));
        chat->push(ChatFixture::chunk(QStringLiteral("Here it is."), true));
        QTRY_VERIFY(!session()->streamingResponse().isEmpty());
        const QString markdown =
            QStringLiteral("\n\n![Generated Image](https://img.test/a.png)\n\n");
        chat->push(QJsonObject{
            {"type", "image_generated"}, {"image", "https://img.test/a.png"}, {"prompt", "a cat"}});
        QTRY_COMPARE(session()->streamingResponse(), QStringLiteral("Here it is.") + markdown);
        chat->push(ChatFixture::done("c", "a", "u"));
        QTRY_COMPARE(session()->messages().last().aiResponse,
                     std::optional<QString>(QStringLiteral("Here it is.") + markdown));
        // After the completion it shows, but the turn keeps its answer.
        chat->push(QJsonObject{
            {"type", "image_generated"}, {"image", "https://img.test/b.png"}, {"prompt", "a dog"}});
        QTRY_VERIFY(session()->lastCompletedResponse().endsWith("(https://img.test/b.png)\n\n"));
        QCOMPARE(session()->messages().last().aiResponse,
                 std::optional<QString>(QStringLiteral("Here it is.") + markdown));
    }

    void stopStreaming() {
        QVERIFY(chat->open());
        QVERIFY(chat->send(QStringLiteral("long story")));
        chat->push(ChatFixture::chunk(QStringLiteral("Once upon"), true));
        QTRY_VERIFY(!session()->streamingResponse().isEmpty());
        QVERIFY(view()->toolbarView()->stopButton()->isVisible());
        view()->toolbarView()->stopButton()->click();
        QTRY_VERIFY(chat->server->types().contains("stop_stream"));
        QVERIFY(!chat->manager->isStreaming());
        QVERIFY(!session()->isThinking());
        QVERIFY(view()->toolbarView()->sendButton()->isVisible());
        // A connection lost later is not this request's failure.
        chat->manager->disconnect();
        QVERIFY(!session()->errorMessage());
    }

    void newChatStartsOverWithTheDetectedContent() {
        QVERIFY(chat->open(alphaText));
        QVERIFY(chat->send(QStringLiteral("one")));
        QVERIFY(chat->answer({QStringLiteral("first")}, "a1", "u1"));
        view()->toolbarView()->fastModeButton()->click();
        view()->toolbarView()->selectModel(QStringLiteral("GPT-4o"));
        session()->setInputText(QStringLiteral("draft"));
        QCOMPARE(chat->manager->currentConversationId(), std::optional<QString>("conv-1"));

        view()->toolbarView()->newChatButton()->click();
        QVERIFY(session()->messages().isEmpty());
        QCOMPARE(session()->sessionContexts(), QList<DetectedContent>{alphaText});
        QVERIFY(session()->lastCompletedResponse().isEmpty());
        QVERIFY(session()->inputText().isEmpty());
        QVERIFY(!session()->activeMessageIndex());
        QCOMPARE(chat->newChats, 1);
        QVERIFY(!chat->manager->currentConversationId());
        // The chosen model and Fast Mode stay.
        QVERIFY(session()->fastMode());
        QCOMPARE(session()->selectedMode(), QStringLiteral("GPT-4o"));
        QVERIFY(!view()->responseArea()->isVisible());
    }

    // Picking a model tells the server only the model and records the pick, connected or not.
    void pickingAModel() {
        QVERIFY(chat->open());
        FloatingChatToolbarView* toolbar = view()->toolbarView();
        QCOMPARE(toolbar->modelMenu()->selectedOption(), QStringLiteral("Auto"));
        QVERIFY(!toolbar->modelMenu()->models().isEmpty());
        const QString model = toolbar->modelMenu()->models().first();
        toolbar->modelMenu()->choose(model);
        toolbar->modelMenu()->choose(model);
        QTRY_COMPARE(chat->sent("update_ai_settings").size(), 2);
        QCOMPARE(chat->sent("update_ai_settings").first(),
                 (QJsonObject{{"type", "update_ai_settings"}, {"model", model}}));
        QCOMPARE(session()->selectedMode(), model);
        chat->manager->disconnect();
        toolbar->modelMenu()->choose(QStringLiteral("Other"));
        QCOMPARE(session()->selectedMode(), QStringLiteral("Other"));
        QCOMPARE(chat->events.size(), 3);
        for (const RecordedEvent& event : std::as_const(chat->events))
            QCOMPARE(event.type, QStringLiteral("model_switched"));
        QCOMPARE(chat->events[2].properties, (QVariantMap{{"model_name", "Other"}}));
    }

    void feedbackToggles() {
        QVERIFY(chat->open());
        session()->toggleFeedback(true); // no turns: nothing
        QVERIFY(chat->events.isEmpty());
        QVERIFY(chat->send(QStringLiteral("q")));
        QVERIFY(chat->answer({QStringLiteral("a")}, "a1", "u1"));
        chat->events.clear();
        FloatingChatResponseView* response = view()->responseView();
        response->dislikeButton()->click();
        QCOMPARE(session()->messages().last().isLiked, std::optional<bool>(false));
        QCOMPARE(response->dislikeButton()->symbol(), QStringLiteral("hand.thumbsdown.fill"));
        QCOMPARE(response->likeButton()->symbol(), QStringLiteral("hand.thumbsup"));
        response->dislikeButton()->click();
        QVERIFY(!session()->messages().last().isLiked);
        response->likeButton()->click();
        QCOMPARE(chat->events.size(), 2);
        QCOMPARE(chat->events[0].type, QStringLiteral("response_disliked"));
        QCOMPARE(chat->events[0].properties, (QVariantMap{{"message_index", 0},
                                                          {"is_like", false},
                                                          {"user_message_id", "u1"},
                                                          {"assistant_message_id", "a1"}}));
        QCOMPARE(chat->events[1].type, QStringLiteral("response_liked"));
    }

    // A quick action's request adds its own turn: the earlier turn keeps its answer and ids, and
    // feedback acts on the answer the user sees.
    void quickActionAnswerGetsItsOwnTurn() {
        QVERIFY(chat->open(alphaText));
        QVERIFY(chat->send(QStringLiteral("first")));
        QVERIFY(chat->answer({QStringLiteral("first answer")}, "a1", "u1"));

        const QString quick = QStringLiteral("\"User Context:\"\nalpha\n\n\"User Message:\"\n"
                                             "Summarise");
        chat->manager->beginChatRequest(quick);
        QTRY_COMPARE(session()->messages().size(), 2);
        QVERIFY(session()->isThinking());
        QVERIFY(chat->answer({QStringLiteral("summary")}, "a2", "u2"));
        QCOMPARE(session()->messages()[0].aiResponse, std::optional<QString>("first answer"));
        QCOMPARE(session()->messages()[0].assistantMessageId, std::optional<QString>("a1"));
        QCOMPARE(session()->messages()[1].aiResponse, std::optional<QString>("summary"));
        QCOMPARE(session()->messages()[1].userPrompt, quick);
        QCOMPARE(session()->lastCompletedResponse(), QStringLiteral("summary"));
        // The header's chip shows the request's question, not its headings.
        QCOMPARE(view()->headerView()->turnChips().size(), 2);
        view()->headerView()->handleChipHover(true, session()->messages()[1].userPrompt);
        QCOMPARE(view()->headerView()->hoveredContent(), std::optional<QString>("Summarise"));
        // The tooltip lies inside the panel and clear of the chips it names.
        TooltipView* tip = view()->headerView()->tooltip();
        QWidget* panel = view()->window();
        QVERIFY(tip->isVisibleTo(panel));
        const QRect tipRect(tip->mapTo(panel, QPoint(0, 0)), tip->size());
        const QRect chipRect(view()->headerView()->turnChips()[1]->mapTo(panel, QPoint(0, 0)),
                             view()->headerView()->turnChips()[1]->size());
        QVERIFY(panel->rect().contains(tipRect));
        QVERIFY(!tipRect.intersects(chipRect));
        view()->headerView()->handleChipHover(false, QString());
        QVERIFY(!tip->isVisibleTo(panel));

        chat->events.clear();
        view()->responseView()->likeButton()->click();
        QCOMPARE(chat->events.size(), 1);
        QCOMPARE(chat->events[0].properties.value("assistant_message_id").toString(),
                 QStringLiteral("a2"));
        QCOMPARE(chat->events[0].properties.value("message_index").toInt(), 1);
    }

    // Sending while looking at an earlier turn cuts the later turns, on the server too.
    void branchingFromAnEarlierTurn() {
        QVERIFY(chat->open());
        for (int i = 0; i < 5; ++i) {
            QVERIFY(chat->send(QStringLiteral("q%1").arg(i)));
            QVERIFY(chat->answer({QStringLiteral("a%1").arg(i)}, QStringLiteral("a-%1").arg(i),
                                 QStringLiteral("u-%1").arg(i)));
        }
        // The header's second chip: shows its answer and copies its prompt.
        GlassChip* chip = view()->headerView()->turnChips().at(1);
        chip->click();
        QCOMPARE(session()->activeMessageIndex(), std::optional<int>(1));
        QCOMPARE(session()->lastCompletedResponse(), QStringLiteral("a1"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("q1"));
        QVERIFY(view()->headerView()->turnChips().at(1)->isSelected());
        QVERIFY(!view()->headerView()->turnChips().at(4)->isSelected());

        QVERIFY(chat->send(QStringLiteral("branch")));
        QTRY_COMPARE(chat->sent("delete_message").size(), 6);
        QCOMPARE(messageIds(chat->sent("delete_message")),
                 (QStringList{"u-2", "a-2", "u-3", "a-3", "u-4", "a-4"}));
        QCOMPARE(session()->messages().size(), 3);
        QCOMPARE(session()->messages()[1].userPrompt, QStringLiteral("q1"));
        QCOMPARE(session()->messages()[2].userPrompt, QStringLiteral("branch"));
        QVERIFY(!session()->activeMessageIndex());
    }

    void keys() {
        QVERIFY(chat->open());
        QVERIFY(view()->isInputFocused());
        QTextEdit* editor = view()->inputView()->editor();
        QTest::keyClicks(editor, QStringLiteral("line one"));
        press(Qt::Key_Return, Qt::ShiftModifier); // not the send shortcut: a line break
        QTest::keyClicks(editor, QStringLiteral("two"));
        QCOMPARE(session()->inputText(), QStringLiteral("line one\ntwo"));
        press(Qt::Key_Return);
        QTRY_COMPARE(chat->sent("chat").size(), 1);
        QVERIFY(session()->inputText().isEmpty());
        QCOMPARE(session()->messages().last().userPrompt, QStringLiteral("line one\ntwo"));

        // While the answer streams, Return neither sends nor reaches the editor.
        QVERIFY(chat->manager->isStreaming());
        QTest::keyClicks(editor, QStringLiteral("next"));
        press(Qt::Key_Return);
        QVERIFY(allWritten(*chat->manager));
        QCOMPARE(chat->sent("chat").size(), 1);
        QCOMPARE(session()->inputText(), QStringLiteral("next"));
        QCOMPARE(session()->messages().size(), 1);

        // Alt+Return starts a new chat.
        QVERIFY(chat->answer({QStringLiteral("x")}, "a1", "u1"));
        press(Qt::Key_Return, Qt::AltModifier);
        QVERIFY(session()->messages().isEmpty());
        QCOMPARE(chat->newChats, 1);

        // With the send shortcut set to Ctrl+Return, Return is a line break again.
        KeyShortcut{36, 256}.save(KeyShortcut::chatSendSaved);
        QTest::keyClicks(editor, QStringLiteral("a"));
        press(Qt::Key_Return);
        QCOMPARE(session()->inputText(), QStringLiteral("a\n"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(chat->sent("chat").size(), 2);

        // Without the focus the chat takes no key: the send, new-chat and paste keys pressed in
        // the panel while the answer's text has the focus start nothing ...
        QVERIFY(chat->answer({QStringLiteral("An answer to select from.")}, "a2", "u2"));
        SettingsStore::shared().remove(QStringLiteral("shortcut_cs_code"));
        SettingsStore::shared().remove(QStringLiteral("shortcut_cs_mods"));
        QTest::keyClicks(editor, QStringLiteral("unfocused"));
        const qsizetype sentBefore = chat->sent("chat").size();
        const qsizetype turnsBefore = session()->messages().size();
        auto* answerText = view()->responseView()->answerView()->findChild<QTextEdit*>();
        QVERIFY(answerText);
        answerText->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(answerText->hasFocus());
        QVERIFY(!view()->isInputFocused());
        QClipboard* clipboard = QGuiApplication::clipboard();
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::red);
        clipboard->setImage(image);
        QWidget* panel = chat->controller->chatWindow();
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
              std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::AltModifier)},
              std::pair{Qt::Key_V, Qt::KeyboardModifiers(Qt::ControlModifier)}})
            QTest::keyClick(panel->windowHandle(), key, modifiers);
        // A paste would be reading the clipboard now.
        QVERIFY(!view()->isReadingClipboard());
        QVERIFY(allWritten(*chat->manager));
        QCOMPARE(chat->sent("chat").size(), sentBefore);
        QCOMPARE(session()->messages().size(), turnsBefore);
        QCOMPARE(chat->newChats, 1);
        QVERIFY(session()->pendingAttachments().isEmpty());
        QCOMPARE(session()->inputText(), QStringLiteral("unfocused"));
        // ... and a key that reaches the input while it has no focus is the field's own: the send
        // key is a line break there.
        editor->clearFocus();
        QVERIFY(!view()->isInputFocused());
        press(Qt::Key_Return);
        QVERIFY(allWritten(*chat->manager));
        QCOMPARE(chat->sent("chat").size(), sentBefore);
        QCOMPARE(session()->inputText(), QStringLiteral("unfocused\n"));
    }

    // Ctrl+V reads the clipboard without holding the chat up: an image or files become
    // attachments, text goes into the input.
    void pastingImagesAndFiles() {
        QVERIFY(chat->open());
        QClipboard* clipboard = QGuiApplication::clipboard();
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        clipboard->setImage(image);
        press(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(session()->pendingAttachments().size(), 1);
        QVERIFY(!view()->isReadingClipboard());
        const ChatAttachment pasted = session()->pendingAttachments().first();
        QCOMPARE(pasted.fileRequest.mimeType, QStringLiteral("image/png"));
        QVERIFY(pasted.fileRequest.path.startsWith(runtime.path()));
        QCOMPARE(pasted.thumbnail.size(), QSize(60, 30));
        QVERIFY(session()->inputText().isEmpty());
        // The header appears with the thumbnail, without an answer area.
        QVERIFY(view()->headerArea()->isVisible());
        QVERIFY(!view()->responseArea()->isVisible());
        QCOMPARE(view()->headerView()->attachmentChips().size(), 1);

        // Files: a named pipe among them is left out.
        const QString pipe = files.filePath(QStringLiteral("pipe.png"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        auto* data = new QMimeData;
        const QString file = writeImage(QStringLiteral("small.png"), QSize(30, 20));
        data->setUrls({QUrl::fromLocalFile(pipe), QUrl::fromLocalFile(file)});
        clipboard->setMimeData(data);
        press(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(session()->pendingAttachments().size(), 2);
        QCOMPARE(session()->pendingAttachments().last().fileRequest.path, file);
        QCOMPARE(session()->pendingAttachments().last().thumbnail.size(), QSize(30, 20));
        QCOMPARE(session()->pendingAttachments().last().fileName, QStringLiteral("small.png"));

        // Text is pasted into the input as text.
        clipboard->setText(QStringLiteral("plain words"));
        press(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(session()->inputText(), QStringLiteral("plain words"));
        QCOMPARE(session()->pendingAttachments().size(), 2);

        // The remove button drops only its own attachment.
        AttachmentChip* first = view()->headerView()->attachmentChips().first();
        emit first->removeButton()->clicked();
        QCOMPARE(session()->pendingAttachments().size(), 1);
        QCOMPARE(session()->pendingAttachments().first().fileRequest.path, file);
    }

    // A picture the clipboard holds as the bytes of its format pastes as a picture, decoded off
    // the main thread; an SVG one reaches nothing outside itself.
    void pastingPictureBytes() {
        QVERIFY(chat->open());
        const QString pipe = files.filePath(QStringLiteral("named.pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const auto removePipe =
            qScopeGuard([pipe] { ::unlink(QFile::encodeName(pipe).constData()); });
        PipeReleaser releaser(pipe);
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/svg+xml"), svgNamingPipe(pipe));
        QGuiApplication::clipboard()->setMimeData(data);
        press(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(session()->pendingAttachments().size(), 1);
        const ChatAttachment pasted = session()->pendingAttachments().first();
        QCOMPARE(pasted.fileRequest.mimeType, QStringLiteral("image/png"));
        QCOMPARE(QImage(pasted.fileRequest.path).size(), QSize(120, 60));
        QCOMPARE(pasted.thumbnail.size(), QSize(60, 30));
        QCOMPARE(pasted.thumbnail.pixelColor(30, 15), QColor(Qt::blue));
        QCOMPARE(releaser.readersFound(), 0);
    }

    // Attached files are read off the main thread and join with their picture, or else their
    // type's icon; a pipe is left out.
    void attachedFilesAreReadOffTheMainThread() {
        QVERIFY(chat->open());
        const QString pipe = files.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const QString file = writeImage(QStringLiteral("wide.png"), QSize(600, 300));
        const QString text = files.filePath(QStringLiteral("notes.txt"));
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("no picture here\n");
        notes.close();
        session()->attachFiles({pipe, file, text});
        QVERIFY(session()->pendingAttachments().isEmpty());
        QTRY_COMPARE(session()->pendingAttachments().size(), 2);
        const ChatAttachment picture = session()->pendingAttachments().first();
        QCOMPARE(picture.fileRequest, (FileAttachmentRequest{file, "image/png"}));
        QCOMPARE(picture.thumbnail.size(), QSize(60, 30));
        const ChatAttachment other = session()->pendingAttachments().last();
        QCOMPARE(other.fileRequest, (FileAttachmentRequest{text, "text/plain"}));
        QVERIFY(!other.thumbnail.isNull());
        const QList<AttachmentChip*> chips = view()->headerView()->attachmentChips();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->image(), picture.thumbnail);
        QCOMPARE(chips[1]->image(), other.thumbnail);
    }

    // The pictures the chat wrote go with their chat: a removed one at once, sent ones with a new
    // chat, the rest when the chat itself goes. A user's own files stay.
    void pastedPicturesGoWithTheirChat() {
        QVERIFY(chat->open());
        QClipboard* clipboard = QGuiApplication::clipboard();
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::darkBlue);
        const auto paste = [&]() -> QString {
            clipboard->setImage(image);
            const qsizetype before = session()->pendingAttachments().size();
            press(Qt::Key_V, Qt::ControlModifier);
            if (!QTest::qWaitFor(
                    [&] { return session()->pendingAttachments().size() == before + 1; },
                    Patience::processMs))
                return {};
            return session()->pendingAttachments().last().fileRequest.path;
        };
        const QString removed = paste();
        QVERIFY(QFileInfo::exists(removed));
        emit view()->headerView()->attachmentChips().first()->removeButton()->clicked();
        QVERIFY(session()->pendingAttachments().isEmpty());
        QVERIFY(!QFileInfo::exists(removed));

        const QString sent = paste();
        const QString users = writeImage(QStringLiteral("users.png"), QSize(10, 10));
        session()->attachFiles({users});
        QTRY_COMPARE(session()->pendingAttachments().size(), 2);
        QVERIFY(chat->send(QStringLiteral("look")));
        QCOMPARE(paths(chat->sent("chat").last()), QJsonArray({sent, users}));
        QVERIFY(QFileInfo::exists(sent));
        QVERIFY(chat->answer({QStringLiteral("Seen.")}, "a1", "u1"));
        const QString waiting = paste();
        session()->startNewChat();
        QVERIFY(!QFileInfo::exists(sent));
        QVERIFY(QFileInfo::exists(waiting));
        QCOMPARE(session()->pendingAttachments().size(), 1);

        // History replaces the panel: its chat goes, and with it the waiting picture.
        const QPointer<FloatingChatView> old = view();
        chat->controller->showForHistory(QPointF(300, 300));
        QTRY_VERIFY(!old);
        QVERIFY(!QFileInfo::exists(waiting));
        QVERIFY(QFileInfo::exists(users));
    }

    // A request that waits for the account keeps the pictures it names, also when a new chat or
    // a chat from history takes the panel meanwhile: they are there when its frame arrives, and
    // go once its answer is over, or once the request is dropped (the connection lost, the
    // application ending).
    void pastedPicturesStayForTheirWaitingRequest_data() {
        QTest::addColumn<bool>("fromHistory");
        QTest::addColumn<QString>("end");
        QTest::newRow("new chat, answered") << false << "answered";
        QTest::newRow("history, answered") << true << "answered";
        QTest::newRow("new chat, connection lost") << false << "connection lost";
        QTest::newRow("history, application ends") << true << "application ends";
    }
    void pastedPicturesStayForTheirWaitingRequest() {
        QFETCH(bool, fromHistory);
        QFETCH(QString, end);
        chat = std::make_unique<ChatFixture>();
        // The request waits for the account for as long as the test needs.
        chat->accountWaitMs = 10 * 60 * 1000;
        QVERIFY(chat->start());
        QVERIFY(chat->open());
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::darkMagenta);
        QGuiApplication::clipboard()->setImage(image);
        view()->pasteAttachmentsFromClipboard();
        QTRY_COMPARE(session()->pendingAttachments().size(), 1);
        const QString pasted = session()->pendingAttachments().first().fileRequest.path;

        chat->accountReady = false;
        session()->setInputText(QStringLiteral("look"));
        session()->sendMessage();
        if (fromHistory) {
            const QPointer<FloatingChatView> old = view();
            chat->controller->showForHistory(QPointF(300, 300));
            QTRY_VERIFY(!old);
        } else {
            emit view()->toolbarView()->newChatButton()->clicked();
            QVERIFY(session()->messages().isEmpty());
        }
        QVERIFY(chat->sent("chat").isEmpty());
        QVERIFY(QFileInfo::exists(pasted));

        if (end == "answered") {
            chat->accountReady = true;
            QTRY_COMPARE(chat->sent("chat").size(), 1);
            QCOMPARE(paths(chat->sent("chat").first()), QJsonArray{pasted});
            QVERIFY(QFileInfo::exists(pasted));
            // Part of the answer, then a message that shows it has arrived.
            chat->push(ChatPeer::chunk(QStringLiteral("A picture."), true));
            chat->push(QJsonObject{
                {"type", "quick_actions_list"},
                {"actions", QJsonArray{QJsonObject{{"id", "seen"}, {"name", "seen"}}}}});
            QTRY_COMPARE(chat->manager->customQuickActions().value(0).id, QStringLiteral("seen"));
            QVERIFY(QFileInfo::exists(pasted));
            chat->push(ChatPeer::done(QStringLiteral("conv-1"), "a1", "u1"));
        } else if (end == "connection lost") {
            chat->server->kill();
            QTRY_VERIFY(!chat->manager->isConnected());
            // Still waiting: a connection back in time would send it.
            QVERIFY(QFileInfo::exists(pasted));
            chat->accountReady = true;
        } else {
            chat->manager.reset();
            chat->controller.reset();
        }
        QTRY_VERIFY(!QFileInfo::exists(pasted));
    }

    // A panel opened for a conversation from history loads it and the expanded view shows it.
    void expandedViewShowsTheLoadedConversation() {
        QVERIFY(chat->open());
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
                           {"messages",
                            QJsonArray{QJsonObject{{"id", "m1"},
                                                   {"conversation_id", "conv-9"},
                                                   {"role", "user"},
                                                   {"content", "\"User Context:\"\nctx\n\n"
                                                               "\"User Message:\"\nWhat is Qt?"},
                                                   {"created_at", 1}},
                                       QJsonObject{{"id", "m2"},
                                                   {"conversation_id", "conv-9"},
                                                   {"role", "assistant"},
                                                   {"content", "A **toolkit**."},
                                                   {"created_at", 2}},
                                       QJsonObject{{"id", "m3"},
                                                   {"conversation_id", "conv-9"},
                                                   {"role", "user"},
                                                   {"content", "And QML?"},
                                                   {"created_at", 3}}}}}}}}}}}});
        chat->manager->setCurrentConversationId(QStringLiteral("conv-9"));
        chat->controller->showForHistory(QPointF(300, 300));
        FloatingChatView* fresh = view();
        QTRY_COMPARE(fresh->session()->messages().size(), 2);
        QCOMPARE(chat->sent("get_conversation").last().value("conversationId").toString(),
                 QStringLiteral("conv-9"));
        QCOMPARE(fresh->session()->activeMessageIndex(), std::optional<int>(1));
        QCOMPARE(fresh->session()->lastCompletedResponse(), QStringLiteral("A **toolkit**."));
        QCOMPARE(fresh->session()->messages()[0].userMessageId, std::optional<QString>("m1"));
        QCOMPARE(fresh->session()->messages()[0].assistantMessageId, std::optional<QString>("m2"));
        QVERIFY(!fresh->session()->messages()[1].aiResponse);

        chat->controller->toggleExpanded();
        FloatingChatExpandedView* expanded = fresh->expandedView();
        QVERIFY(expanded->isVisible());
        QCOMPARE(expanded->rowCount(), 2);
        const QList<QWidget*> rows = expanded->rowWidgets();
        QCOMPARE(rows.size(), 3); // two bubbles, one answer
        QCOMPARE(rows[0]->findChild<UserBubbleView*>()->text(), QStringLiteral("What is Qt?"));
        QCOMPARE(rows[1]->findChild<MarkdownMessageView*>()->text(),
                 QStringLiteral("A **toolkit**."));
        QCOMPARE(rows[2]->findChild<UserBubbleView*>()->text(), QStringLiteral("And QML?"));
        QVERIFY(!expanded->hasLiveRow());
        // Opening shows the transcript from its top.
        QCOMPARE(expanded->verticalScrollBar()->value(), 0);

        // A new prompt streams into the live row.
        QVERIFY(chat->send(QStringLiteral("More?")));
        QVERIFY(expanded->hasLiveRow());
        QVERIFY(expanded->activityLabel()->isVisible());
        chat->push(ChatFixture::chunk(QStringLiteral("Yes"), true));
        QTRY_COMPARE(expanded->liveAnswer()->text(), QStringLiteral("Yes"));
        QVERIFY(!expanded->activityLabel()->isVisible());
    }

    // Opening the expanded view while an answer streams shows the transcript from its top; the
    // next chunk then brings the live answer into view.
    void expandingDuringAStreamStartsAtTheTop() {
        QVERIFY(chat->open());
        chat->controller->animationMs = 0;
        QString longText;
        for (int i = 0; i < 80; ++i)
            longText += QStringLiteral("Paragraph %1 of an earlier answer.\n\n").arg(i);
        QVERIFY(chat->send(QStringLiteral("First question")));
        QVERIFY(chat->answer({longText}, "a1", "u1"));
        QVERIFY(chat->send(QStringLiteral("Second question")));
        chat->push(ChatFixture::chunk(QStringLiteral("Streaming now.\n\n"), true));
        QTRY_VERIFY(!session()->streamingResponse().isEmpty());

        chat->controller->toggleExpanded();
        FloatingChatExpandedView* expanded = view()->expandedView();
        QVERIFY(expanded->isVisible());
        QScrollBar* bar = expanded->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(expanded->liveAnswer()->text(), QStringLiteral("Streaming now.\n\n"));
        // Whatever the layout and the rendering still do, nothing scrolls by itself.
        QTest::qWait(200);
        QCOMPARE(bar->value(), 0);

        chat->push(ChatFixture::chunk(QStringLiteral("More.\n\n")));
        QTRY_COMPARE(expanded->liveAnswer()->text(), QStringLiteral("Streaming now.\n\nMore.\n\n"));
        // The bottom of the live row at the bottom of the visible area.
        const QWidget* liveRow = expanded->liveAnswer()->parentWidget();
        QTRY_VERIFY(bar->value() > 0);
        QTRY_COMPARE(liveRow->mapTo(expanded->viewport(), QPoint(0, liveRow->height())).y(),
                     expanded->viewport()->height());

        // Collapsing and expanding again starts from the top once more.
        chat->controller->toggleExpanded();
        chat->controller->toggleExpanded();
        QVERIFY(expanded->isVisible());
        QTest::qWait(200);
        QCOMPARE(bar->value(), 0);
    }

    // The answer area is as tall as its content up to its limit, then scrolls and follows the
    // end while the answer streams.
    void answerAreaFollowsItsContent() {
        QVERIFY(chat->open());
        FloatingChatResponseView* response = view()->responseView();
        QVERIFY(chat->send(QStringLiteral("long")));
        chat->push(ChatFixture::chunk(QStringLiteral("Short line."), true));
        QTRY_VERIFY(response->answerView()->segmentCount() == 1);
        QTRY_COMPARE(response->height(), response->contentHeight());
        QVERIFY(response->height() < response->maxStreamingHeight());
        QString longText;
        for (int i = 0; i < 80; ++i)
            longText += QStringLiteral("Paragraph %1 of a long answer.\n\n").arg(i);
        chat->push(ChatFixture::chunk(longText));
        QTRY_COMPARE(response->height(), response->maxStreamingHeight());
        QScrollBar* bar = response->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // No indicator while it streams.
        QVERIFY(!drawsAnything(bar));
        // Scrolling up by hand is undone by the next chunk.
        bar->setValue(0);
        chat->push(ChatFixture::chunk(QStringLiteral("More.\n\n")));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // Whether anything of the widget shows: a pixel that is not wholly transparent.
    static bool drawsAnything(QWidget* widget) {
        if (!widget->isVisible())
            return false;
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
            }
        }
        return false;
    }

    // An answer that ends keeps the width it streamed at: the scroll bar it shows then took its
    // place already while it streamed, showing nothing, so the whole answer is not wrapped again.
    // The answer area tells its answer that it streams while it does: a long paragraph may then
    // be laid out in pieces. The end of the stream, however it comes, makes it whole again.
    void theEndOfAStreamMakesTheAnswerWhole_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("completion") << u"completion"_qs;
        QTest::newRow("failure") << u"failure"_qs;
        QTest::newRow("stop") << u"stop"_qs;
    }
    void theEndOfAStreamMakesTheAnswerWhole() {
        QFETCH(QString, end);
        QVERIFY(chat->open());
        QVERIFY(chat->send(QStringLiteral("tell me")));
        QString paragraph;
        for (int i = 0; i < 20; ++i)
            paragraph += QStringLiteral("Sentence %1 of one long paragraph. ").arg(i);
        chat->push(ChatFixture::chunk(QStringLiteral("Intro\n"), true));
        chat->push(ChatFixture::chunk(paragraph));
        MarkdownMessageView* answer = view()->responseView()->answerView();
        QTRY_VERIFY(answer->text().endsWith(paragraph));
        answer->renderNow();
        QVERIFY(answer->isStreaming());
        auto* text = qobject_cast<SelectableTextView*>(answer->segmentView(0));
        QVERIFY(text);
        // Laid out in pieces: more blocks than the text has.
        QCOMPARE_GT(text->document()->blockCount(), text->blocks().size());

        if (end == u"completion")
            chat->push(ChatFixture::done("conv-1", "a1", "u1"));
        else if (end == u"failure")
            chat->push(QJsonObject{{"type", "error"}, {"error", "Model overloaded"}});
        else
            view()->toolbarView()->stopButton()->click();
        QTRY_VERIFY(!answer->isStreaming());
        QCOMPARE(answer->text(), QStringLiteral("Intro\n") + paragraph);
        QCOMPARE(text->document()->blockCount(), text->blocks().size());
        QCOMPARE(text->document()->lastBlock().text(), text->blocks().last().text);
    }

    void answerKeepsItsWidthWhenItEnds() {
        QVERIFY(chat->open());
        FloatingChatResponseView* response = view()->responseView();
        QVERIFY(chat->send(QStringLiteral("long")));
        QString longText;
        for (int i = 0; i < 80; ++i)
            longText += QStringLiteral("Paragraph %1 of a long answer.\n\n").arg(i);
        chat->push(ChatFixture::chunk(longText, true));
        // The bar holds its place beside the answer already.
        QScrollBar* bar = response->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        QTRY_COMPARE(response->widget()->width(), response->viewport()->width());
        MarkdownMessageView* answer = response->answerView();
        const int width = answer->viewWidth();
        QVERIFY(!drawsAnything(bar));

        chat->push(ChatFixture::done("conv-1", "a1", "u1"));
        QTRY_VERIFY(response->actionsRow()->isVisible());
        QTRY_VERIFY(drawsAnything(bar));
        QTRY_COMPARE(response->widget()->width(), response->viewport()->width());
        QCOMPARE(answer->viewWidth(), width);
    }

    // A chat at rest, whatever it showed before, runs nothing: no timer, animation or repaint of
    // its own, once another window has the keyboard (its input's cursor then stops blinking).
    void aChatAtRestRunsNothing_data() {
        QTest::addColumn<QString>("before");
        for (const char* before :
             {"an answer", "a failure while waiting", "a stop while waiting", "an answer, expanded",
              "a stop while waiting, expanded", "a chip's tooltip", "waiting, hidden"})
            QTest::newRow(before) << QString::fromLatin1(before);
    }
    void aChatAtRestRunsNothing() {
        QFETCH(QString, before);
        QVERIFY(chat->open());
        // The panel's own moves are quick, not at rest.
        chat->controller->animationMs = 0;
        if (before.endsWith(QLatin1String("expanded"))) {
            chat->controller->toggleExpanded();
            QTRY_VERIFY(view()->expandedView()->isVisible());
        }
        QVERIFY(chat->send(QStringLiteral("question")));
        // The waiting shimmer runs where the chat shows.
        QLabel* activity = view()->isExpanded() ? view()->expandedView()->activityLabel()
                                                : view()->responseView()->activityLabel();
        QTRY_VERIFY(activity->isVisible());
        if (before.startsWith(QLatin1String("an answer")) || before == "a chip's tooltip") {
            chat->push(ChatFixture::chunk(QStringLiteral("The answer."), true));
            chat->push(ChatFixture::done("conv-1", "a1", "u1"));
            QTRY_VERIFY(!session()->lastCompletedResponse().isEmpty());
        } else if (before.startsWith(QLatin1String("a stop"))) {
            view()->toolbarView()->stopButton()->click();
            QTRY_VERIFY(!session()->isThinking());
        } else if (before.startsWith(QLatin1String("a failure"))) {
            chat->push(QJsonObject{{"type", "error"}, {"error", "Model overloaded"}});
            QTRY_VERIFY(session()->errorMessage().has_value());
        } else if (before.endsWith(QLatin1String("hidden"))) {
            chat->controller->hide();
            QTRY_VERIFY(!chat->controller->chatWindow()->isVisible());
        }
        if (before == "a chip's tooltip") {
            view()->headerView()->turnChips().first()->setHovered(true);
            QVERIFY(view()->headerView()->tooltip()->isVisible());
        }
        QTRY_VERIFY(!activity->isVisible());

        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        QWidget* panel = chat->controller->chatWindow();
        QStringList ran;
        EventWatch watch([panel, &ran](QObject* target, QEvent* event) {
            const QEvent::Type type = event->type();
            if (type != QEvent::Timer && type != QEvent::UpdateRequest && type != QEvent::Paint)
                return;
            // Qt's animations run on a clock of their own.
            bool ours = target->inherits("QAnimationDriver");
            for (QObject* owner = target; owner && !ours; owner = owner->parent())
                ours = owner == panel;
            if (ours)
                ran.append(QStringLiteral("%1 %2").arg(
                    QString::fromLatin1(target->metaObject()->className()), QString::number(type)));
        });
        // At rest: a quiet spell in which a shimmer or a blinking cursor would tick many times,
        // however long what was left over (heights that wait a frame, the panel following them)
        // takes to settle first.
        const int spell = 3 * qMax(100, QGuiApplication::styleHints()->cursorFlashTime());
        const QDeadlineTimer patience(Patience::eventMs);
        bool rested = false;
        while (!rested && !patience.hasExpired()) {
            ran.clear();
            QTest::qWait(spell);
            rested = ran.isEmpty();
        }
        QVERIFY2(rested, qPrintable(ran.mid(0, 12).join(QStringLiteral(", "))));
    }

    // The space between the panel's edges and its areas: the chips, the answer and the input.
    QMargins spaceAroundTheAreas() const {
        QWidget* panel = chat->controller->chatWindow();
        QRect areas;
        for (QWidget* area : {view()->headerArea(), static_cast<QWidget*>(view()->responseArea()),
                              static_cast<QWidget*>(view()->inputArea())}) {
            if (area->isVisible())
                areas |= QRect(area->mapTo(panel, QPoint(0, 0)), area->size());
        }
        const QRect all = panel->rect();
        return {areas.left() - all.left(), areas.top() - all.top(), all.right() - areas.right(),
                all.bottom() - areas.bottom()};
    }

    void finishAnswer(const QString& text) {
        QVERIFY(chat->send(QStringLiteral("question")));
        chat->push(ChatFixture::chunk(text, true));
        chat->push(ChatFixture::done("conv-1", "a1", "u1"));
        QTRY_VERIFY(!session()->lastCompletedResponse().isEmpty());
        QTRY_VERIFY(view()->responseArea()->isVisible());
    }

    // An opaque panel (no compositor) is a square frame with an edge: its areas keep the same
    // space from each of its sides, so that their round corners leave no wedges against it.
    // Blended by a compositor, they float with space above them and beside their trailing side.
    void areasKeepEvenSpaceInsideAnOpaquePanel_data() {
        QTest::addColumn<bool>("blended");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QMargins>("expected");
        const int even = FloatingChatView::opaqueMargin;
        const QMargins floating(0, FloatingChatView::topPadding, FloatingChatView::trailingPadding,
                                0);
        for (const bool answered : {false, true}) {
            const char* state = answered ? "chips, answer and input" : "input alone";
            QTest::addRow("no compositor, %s", state)
                << false << answered << QMargins(even, even, even, even);
            QTest::addRow("compositor, %s", state) << true << answered << floating;
        }
    }
    void areasKeepEvenSpaceInsideAnOpaquePanel() {
        QFETCH(bool, blended);
        QFETCH(bool, answered);
        QFETCH(QMargins, expected);
        QVERIFY(chat->open());
        if (answered)
            finishAnswer(QStringLiteral("A short answer."));
        QWidget* panel = chat->controller->chatWindow();
        Gallery::present(panel, blended ? Gallery::Desktop::compositor : Gallery::Desktop::plain);
        // The panel follows the content's new height.
        QTRY_COMPARE(spaceAroundTheAreas(), expected);
        QCOMPARE(panel->height(), view()->contentHeight());
    }

    // The answer's scroll bar runs inside the answer card's outline, clear of its rounded
    // corners, at either end of its travel and whatever the theme's corner radius.
    void scrollBarStaysInsideTheAnswerCard_data() {
        QTest::addColumn<bool>("blended");
        QTest::addColumn<double>("radius");
        for (const bool blended : {false, true}) {
            for (const double radius : {0.0, 4.0, 12.0, 30.0})
                QTest::addRow("%s, radius %g", blended ? "compositor" : "no compositor", radius)
                    << blended << radius;
        }
    }
    void scrollBarStaysInsideTheAnswerCard() {
        QFETCH(bool, blended);
        QFETCH(double, radius);
        // As the appearance settings set it, so that it holds through the theme's next reload.
        const auto restore = qScopeGuard([] {
            SettingsStore::shared().remove(
                QString::fromLatin1(SettingsKeys::appearanceBorderRadius.name));
            ThemeManager::shared().reloadFromDefaults();
        });
        appearanceBorderRadiusSetting = radius;
        ThemeManager::shared().reloadFromDefaults();
        QVERIFY(chat->open());
        QString longText;
        for (int i = 0; i < 80; ++i)
            longText += QStringLiteral("Paragraph %1 of a long answer.\n\n").arg(i);
        finishAnswer(longText);
        Gallery::present(chat->controller->chatWindow(),
                         blended ? Gallery::Desktop::compositor : Gallery::Desktop::plain);
        FloatingChatResponseView* response = view()->responseView();
        QScrollBar* bar = response->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        const ChatPanelCard* card = view()->responseArea();
        QTRY_COMPARE(response->height(), response->maxStreamingHeight());
        QTRY_COMPARE(card->height(), response->height());

        QCOMPARE(ThemeManager::shared().borderRadius(), radius);

        // Inside the card's outline: the outline is at most a pixel wide along its edge.
        const qreal outline = 1;
        QPainterPath inside;
        inside.addRoundedRect(QRectF(card->rect()).adjusted(outline, outline, -outline, -outline),
                              qMax(0.0, radius - outline), qMax(0.0, radius - outline));
        for (const int value : {bar->minimum(), bar->maximum()}) {
            bar->setValue(value);
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.subControls = QStyle::SC_All;
            option.orientation = Qt::Vertical;
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = bar->sliderPosition();
            option.sliderValue = bar->value();
            option.singleStep = bar->singleStep();
            option.pageStep = bar->pageStep();
            const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                              QStyle::SC_ScrollBarSlider, bar);
            QVERIFY(!handle.isEmpty());
            const QRectF shown(QPointF(bar->mapTo(card, handle.topLeft())), QSizeF(handle.size()));
            QVERIFY2(inside.contains(shown),
                     qPrintable(QStringLiteral("handle at (%1, %2) %3 x %4 in a card of %5 x %6")
                                    .arg(shown.x())
                                    .arg(shown.y())
                                    .arg(shown.width())
                                    .arg(shown.height())
                                    .arg(card->width())
                                    .arg(card->height())));
        }
    }

    void toolbarShowsTheChatsState() {
        QVERIFY(chat->open());
        FloatingChatToolbarView* toolbar = view()->toolbarView();
        QVERIFY(!toolbar->sendButton()->isEnabled());
        session()->setInputText(QStringLiteral(" "));
        QVERIFY(toolbar->sendButton()->isEnabled());
        QCOMPARE(toolbar->fastModeButton()->toolTip(),
                 QStringLiteral("Fast Mode: OFF (Full features)"));
        toolbar->fastModeButton()->click();
        QCOMPARE(toolbar->fastModeButton()->symbol(), QStringLiteral("bolt.fill"));
        QCOMPARE(toolbar->fastModeButton()->toolTip(),
                 QStringLiteral("Fast Mode: ON (⚡ Faster responses, fewer features)"));
        // Shown with its emoji in the colour emoji font.
        QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4),
                         toolbar->fastModeButton()->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(toolbar->fastModeButton(), &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), Theme::withColourEmoji(toolbar->fastModeButton()->toolTip()));
        QToolTip::hideText();
        toolbar->historyButton()->click();
        QCOMPARE(chat->historyToggles, 1);
        QCOMPARE(toolbar->attachButton()->toolTip(), QStringLiteral("Attach Image"));
        QCOMPARE(view()->inputView()->placeholder(), QStringLiteral("Anything .."));
    }
};

QTEST_MAIN(FloatingChatViewTest)
#include "FloatingChatViewTest.moc"
