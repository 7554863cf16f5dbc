#include "platform/Clock.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

Clock::Clock(bool manual, QObject* parent) : QObject(parent), m_manual(manual) {}

Clock* Clock::manual(QObject* parent) {
    return new Clock(true, parent);
}

Clock* Clock::steady() {
    static Clock* const clock = new Clock(false, nullptr);
    return clock;
}

qint64 Clock::nowMs() const {
    if (m_manual)
        return m_manualNowMs;
    static const QElapsedTimer start = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return start.elapsed();
}

void Clock::advance(qint64 ms) {
    if (!m_manual || ms < 0)
        return;
    m_manualNowMs += ms;
    emit moved();
}

ClockTimer::ClockTimer(Clock* clock, QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { fire(); });
    setClock(clock);
}

void ClockTimer::singleShot(Clock* clock, qint64 ms, QObject* context, std::function<void()> work) {
    auto* timer = new ClockTimer(clock, context);
    QObject::connect(timer, &ClockTimer::timeout, context, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(ms);
}

void ClockTimer::setClock(Clock* clock) {
    stop();
    QObject::disconnect(m_moved);
    m_clock = clock ? clock : Clock::steady();
    if (m_clock->isManual())
        m_moved = connect(m_clock, &Clock::moved, this, [this] {
            if (m_active && m_clock->nowMs() >= m_dueMs)
                fire();
        });
}

void ClockTimer::start(qint64 ms) {
    ms = std::max<qint64>(ms, 0);
    m_active = true;
    m_dueMs = m_clock->nowMs() + ms;
    // A manual clock fires a timer whose time has already come on the next turn of the loop.
    if (!m_clock->isManual() || ms == 0)
        m_timer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

void ClockTimer::stop() {
    m_active = false;
    m_timer.stop();
}

void ClockTimer::fire() {
    if (!m_active)
        return;
    m_active = false;
    emit timeout();
}

ClockDeadline::ClockDeadline(Clock* clock, qint64 ms)
    : m_clock(clock ? clock : Clock::steady()),
      m_dueMs(m_clock->nowMs() + std::max<qint64>(ms, 0)) {}

qint64 ClockDeadline::remainingMs() const {
    return std::max<qint64>(m_dueMs - m_clock->nowMs(), 0);
}
