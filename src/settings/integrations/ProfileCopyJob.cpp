#include "settings/integrations/ProfileCopyJob.h"

#include "settings/integrations/BrowserProfileCopy.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// One copy, shared by the main thread and the copying thread.
struct ProfileCopyJob::Run {
    QString source;
    QString target;
    // Main thread only.
    std::vector<Waiter> waiters;
    std::atomic_bool cancelled{false};
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by the mutex.
    bool done = false;
    bool reportBack = true;
};

ProfileCopyJob& ProfileCopyJob::shared() {
    static ProfileCopyJob job;
    return job;
}

ProfileCopyJob::ProfileCopyJob() {
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ProfileCopyJob::shutDown);
}

ProfileCopyJob::~ProfileCopyJob() {
    // A copy still running reports to nobody.
    if (m_running) {
        m_running->cancelled = true;
        const std::lock_guard lock(m_running->mutex);
        m_running->reportBack = false;
    }
}

void ProfileCopyJob::copy(const QString& source, const QString& target, QObject* context,
                          Done done) {
    Waiter waiter{.context = context, .done = std::move(done)};
    if (m_running && m_running->target == target) {
        m_running->waiters.push_back(std::move(waiter));
        return;
    }
    for (const std::shared_ptr<Run>& run : std::as_const(m_waiting)) {
        if (run->target == target) {
            run->waiters.push_back(std::move(waiter));
            return;
        }
    }
    auto run = std::make_shared<Run>();
    run->source = source;
    run->target = target;
    run->waiters.push_back(std::move(waiter));
    m_waiting.append(run);
    startNext();
}

void ProfileCopyJob::startNext() {
    if (m_running || m_waiting.isEmpty())
        return;
    m_running = m_waiting.takeFirst();
    const std::shared_ptr<Run> run = m_running;
    // A thread of its own rather than a pool's: the application's pool is waited for at exit,
    // and a copy held up by the disk must not hold up the exit.
    auto work = [this, run, hook = m_beforeEntry] {
        const QString error = BrowserProfileCopy::copy(
            run->source, run->target, {.cancelled = &run->cancelled, .beforeEntry = hook});
        const std::lock_guard lock(run->mutex);
        run->done = true;
        run->ended.notify_all();
        if (run->reportBack)
            QMetaObject::invokeMethod(
                this, [this, run, error] { finished(run, error); }, Qt::QueuedConnection);
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& failure) {
        const QString error =
            QStringLiteral("cannot start the copy: %1").arg(QString::fromLocal8Bit(failure.what()));
        QMetaObject::invokeMethod(
            this, [this, run, error] { finished(run, error); }, Qt::QueuedConnection);
    }
}

void ProfileCopyJob::finished(const std::shared_ptr<Run>& run, const QString& error) {
    if (run != m_running)
        return;
    m_running.reset();
    const std::vector<Waiter> waiters = std::move(run->waiters);
    startNext();
    for (const Waiter& waiter : waiters) {
        if (waiter.context && waiter.done)
            waiter.done(error);
    }
}

void ProfileCopyJob::shutDown() {
    m_waiting.clear();
    const std::shared_ptr<Run> run = std::exchange(m_running, nullptr);
    if (!run)
        return;
    run->cancelled = true;
    std::unique_lock lock(run->mutex);
    run->ended.wait_for(lock, std::chrono::milliseconds(m_quitWaitMs), [&] { return run->done; });
    run->reportBack = false;
}
