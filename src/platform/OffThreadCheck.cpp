#include "platform/OffThreadCheck.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <memory>

namespace OffThreadCheck {

namespace {
// One thread: a slow check delays the next instead of running beside it, and those whose askers
// have stopped waiting are skipped, so slow checks cannot pile up.
QThreadPool* pool() {
    static QThreadPool* const threads = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return threads;
}
} // namespace

void run(QObject* context, int deadlineMs, std::function<bool()> check,
         std::function<void(bool)> done) {
    // Set once the asker has its answer or has gone.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QObject::destroyed, [settled] { settled->store(true); });
    auto finish = [watcher, settled, done = std::move(done)](bool answer) {
        if (settled->exchange(true))
            return;
        watcher->deleteLater();
        done(answer);
    };
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, finish] { finish(watcher->future().result()); });
    QTimer::singleShot(deadlineMs, watcher, [finish] { finish(false); });
    watcher->setFuture(QtConcurrent::run(
        pool(), [settled, check = std::move(check)] { return !settled->load() && check(); }));
}

} // namespace OffThreadCheck
