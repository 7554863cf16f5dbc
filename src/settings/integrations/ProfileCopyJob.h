#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

// The application's browser-profile copies: one at a time, each on a thread of its own. A
// request for the folder being copied joins that copy and gets its outcome; a request for
// another folder waits its turn. Quitting cancels the copy and waits for it only briefly, so that
// a copy held up by a slow disk does not hold up the exit; what it leaves is removed by the next
// copy.
class ProfileCopyJob : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QString& error)>;
    static constexpr int defaultQuitWaitMs = 2000;

    static ProfileCopyJob& shared();

    // Copies `source` to `target`, then runs `done` with the outcome (empty on success, else what
    // went wrong) on the main thread, unless `context` has gone by then.
    void copy(const QString& source, const QString& target, QObject* context, Done done);
    bool isCopying() const { return bool(m_running); }

    // Cancels the copy under way and those waiting, and waits at most the quit wait for the
    // running one to end; nobody hears of them. Runs when the application is about to quit.
    void shutDown();

    // For tests: what runs on the copying thread before each entry, and how long quitting waits.
    void setBeforeEntry(std::function<void()> hook) { m_beforeEntry = std::move(hook); }
    void setQuitWait(int ms) { m_quitWaitMs = ms; }

private:
    struct Waiter {
        QPointer<QObject> context;
        Done done;
    };
    struct Run;

    ProfileCopyJob();
    ~ProfileCopyJob() override;
    void startNext();
    void finished(const std::shared_ptr<Run>& run, const QString& error);

    std::shared_ptr<Run> m_running;
    QList<std::shared_ptr<Run>> m_waiting;
    std::function<void()> m_beforeEntry;
    int m_quitWaitMs = defaultQuitWaitMs;
};
