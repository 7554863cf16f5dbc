// A 64 KB answer arriving in 2,000 chunks through the whole floating chat panel (the connection's
// frame handling, the chat's state, the answer area in its scroll area following the end, the
// panel following its content), each chunk rendered and laid out in the panel before the next
// arrives, as when chunks come a frame apart, against one render of the finished answer in a
// fresh panel that is then read through once. The 95th percentile of one chunk's cost is printed
// beside it (a frame is 16 ms).
//
// Like with like, as the user waits: a stream that follows its end shows every part of the answer
// as it arrives, so it makes every segment's view once. Its reference is therefore the finished
// answer rendered once and then scrolled through from top to bottom a screen at a time, which
// makes every segment's view once too, as reading it would; the ratio says what streaming costs
// beyond making each piece once. One render of the finished answer alone makes only the views of
// what shows at first (how many each made is printed); that figure is printed too, and set
// against Qt's own Markdown reader: QTextDocument::setMarkdown of the same text in the answer's
// font, laid out once at the same width, its pictures taken from memory (opening a long
// conversation must not stall). Offscreen; laid out as on screen, not painted. The sides are
// timed in turn in one loop, so that a loaded machine slows them alike.
//
// Each panel asks its question as the user would: the chat sends it over a real connection to a
// local server in this process, which answers pings as a correct server does. The answer's frames
// (the first chunk marked as such, the chunks, a "done" naming the conversation) are then handed
// to the connection as received, so the time is the chat's and not the loopback socket's. A run
// whose answer did not reach the panel whole ends the benchmark with an error instead of a figure.
// The last line is "ratio: chat-streaming-vs-single <value>" (lower is better).
#include "SampleAnswer.h"
#include "chat/ChatSession.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatView.h"
#include "chat/FloatingWindowController.h"
#include "common/Interleaved.h"
#include "common/MadeViews.h"
#include "common/Percentile.h"
#include "common/QuietStdout.h"
#include "common/ReadThrough.h"
#include "models/SettingsStore.h"
#include "rendering/MarkdownMessageView.h"
#include "rendering/RemoteImageLoader.h"
#include "rendering/SelectableTextView.h"
#include "server/ServerReadiness.h"
#include "server/WebSocketManager.h"
#include "theme/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {
constexpr int chunkCount = 2000;
// How long the bench waits for the chat to connect, to send or to settle: far beyond what any of
// it takes, even on a loaded machine. Running out of it is a failure, never a figure.
constexpr int patienceMs = 20000;
const QString conversationId = QStringLiteral("bench-conversation");

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "chat_bench: %s\n", what);
    std::exit(1);
}

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Runs the event loop until `done` holds; false when the patience ran out first.
bool waitUntil(const std::function<bool()>& done) {
    QTimer wake;
    wake.start(5);
    const QDeadlineTimer deadline(patienceMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The local server as far as the chat needs one: it takes the connection, answers every ping and
// counts the chat requests that reach it.
class LocalServer : public QObject {
public:
    LocalServer() {
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QWebSocket::textMessageReceived, socket,
                        [this, socket](const QString& text) {
                            const QString type = QJsonDocument::fromJson(text.toUtf8())
                                                     .object()
                                                     .value(QStringLiteral("type"))
                                                     .toString();
                            if (type == QLatin1String("ping"))
                                socket->sendTextMessage(QStringLiteral(R"({"type":"pong"})"));
                            else if (type == QLatin1String("chat"))
                                ++m_chatRequests;
                        });
            }
        });
    }

    // Listens on a free port of 127.0.0.1 and makes it the port of our server for the chat.
    bool listen() {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        ServerReadiness::shared().setServerPort(m_server.serverPort());
        ServerReadiness::shared().setServerProcess(QCoreApplication::applicationPid());
        return true;
    }

    int chatRequests() const { return m_chatRequests; }

private:
    QWebSocketServer m_server{QStringLiteral("chat_bench"), QWebSocketServer::NonSecureMode};
    int m_chatRequests = 0;
};

QByteArray frame(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The frames a server answers with: the chunks, the first marked as the answer's start, then its
// "done".
std::vector<QByteArray> answerFrames(const QStringList& chunks) {
    std::vector<QByteArray> frames;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QJsonObject chunk{{QStringLiteral("type"), QStringLiteral("chunk")},
                          {QStringLiteral("text"), chunks[i]}};
        if (i == 0) {
            chunk.insert(QStringLiteral("isFirst"), true);
            chunk.insert(QStringLiteral("timeToFirstChunkMs"), 120);
        }
        frames.push_back(frame(chunk));
    }
    frames.push_back(frame(QJsonObject{{QStringLiteral("type"), QStringLiteral("done")},
                                       {QStringLiteral("conversationId"), conversationId},
                                       {QStringLiteral("messageId"), QStringLiteral("answer-1")},
                                       {QStringLiteral("userMessageId"), QStringLiteral("ask-1")},
                                       {QStringLiteral("tokenCount"), 16000},
                                       {QStringLiteral("durationMs"), 9000}}));
    return frames;
}

