#pragma once

// Counts the server ownership checks while it lives, and those that ran on the thread that made
// it (the interface thread, in the tests), which must be none.

#include "server/ServerReadiness.h"

#include <QAtomicInt>
#include <QThread>

class ObservedChecks {
public:
    ObservedChecks() : m_thread(QThread::currentThread()) {
        ServerReadiness::shared().setCheckObserver([this] {
            m_all.fetchAndAddRelaxed(1);
            if (QThread::currentThread() == m_thread)
                m_onThisThread.fetchAndAddRelaxed(1);
        });
    }
    ~ObservedChecks() { ServerReadiness::shared().setCheckObserver({}); }
    ObservedChecks(const ObservedChecks&) = delete;
    ObservedChecks& operator=(const ObservedChecks&) = delete;

    int all() const { return m_all.loadRelaxed(); }
    int onThisThread() const { return m_onThisThread.loadRelaxed(); }

private:
    QThread* const m_thread;
    QAtomicInt m_all;
    QAtomicInt m_onThisThread;
};
