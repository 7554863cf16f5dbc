// The chat panel through a long conversation, measured in the interface thread's own CPU time
// (CLOCK_THREAD_CPUTIME_ID) where it is CPU that matters, so that a busy machine slows the figures
// less:
//
// (a) Two chats side by side, one 100 answers ahead of the other: the CPU one more short answer
//     costs (from the question to the panel settled on the answer) at answers 150-200 against
//     answers 50-100, the two chats answering in turn so that a changing load weighs on both
//     alike. A chat whose cost per answer grows with its turns gives a ratio well above 1.
// (c) Then five seconds with nothing happening after 200 answers: the CPU the whole process uses,
//     with the panel in front as its last answer left it (its input's cursor blinks), and with
//     another window in front.
// (b) Then, in a new chat, a 200 KB answer with 20 code blocks streamed at 100 chunks a second,
//     twice (the second after the first's long answer): the longest single event the interface
//     thread handled meanwhile, in its own CPU time. That is the longest the panel cannot answer
//     the user.
//
// The panels are the real ones (FloatingWindowController's chat on screen, offscreen by default,
// painted). Their questions go over a real connection to a local server on a thread of the
// benchmark's own, which answers pings as a correct server does; the answers' frames are handed
// to the connection as it receives them, from the event loop, as are the user's actions. A run
// whose answer did not reach the panel whole ends the benchmark with an error instead of a figure.
// The last line is "ratio: long-chat-cpu-per-answer <value>", the median CPU per answer at
// answers 150-200 over that at answers 50-100 (lower is better; 1 is flat).
#include "chat/ChatSession.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatView.h"
#include "chat/FloatingWindowController.h"
#include "common/Percentile.h"
#include "common/SilencedStdout.h"
#include "common/ThreadedLocalServer.h"
#include "models/SettingsStore.h"
#include "rendering/MarkdownMessageView.h"
#include "server/WebSocketManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {
constexpr int answerCount = 200;
// The answers measured: 50 from the 50th on in one chat, 50 from the 150th on in the other.
constexpr int firstMeasured = 50;
constexpr int measuredAnswers = 50;
constexpr int chunksPerShortAnswer = 8;
constexpr int longAnswerChars = 200 * 1024;
constexpr int longAnswerCodeBlocks = 20;
constexpr int longAnswerChunks = 1000;
// 100 chunks a second.
constexpr int chunkIntervalMs = 10;
constexpr int idleMs = 5000;
// How long the panel may take to connect, send or settle: far beyond what any of it takes, even
// on a loaded machine. Running out of it is a failure, never a figure.
constexpr int patienceMs = 60000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "long_chat_bench: %s\n", what);
    std::exit(1);
}

double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
double threadCpuMs() {
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// Notes the interface thread's own CPU time of every event it handles from its event loop (an
// event handled inside another counts as part of that one): the longest is the longest the
// panel could not answer the user.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const double start = threadCpuMs();
        const bool result = QApplication::notify(receiver, event);
        longestEventMs = std::max(longestEventMs, threadCpuMs() - start);
        --m_depth;
        return result;
    }

    bool timing = false;
    double longestEventMs = 0;

private:
    int m_depth = 0;
};