WebSocketManager::Options signedIn() {
    WebSocketManager::Options options;
    options.isAccountReady = [] { return true; };
    options.currentUserId = [] { return std::optional<QString>(QStringLiteral("BENCH-USER")); };
    options.openUrl = [](const QUrl&) {};
    return options;
}

// One chat panel on screen whose question has gone out and waits for its answer.
struct Stage {
    WebSocketManager manager{signedIn()};
    FloatingWindowController controller;
    FloatingChatView* view = nullptr;

    Stage(RemoteImageLoader* loader, const LocalServer& server) {
        controller.wsManager = &manager;
        // The panel connects as it comes on screen.
        controller.show(std::nullopt, QPointF(200, 400));
        view = controller.chatView();
        view->session()->logEvent = [](const QString&, const QVariantMap&) {};
        answer()->setImageLoader(loader);
        controller.chatWindow()->setUpdatesEnabled(false);
        if (!waitUntil([this] { return manager.isConnected(); }))
            fail("the chat did not connect to the bench's local server");
        const int asked = server.chatRequests();
        view->session()->setInputText(QStringLiteral("How does the loader read its settings?"));
        view->session()->sendMessage();
        if (!waitUntil([&] { return server.chatRequests() > asked; }))
            fail("the chat's question did not reach the bench's local server");
        settle();
    }

    MarkdownMessageView* answer() const { return view->responseView()->answerView(); }

    // One frame of the answer as the connection receives it; a chunk is rendered on its own,
    // however fast chunks come, and the panel takes the answer's new height before the next one,
    // as it does when chunks come a frame apart. (Renders forced faster than a frame hold their
    // heights back until one passes, so without it the panel would take the answer's height a few
    // times a stream, and most of the answer would never show on its way.)
    void receive(const QByteArray& frame) {
        manager.handleMessage(frame);
        answer()->renderNow();
        answer()->updateGeometry();
        settle();
    }

    // Waits until the panel has laid out the answer's last height: the layouts around the answer
    // take a new height at most once a frame, so the end of a fast stream may still be due.
    void finish() {
        const MarkdownMessageView* shown = answer();
        if (!waitUntil([shown] { return shown->height() == shown->sizeHint().height(); }))
            fail("the panel did not take the answer's height");
        settle();
    }

    // The whole answer reached the chat's turn, and its completion the chat.
    void verifyReceived(const QString& text) const {
        const QList<ChatMessage>& turns = view->session()->messages();
        if (turns.isEmpty() || turns.last().aiResponse != text)
            fail("the answer did not reach the chat's turn whole");
        if (manager.currentConversationId() != conversationId)
            fail("the answer's completion did not reach the chat");
    }

    // The whole answer shows, in views that take room.
    void verifyRendered(const QString& text) const {
        if (answer()->text() != text || answer()->segmentCount() == 0 ||
            answer()->sizeHint().height() <= 0 || answer()->height() <= 0)
            fail("nothing of the answer was rendered");
    }
};

// One render of the finished answer in a fresh panel, in milliseconds; with `read`, then scrolled
// through once.
double singleRender(const QString& text, RemoteImageLoader* loader, const LocalServer& server,
                    bool read, int* width, MadeViews* views) {
    const std::vector<QByteArray> frames = answerFrames({text});
    Stage stage(loader, server);
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& frame : frames)
        stage.receive(frame);
    stage.verifyReceived(text);
    stage.finish();
    if (read)
        readThrough(stage.view->responseView());
    const double ms = timer.nsecsElapsed() / 1e6;
    stage.verifyRendered(text);
    *width = stage.answer()->width();
    *views = MadeViews::of(stage.answer());
    return ms;
}

// Qt's own: the Markdown read into a document and laid out once at the answer's width. Its
// pictures come from memory, as a loaded picture would: no look-up of a file or an address.
double qtMarkdown(const QString& text, int width) {
    static const QImage picture = [] {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
        return image;
    }();
    QTextDocument document;
    document.setDefaultFont(Theme::font(SelectableTextView::baseFontSize));
    document.setDocumentMargin(0);
    document.setResourceProvider([](const QUrl&) { return QVariant(picture); });
    document.setTextWidth(width);
    QElapsedTimer timer;
    timer.start();
    document.setMarkdown(text);
    const qreal height = document.documentLayout()->documentSize().height();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (height <= 0)
        fail("Qt's document laid out nothing");
    return ms;
}

