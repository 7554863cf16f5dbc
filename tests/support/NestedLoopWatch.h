#pragma once

#include <QThread>
#include <QTimer>

#include <algorithm>

// Ticks every 5 ms and notes how deep in event loops each tick ran. A tick deeper than the loop
// the watch was started in means that something ran a nested event loop (QEventLoop::exec, a
// modal wait) in between: the very thing the interface thread must never do while it waits.
class NestedLoopWatch {
public:
    NestedLoopWatch() : m_baseline(QThread::currentThread()->loopLevel()) {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            ++m_ticks;
            m_deepest = std::max(m_deepest, QThread::currentThread()->loopLevel());
        });
        m_timer.start(5);
    }

    int ticks() const { return m_ticks; }
    bool sawNestedLoop() const { return m_deepest > m_baseline; }

private:
    QTimer m_timer;
    int m_baseline;
    int m_deepest = 0;
    int m_ticks = 0;
};