// Runs the event loop until `done` holds.
void waitUntil(const std::function<bool()>& done, const char* failure) {
    // Wakes a loop that has nothing else to do, so that the patience is kept.
    QTimer wake;
    wake.start(1000);
    const QDeadlineTimer deadline(patienceMs);
    while (!done()) {
        if (deadline.hasExpired())
            fail(failure);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Runs `action` from the event loop, as a key or a click would: what it leaves for the loop (a
// widget's deleteLater, say) is then handled as in the application.
void fromEventLoop(const std::function<void()>& action) {
    bool done = false;
    QTimer::singleShot(0, [&] {
        action();
        done = true;
    });
    waitUntil([&done] { return done; }, "the event loop did not run the action");
}

// Runs the event loop for `ms` of wall time, adding no wake-up of its own.
void runFor(int ms) {
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    end.start(ms);
    while (end.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The CPU the whole process uses in idleMs with nothing happening.
double idleCpuMs() {
    runFor(1000);
    const double start = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    runFor(idleMs);
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID) - start;
}

QByteArray frame(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The frames a server answers with: the chunks, the first marked as the answer's start, then its
// "done".
std::vector<QByteArray> answerFrames(const QString& text, int chunkCount, int number) {
    std::vector<QByteArray> frames;
    const qsizetype size = (text.size() + chunkCount - 1) / chunkCount;
    for (qsizetype start = 0; start < text.size(); start += size) {
        QJsonObject chunk{{QStringLiteral("type"), QStringLiteral("chunk")},
                          {QStringLiteral("text"), text.mid(start, size)}};
        if (start == 0) {
            chunk.insert(QStringLiteral("isFirst"), true);
            chunk.insert(QStringLiteral("timeToFirstChunkMs"), 120);
        }
        frames.push_back(frame(chunk));
    }
    frames.push_back(
        frame(QJsonObject{{QStringLiteral("type"), QStringLiteral("done")},
                          {QStringLiteral("conversationId"), QStringLiteral("bench-conversation")},
                          {QStringLiteral("messageId"), QStringLiteral("answer-%1").arg(number)},
                          {QStringLiteral("userMessageId"), QStringLiteral("ask-%1").arg(number)},
                          {QStringLiteral("tokenCount"), int(text.size() / 4)},
                          {QStringLiteral("durationMs"), 9000}}));
    return frames;
}

// A short answer of the kind a chat is full of: a few lines of prose, a list and a small code
// block, about 1,200 characters.
QString shortAnswer(int number) {
    return QStringLiteral(
               "Answer %1. The loader reads **every key** from the file and falls back to the "
               "*defaults* when a value is missing. Call `load()` once at start-up; later calls "
               "return the cached copy and never touch the disk again.\n\n"
               "- keys are case sensitive\n- unknown keys are kept as they are\n"
               "- comments start with a hash\n\n"
               "```cpp\nint main(int argc, char** argv) {\n    Config config;\n"
               "    if (!config.load(argv[1]))\n        return 1;\n    return run(config);\n}\n"
               "```\n\n"
               "A longer paragraph explains the trade-offs between the two designs in plain "
               "words, with a [link](https://example.test) and a line that stays text. The "
               "second design keeps the parsed keys in a flat table, which makes lookups cheap "
               "and reloading simple, at the price of a little memory for each key.\n")
        .arg(number);
}

// About `size` characters in `codeBlocks` sections, each of prose paragraphs, a list and one
// fenced code block.
QString longAnswer(int size, int codeBlocks) {
    const QString paragraph = QStringLiteral(
        "The reader walks the input once and keeps **no copy** of what it has passed; each "
        "value is handed on as soon as its line ends, and a `Value` that spans lines waits only "
        "for its own continuation. Errors name the line and the column where they were found, "
        "so that a caller can point at them.\n\n");
    const QString list = QStringLiteral(
        "- a key is a run of letters, digits and dots\n- a value runs to the end of its line\n"
        "- a section heading stands alone in brackets\n\n");
    const QString code = QStringLiteral(
        "```cpp\nstd::optional<Entry> Reader::next() {\n    while (m_pos < m_text.size()) {\n"
        "        const auto line = takeLine();\n        if (line.isEmpty() || "
        "line.startsWith('#'))\n"
        "            continue;\n        return parse(line);\n    }\n    return std::nullopt;\n}\n"
        "```\n\n");
    const int sectionSize = size / codeBlocks;
    QString out;
    for (int section = 0; section < codeBlocks; ++section) {
        QString part = QStringLiteral("## Part %1 of the reader\n\n").arg(section + 1);
        while (part.size() + list.size() + code.size() + paragraph.size() < sectionSize)
            part += paragraph;
        part += list;
        part += code;
        out += part;
    }
    return out;
}

WebSocketManager::Options signedIn() {
    WebSocketManager::Options options;
    options.isAccountReady = [] { return true; };
    options.currentUserId = [] { return std::optional<QString>(QStringLiteral("BENCH-USER")); };
    options.openUrl = [](const QUrl&) {};
    return options;
}

// One chat panel on screen, connected to the bench's local server.
class Panel {
public:
    explicit Panel(const ThreadedLocalServer& server) : m_server(server) {
        m_controller.wsManager = &m_manager;
        // The panel connects as it comes on screen.
        m_controller.show(std::nullopt, QPointF(200, 400));
        view()->session()->logEvent = [](const QString&, const QVariantMap&) {};
        waitUntil([this] { return m_manager.isConnected(); },
                  "the chat did not connect to the bench's local server");
    }

    FloatingChatView* view() const { return m_controller.chatView(); }
    ChatSession* session() const { return view()->session(); }

    // Asks a question and streams `text` back as the answer, a chunk every chunkIntervalMs, then
    // waits until the panel shows the whole answer as finished.
    void answer(const QString& text, int chunks) {
        const int asked = m_server.chatRequests();
        ++m_number;
        fromEventLoop([this] {
            session()->setInputText(
                QStringLiteral("Question %1: how does the reader work?").arg(m_number));
            session()->sendMessage();
        });
        waitUntil([&] { return m_server.chatRequests() > asked; },
                  "the chat's question did not reach the bench's local server");
        const std::vector<QByteArray> frames = answerFrames(text, chunks, m_number);
        size_t next = 0;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            if (next < frames.size())
                m_manager.handleMessage(frames[next++]);
        });
        pace.start(chunkIntervalMs);
        waitUntil([&] { return next == frames.size(); }, "the answer's frames were not handed on");
        pace.stop();
        const QList<ChatMessage>& turns = session()->messages();
        if (session()->isStreaming() || turns.isEmpty() || turns.last().aiResponse != text)
            fail("the answer did not reach the chat's turn whole");
        // The layouts around the answer take its last height at most once a frame.
        const MarkdownMessageView* shown = view()->responseView()->answerView();
        waitUntil(
            [&] {
                return shown->text() == text && shown->segmentCount() > 0 &&
                       shown->height() == shown->sizeHint().height();
            },
            "the panel did not show the whole answer");
        // What follows the answer's last height: the panel following it, and its painting.
        runFor(50);
    }

    void activate() {
        view()->window()->activateWindow();
        waitUntil([this] { return view()->window()->isActiveWindow(); },
                  "the panel did not come back to the front");
    }

    void startNewChat() {
        fromEventLoop([this] { session()->startNewChat(); });
        runFor(50);
    }

private:
    const ThreadedLocalServer& m_server;
    WebSocketManager m_manager{signedIn()};
    FloatingWindowController m_controller;
    int m_number = 0;
};

// The CPU of one more answer in `panel`.
double answerCpuMs(Panel& panel) {
    const int number = int(panel.session()->messages().size()) + 1;
    const double start = threadCpuMs();
    panel.answer(shortAnswer(number), chunksPerShortAnswer);
    return threadCpuMs() - start;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    QTemporaryDir settings;
    SettingsStore::useFile(settings.filePath(QStringLiteral("settings.ini")));
    ThreadedLocalServer server;
    if (!server.listen())
        fail("no port of 127.0.0.1 to listen on");
    // The chat's log lines go nowhere while the panels run.
    SilencedStdout silenced;

    // (a) Two chats side by side, one 100 answers longer than the other, each answering in turn
    // from there for 50 answers, so that the machine's changing load weighs on both alike.
    Panel shorter(server);
    Panel longer(server);
    for (int i = 0; i < firstMeasured; ++i) {
        shorter.answer(shortAnswer(i + 1), chunksPerShortAnswer);
        longer.answer(shortAnswer(i + 1), chunksPerShortAnswer);
    }
    for (int i = firstMeasured; i < firstMeasured + 100; ++i)
        longer.answer(shortAnswer(i + 1), chunksPerShortAnswer);
    std::vector<double> shorterCosts;
    std::vector<double> longerCosts;
    for (int i = 0; i < measuredAnswers; ++i) {
        shorterCosts.push_back(answerCpuMs(shorter));
        longerCosts.push_back(answerCpuMs(longer));
    }
    Panel& panel = longer;
    if (panel.session()->messages().size() != answerCount)
        fail("the chat does not hold every answer");

    // (c) Nothing happening: first with the panel in front as the last answer left it (its
    // input's cursor blinks), then with another window in front.
    panel.activate();
    const double idleInFront = idleCpuMs();
    double idleBehind = 0;
    {
        QWidget other;
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        waitUntil([&other] { return other.isActiveWindow(); }, "no other window came to the front");
        idleBehind = idleCpuMs();
    }
    panel.activate();

    // (b) A long answer streamed, in a new chat, twice.
    panel.startNewChat();
    const QString text = longAnswer(longAnswerChars, longAnswerCodeBlocks);
    app.timing = true;
    for (int run = 0; run < 2; ++run)
        panel.answer(text, longAnswerChunks);
    app.timing = false;

    silenced.restore();
    std::printf("%d answers of about %lld characters, %d chunks each at %d chunks/s\n", answerCount,
                static_cast<long long>(shortAnswer(1).size()), chunksPerShortAnswer,
                1000 / chunkIntervalMs);
    const double atShorter = percentile(shorterCosts, 0.5);
    const double atLonger = percentile(longerCosts, 0.5);
    std::printf("interface-thread CPU per answer (median) at answers %d-%d: %.2f ms\n",
                firstMeasured, firstMeasured + measuredAnswers, atShorter);
    std::printf("interface-thread CPU per answer (median) at answers %d-%d: %.2f ms\n",
                answerCount - measuredAnswers, answerCount, atLonger);
    std::printf("idle: %.1f ms of process CPU in %d s after %d answers, the panel in front (its "
                "cursor blinks)\n",
                idleInFront, idleMs / 1000, answerCount);
    std::printf("idle: %.1f ms of process CPU in %d s after %d answers, another window in front\n",
                idleBehind, idleMs / 1000, answerCount);
    std::printf("stall: longest interface-thread event while a %lld-character answer with %d code "
                "blocks streams at %d chunks/s: %.1f ms of its CPU\n",
                static_cast<long long>(text.size()), longAnswerCodeBlocks, 1000 / chunkIntervalMs,
                app.longestEventMs);
    std::printf("ratio: long-chat-cpu-per-answer %.3f\n", atLonger / atShorter);
    return 0;
}