// The answer in chunks through the panel, each rendered before the next arrives, in
// milliseconds; `costs` receives each chunk's.
double streamedRender(const std::vector<QByteArray>& frames, const QString& text,
                      RemoteImageLoader* loader, const LocalServer& server,
                      std::vector<double>* costs, MadeViews* views) {
    Stage stage(loader, server);
    costs->clear();
    QElapsedTimer total;
    total.start();
    for (size_t i = 0; i < frames.size(); ++i) {
        QElapsedTimer one;
        one.start();
        stage.receive(frames[i]);
        if (i + 1 == frames.size()) {
            stage.verifyReceived(text);
            stage.finish();
        }
        costs->push_back(one.nsecsElapsed() / 1e6);
    }
    const double ms = total.nsecsElapsed() / 1e6;
    stage.verifyRendered(text);
    *views = MadeViews::of(stage.answer());
    return ms;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings;
    SettingsStore::useFile(settings.filePath(QStringLiteral("settings.ini")));
    LocalServer server;
    if (!server.listen())
        fail("no port of 127.0.0.1 to listen on");
    // The chat's per-chunk log lines would time the terminal, not the chat.
    auto quiet = std::make_unique<QuietStdout>();
    // Image addresses that fail at once, without a network.
    RemoteImageLoader loader{QString()};
    QString answer = sampleAnswer(64 * 1024);
    answer.replace(QStringLiteral("https://example.test"), QStringLiteral("http://127.0.0.1:9"));
    answer.truncate(64 * 1024);

    const qsizetype size = (answer.size() + chunkCount - 1) / chunkCount;
    QStringList chunks;
    for (qsizetype start = 0; start < answer.size(); start += size)
        chunks.append(answer.mid(start, size));
    const std::vector<QByteArray> frames = answerFrames(chunks);

    // The width the panel gives the answer, for Qt's document.
    int width = 0;
    MadeViews singleViews;
    MadeViews readViews;
    MadeViews streamedViews;
    singleRender(answer, &loader, server, false, &width, &singleViews);

    // One run of each in turn, the best of each counting: against the noise of a shared machine,
    // the best of fewer runs would be the worse figure.
    constexpr int runs = 5;
    Interleaved sides;
    const int single = sides.add(
        [&] { return singleRender(answer, &loader, server, false, &width, &singleViews); });
    const int read =
        sides.add([&] { return singleRender(answer, &loader, server, true, &width, &readViews); });
    const int qt = sides.add([&] { return qtMarkdown(answer, width); });
    std::vector<double> costs;
    double bestStreamed = 1e18;
    std::vector<double> best;
    const int streamed = sides.add([&] {
        const double ms = streamedRender(frames, answer, &loader, server, &costs, &streamedViews);
        if (ms < bestStreamed) {
            bestStreamed = ms;
            best = costs;
        }
        return ms;
    });
    sides.run(runs);
    const double p95 = percentile(best, 0.95);

    quiet.reset();
    // Each side made every segment's view once, or the ratio would not set like against like.
    if (!readViews.all() || !streamedViews.all())
        fail("a stream or a read-through left segments without views");
    FILE* out = stdout;
    std::fprintf(out, "answer: %lld characters in %lld chunks, answer width %d\n",
                 static_cast<long long>(answer.size()), static_cast<long long>(chunks.size()),
                 width);
    std::fprintf(out, "%d rounds, best (median):\n", sides.rounds());
    std::fprintf(out,
                 "one render of the finished answer in the panel, what shows at first: %.1f ms "
                 "(%.1f ms)\n",
                 sides.best(single), sides.median(single));
    std::fprintf(out, "QTextDocument::setMarkdown laid out once: %.1f ms (%.1f ms)\n",
                 sides.best(qt), sides.median(qt));
    std::fprintf(out, "ratio: render-vs-qt-markdown %.3f\n", sides.best(single) / sides.best(qt));
    std::fprintf(out, "one render of the finished answer, then read through: %.1f ms (%.1f ms)\n",
                 sides.best(read), sides.median(read));
    std::fprintf(out,
                 "streamed, every chunk rendered: %.1f ms (%.1f ms); chunk cost p95 %.3f ms "
                 "(frame 16 ms)\n",
                 sides.best(streamed), sides.median(streamed), p95);
    std::fprintf(
        out,
        "segment views made: one render %lld of %lld, read through %lld of %lld, "
        "streamed %lld of %lld\n",
        static_cast<long long>(singleViews.views), static_cast<long long>(singleViews.segments),
        static_cast<long long>(readViews.views), static_cast<long long>(readViews.segments),
        static_cast<long long>(streamedViews.views),
        static_cast<long long>(streamedViews.segments));
    std::fprintf(out, "streamed against one render of what shows at first: %.2f\n",
                 sides.best(streamed) / sides.best(single));
    std::fprintf(out, "ratio: chat-streaming-vs-single %.3f\n",
                 sides.best(streamed) / sides.best(read));
    return 0;
}
