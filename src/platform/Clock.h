#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The time a component's deadlines run on: the steady clock, or one its owner moves by hand, so
// that a test steps past a deadline at the moment it chooses instead of racing the machine.
class Clock : public QObject {
    Q_OBJECT
public:
    // A clock that stands still until advance() moves it.
    static Clock* manual(QObject* parent = nullptr);
    // The process's steady clock, shared by every component that is given no other.
    static Clock* steady();

    qint64 nowMs() const;
    bool isManual() const { return m_manual; }
    // Moves a manual clock on; every timer whose time has come fires.
    void advance(qint64 ms);

signals:
    void moved();

private:
    explicit Clock(bool manual, QObject* parent);

    bool m_manual = false;
    qint64 m_manualNowMs = 0;
};

// A single-shot timer on a Clock: on the steady clock a QTimer, on a manual one it fires when the
// clock is moved past its time.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(Clock* clock = nullptr, QObject* parent = nullptr);

    // Runs `work` once, `ms` from now on `clock` (the steady clock when null), unless `context`
    // goes first: QTimer::singleShot on a Clock.
    static void singleShot(Clock* clock, qint64 ms, QObject* context, std::function<void()> work);

    void setClock(Clock* clock);
    Clock* clock() const { return m_clock; }
    void start(qint64 ms);
    void stop();
    bool isActive() const { return m_active; }
    // The clock's time at which it fires; meaningful while active.
    qint64 dueMs() const { return m_dueMs; }

signals:
    void timeout();

private:
    void fire();

    Clock* m_clock = nullptr;
    QTimer m_timer;
    QMetaObject::Connection m_moved;
    bool m_active = false;
    qint64 m_dueMs = 0;
};

// A moment on a Clock by which something must be done: QDeadlineTimer on a Clock.
class ClockDeadline {
public:
    // `ms` from now on `clock` (the steady clock when null).
    ClockDeadline(Clock* clock, qint64 ms);

    Clock* clock() const { return m_clock; }
    // What is left of the time, never less than nothing.
    qint64 remainingMs() const;
    bool hasExpired() const { return remainingMs() == 0; }

private:
    Clock* m_clock;
    qint64 m_dueMs;
};
