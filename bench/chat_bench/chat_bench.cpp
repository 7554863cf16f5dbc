// A 64 KB answer arriving in 2,000 chunks through the whole floating chat panel (the connection's
// chunk handling, the chat's state, the answer area in its scroll area following the end, the
// panel following its content), each chunk rendered before the next arrives, against one render
// of the finished answer in a fresh panel. The 95th percentile of one chunk's cost is printed
// beside it (a frame is 16 ms). Before that, the same single render against Qt's own
// QTextBrowser::setMarkdown plus layout of the same text at the same width: opening a long
// conversation must not stall. Offscreen; laid out as on screen, not painted. The last line is
// "ratio: chat-streaming-vs-single <value>" (lower is better).
#include "SampleAnswer.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatView.h"
#include "chat/FloatingWindowController.h"
#include "models/SettingsStore.h"
#include "rendering/MarkdownMessageView.h"
#include "rendering/RemoteImageLoader.h"
#include "server/ServerMessage.h"
#include "server/WebSocketManager.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
constexpr int chunkCount = 2000;

// One chat panel on screen, waiting for an answer.
struct Stage {
    WebSocketManager manager;
    FloatingWindowController controller;
    FloatingChatView* view = nullptr;

    explicit Stage(RemoteImageLoader* loader) {
        controller.wsManager = &manager;
        controller.show(std::nullopt, QPointF(200, 400));
        view = controller.chatView();
        view->session()->logEvent = [](const QString&, const QVariantMap&) {};
        view->responseView()->answerView()->setImageLoader(loader);
        controller.chatWindow()->setUpdatesEnabled(false);
        // No server runs here: the panel's refused connection attempt would put the chat in its
        // failure state. The chunks arrive as from a connected server instead.
        manager.disconnect();
        // As when a request went out.
        view->session()->beginRequest();
        settle();
    }

    void deliver(const QString& text) {
        manager.handleServerMessage(ServerMessage{ServerMessage::Chunk{text, false, {}}});
        // Every chunk is rendered on its own, however fast they come.
        view->responseView()->answerView()->renderNow();
        settle();
    }

    // Waits until the panel has laid out the answer's last height: the layouts around the answer
    // take a new height at most once a frame, so the end of a fast stream may still be due.
    void finish() {
        const MarkdownMessageView* answer = view->responseView()->answerView();
        QDeadlineTimer deadline(1000);
        while (answer->height() != answer->sizeHint().height() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
    }

    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

double singleRender(const QString& answer, RemoteImageLoader* loader, int* width) {
    Stage stage(loader);
    QElapsedTimer timer;
    timer.start();
    stage.deliver(answer);
    stage.finish();
    const double ms = timer.nsecsElapsed() / 1e6;
    *width = stage.view->responseView()->answerView()->width();
    return ms;
}

double qtMarkdown(const QString& answer, int width) {
    QTextBrowser browser;
    browser.resize(width, 360);
    browser.show();
    browser.setUpdatesEnabled(false);
    Stage::settle();
    QElapsedTimer timer;
    timer.start();
    browser.setMarkdown(answer);
    browser.document()->setTextWidth(width);
    const qreal height = browser.document()->documentLayout()->documentSize().height();
    Stage::settle();
    const double ms = timer.nsecsElapsed() / 1e6;
    Q_UNUSED(height);
    return ms;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings;
    SettingsStore::useFile(settings.filePath(QStringLiteral("settings.ini")));
    // The chat's per-chunk log lines would time the terminal, not the chat: they go to
    // /dev/null while the panel runs.
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    // Image addresses that fail at once, without a network.
    RemoteImageLoader loader{QString()};
    QString answer = sampleAnswer(64 * 1024);
    answer.replace(QStringLiteral("https://example.test"), QStringLiteral("http://127.0.0.1:9"));
    answer.truncate(64 * 1024);

    // Best of a few runs of each, against the noise of a shared machine.
    double single = 1e18;
    double qt = 1e18;
    int width = 0;
    for (int run = 0; run < 5; ++run) {
        single = std::min(single, singleRender(answer, &loader, &width));
        qt = std::min(qt, qtMarkdown(answer, width));
    }

    const qsizetype chunk = (answer.size() + chunkCount - 1) / chunkCount;
    double streamed = 1e18;
    std::vector<double> best;
    for (int run = 0; run < 2; ++run) {
        Stage stage(&loader);
        std::vector<double> costs;
        QElapsedTimer total;
        total.start();
        for (qsizetype start = 0; start < answer.size(); start += chunk) {
            QElapsedTimer one;
            one.start();
            stage.deliver(answer.mid(start, chunk));
            if (start + chunk >= answer.size())
                stage.finish();
            costs.push_back(one.nsecsElapsed() / 1e6);
        }
        const double ms = total.nsecsElapsed() / 1e6;
        if (ms < streamed) {
            streamed = ms;
            best = costs;
        }
    }
    std::sort(best.begin(), best.end());
    const double p95 = best[std::min(best.size() - 1, size_t(best.size() * 0.95))];

    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    ::close(devNull);
    FILE* out = stdout;
    std::fprintf(out, "answer: %lld characters in %zu chunks, answer width %d\n",
                 static_cast<long long>(answer.size()), best.size(), width);
    std::fprintf(out, "one render of the finished answer in the panel: %.1f ms\n", single);
    std::fprintf(out, "QTextBrowser::setMarkdown plus layout: %.1f ms\n", qt);
    std::fprintf(out, "ratio: render-vs-qt-markdown %.3f\n", single / qt);
    std::fprintf(out,
                 "streamed, every chunk rendered: %.1f ms; chunk cost p95 %.3f ms (frame 16 ms)\n",
                 streamed, p95);
    std::fprintf(out, "ratio: chat-streaming-vs-single %.3f\n", streamed / single);
    return 0;
}
