#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>

// A keyring that takes its time, as a busy Secret Service does: requests are answered one at a
// time, each `delay` after it began, in the order they were made. Reads of the keys named
// unreadable fail, as on a locked keyring; while held, nothing is answered until release().
// `contents` is what the keyring holds. timeOutWaitingReads() plays the time limit of the calls
// running out: the reads not answered yet end as timed out, while the keyring still has them (it
// answers them later, to nobody).
class SlowSecretStore : public SecretStore {
public:
    explicit SlowSecretStore(int delayMs = 0) : m_delayMs(delayMs) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { answerNext(); });
    }

    QHash<QString, QString> contents;
    QSet<QString> unreadable;

    void setDelay(int ms) { m_delayMs = ms; }
    void hold() { m_held = true; }
    void release() {
        m_held = false;
        startNext();
    }
    void timeOutWaitingReads() {
        const QSet<quint64> waiting = std::exchange(m_waitingReads, {});
        for (const quint64 ticket : waiting)
            readFinished(ticket, ReadOutcome::timedOut, QStringLiteral("Timeout was reached"));
    }
    int waitingReads() const { return int(m_waitingReads.size()); }
    // How many reads and writes reached the keyring.
    int reads() const { return m_reads; }
    int writes() const { return m_writes; }
    bool isBusy() const { return !m_queue.empty(); }

protected:
    void startRead(const QString& key, quint64 ticket) override {
        ++m_reads;
        m_waitingReads.insert(ticket);
        enqueue([this, key, ticket] {
            if (!m_waitingReads.remove(ticket))
                return; // its caller stopped waiting
            if (unreadable.contains(key))
                readFinished(ticket, ReadOutcome::failed, QStringLiteral("The keyring is locked"));
            else if (contents.contains(key))
                readFinished(ticket, ReadOutcome::found, contents.value(key));
            else
                readFinished(ticket, ReadOutcome::notFound, {});
        });
    }
    void startWrite(const QString& key, const std::optional<QString>& value,
                    quint64 ticket) override {
        ++m_writes;
        enqueue([this, key, value, ticket] {
            if (value)
                contents.insert(key, *value);
            else
                contents.remove(key);
            writeFinished(ticket, {});
        });
    }

private:
    void enqueue(std::function<void()> answer) {
        m_queue.push_back(std::move(answer));
        if (m_queue.size() == 1)
            startNext();
    }
    void startNext() {
        if (!m_held && !m_queue.empty() && !m_timer.isActive())
            m_timer.start(m_delayMs);
    }
    void answerNext() {
        if (m_held || m_queue.empty())
            return;
        std::function<void()> answer = std::move(m_queue.front());
        m_queue.pop_front();
        answer();
        startNext();
    }

    int m_delayMs;
    bool m_held = false;
    int m_reads = 0;
    int m_writes = 0;
    QSet<quint64> m_waitingReads;
    QTimer m_timer;
    std::deque<std::function<void()>> m_queue;
};
