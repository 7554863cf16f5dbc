// A 64 KB answer fed to the message view in 2,000 chunks as the chat panel feeds it (each chunk
// added at the end), each one rendered and laid out before the next arrives, as when chunks come a
// frame apart, against one render of the whole answer in a fresh view that is then read through
// once. A render is what the view does for a text: the coalesced parse, the segment views'
// updates and the layout of the view inside a chat-like scroll area, on the offscreen platform.
//
// Like with like, as the user waits: a stream that follows its end shows every part of the answer
// as it arrives, so it makes every segment's view once. Its reference is therefore the finished
// answer rendered once and then scrolled through from top to bottom a screen at a time, which
// makes every segment's view once too, as reading it would; the ratio says what streaming costs
// beyond making each piece once. One render of the finished answer alone makes only the views of
// what shows at first, and is printed beside it for information.
//
// The sides are timed in turn in one loop, so that a loaded machine slows them alike.
// Rasterising the visible pixels costs the same per frame whatever the answer's length, and a
// screen shows at most one frame per refresh, not one per chunk; it is measured separately and
// printed for information. The last line is "ratio: streaming-vs-single <value>" (lower is
// better).
#include "SampleAnswer.h"
#include "common/Interleaved.h"
#include "common/MadeViews.h"
#include "common/QuietStdout.h"
#include "common/ReadThrough.h"
#include "models/SettingsStore.h"
#include "rendering/MarkdownMessageView.h"
#include "rendering/RemoteImageLoader.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {
constexpr int chunkCount = 2000;

struct Stage {
    QScrollArea area;
    MarkdownMessageView* view = new MarkdownMessageView;

    Stage(RemoteImageLoader* loader, bool paint) {
        view->setImageLoader(loader);
        area.setWidget(view);
        area.setWidgetResizable(true);
        area.resize(700, 800);
        area.show();
        // Laid out and resized as on screen, but not painted.
        area.setUpdatesEnabled(paint);
        settle();
    }

    // Lets the event loop render what arrived: the coalesced parse, layout and any painting.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        // Like the chat, keep the end of the answer in sight.
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }

    // Waits until the scroll area has laid out the answer's last height: the view hands a new
    // height to its layout at most once a frame, so the end of a fast stream may still be due.
    void finish() {
        QDeadlineTimer deadline(1000);
        while (view->height() != view->sizeHint().height() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
    }
};

// One render of the whole answer in a fresh view, in milliseconds; with `read`, then scrolled
// through once.
double single(const QString& answer, RemoteImageLoader* loader, bool paint, bool read,
              MadeViews* views) {
    Stage stage(loader, paint);
    QElapsedTimer timer;
    timer.start();
    stage.view->setText(answer);
    stage.view->renderNow();
    stage.settle();
    stage.finish();
    if (read)
        readThrough(&stage.area);
    const double ms = timer.nsecsElapsed() / 1e6;
    *views = MadeViews::of(stage.view);
    return ms;
}

// The answer in chunks, each rendered before the next arrives, in milliseconds.
double streamed(const QString& answer, RemoteImageLoader* loader, bool paint, MadeViews* views) {
    const qsizetype chunk = (answer.size() + chunkCount - 1) / chunkCount;
    Stage stage(loader, paint);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype start = 0; start < answer.size(); start += chunk) {
        stage.view->appendText(QStringView(answer).mid(start, chunk));
        // Every chunk is rendered on its own, however fast they come.
        stage.view->renderNow();
        // The scroll area takes the new height before the next chunk, as it does when chunks come
        // a frame apart; renders forced faster than that would hold it back.
        stage.view->updateGeometry();
        stage.settle();
    }
    stage.finish();
    const double ms = timer.nsecsElapsed() / 1e6;
    *views = MadeViews::of(stage.view);
    return ms;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings;
    SettingsStore::useFile(settings.filePath(QStringLiteral("settings.ini")));
    // Image addresses that fail at once, without a network.
    RemoteImageLoader loader{QString()};
    QString answer = sampleAnswer(64 * 1024);
    answer.replace(QStringLiteral("https://example.test"), QStringLiteral("http://127.0.0.1:9"));
    answer.truncate(64 * 1024);

    // Each pair in turn, one run of each side after the other, so that a loaded machine slows
    // both alike; the best run of each counts.
    // The pictures' log lines would time the terminal, not the view.
    auto quiet = std::make_unique<QuietStdout>();
    MadeViews singleViews;
    MadeViews readViews;
    MadeViews streamedViews;
    Interleaved painted;
    const int paintedSingle =
        painted.add([&] { return single(answer, &loader, true, true, &readViews); });
    const int paintedStreamed =
        painted.add([&] { return streamed(answer, &loader, true, &streamedViews); });
    painted.run(1);
    Interleaved rendered;
    const int renderedSingle =
        rendered.add([&] { return single(answer, &loader, false, false, &singleViews); });
    const int renderedRead =
        rendered.add([&] { return single(answer, &loader, false, true, &readViews); });
    const int renderedStreamed =
        rendered.add([&] { return streamed(answer, &loader, false, &streamedViews); });
    rendered.run(5);
    quiet.reset();
    // Each side made every segment's view once, or the ratio would not set like against like.
    if (!readViews.all() || !streamedViews.all()) {
        std::fprintf(stderr, "streaming_bench: a stream or a read-through left segments without "
                             "views\n");
        return 1;
    }

    std::printf("answer: %lld characters in %d chunks\n", static_cast<long long>(answer.size()),
                chunkCount);
    std::printf("painting every chunk too: read through %.1f ms, streamed %.1f ms (ratio %.2f)\n",
                painted.best(paintedSingle), painted.best(paintedStreamed),
                painted.best(paintedStreamed) / painted.best(paintedSingle));
    std::printf("%d rounds, best (median):\n", rendered.rounds());
    std::printf("one render of the whole answer, what shows at first: %.1f ms (%.1f ms)\n",
                rendered.best(renderedSingle), rendered.median(renderedSingle));
    std::printf("one render of the whole answer, then read through: %.1f ms (%.1f ms)\n",
                rendered.best(renderedRead), rendered.median(renderedRead));
    std::printf("streamed, every chunk rendered: %.1f ms (%.1f ms), %.3f ms per chunk\n",
                rendered.best(renderedStreamed), rendered.median(renderedStreamed),
                rendered.best(renderedStreamed) / chunkCount);
    // Only segments that came on or near the screen are made: a stream that follows its end
    // shows every part of the answer on its way, as reading it through does; one render of the
    // whole shows one screen.
    std::printf("segment views made: one render %lld of %lld, read through %lld of %lld, "
                "streamed %lld of %lld\n",
                static_cast<long long>(singleViews.views),
                static_cast<long long>(singleViews.segments),
                static_cast<long long>(readViews.views), static_cast<long long>(readViews.segments),
                static_cast<long long>(streamedViews.views),
                static_cast<long long>(streamedViews.segments));
    std::printf("streamed against one render of what shows at first: %.2f\n",
                rendered.best(renderedStreamed) / rendered.best(renderedSingle));
    std::printf("ratio: streaming-vs-single %.3f\n",
                rendered.best(renderedStreamed) / rendered.best(renderedRead));
    return 0;
}
