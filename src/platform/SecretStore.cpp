#include "platform/SecretStore.h"

#include "platform/Log.h"

#include <QTimer>

#include <algorithm>

namespace {
SecretStore* installedStore = nullptr;
SecretStore* defaultStore = nullptr;

QString timedOut() {
    return QStringLiteral("The keyring did not answer in time");
}

// Stands in for the keyring until one is installed: nothing can be read or written.
class NoKeyringSecretStore : public SecretStore {
protected:
    void startRead(const QString&, quint64 ticket) override {
        readFinished(ticket, ReadOutcome::failed, reason());
    }
    void startWrite(const QString&, const std::optional<QString>&, quint64 ticket) override {
        writeFinished(ticket, reason());
    }

private:
    static QString reason() { return QStringLiteral("No keyring is installed"); }
};
} // namespace

SecretStore::SecretStore(QObject* parent) : QObject(parent) {}

SecretStore& SecretStore::shared() {
    if (installedStore)
        return *installedStore;
    if (defaultStore)
        return *defaultStore;
    // Lives as long as the process, like the keyring the application installs.
    static SecretStore* noKeyring = new NoKeyringSecretStore;
    return *noKeyring;
}

void SecretStore::setShared(SecretStore* store) {
    installedStore = store;
}

void SecretStore::setDefault(SecretStore* store) {
    defaultStore = store;
}

SecretStore::State SecretStore::state(const QString& key) const {
    const auto it = m_slots.constFind(key);
    return it == m_slots.constEnd() ? State::unread : it->state;
}

bool SecretStore::isAwaited(const QString& key) const {
    const auto it = m_slots.constFind(key);
    return it != m_slots.constEnd() && it->reading != 0;
}

std::optional<QString> SecretStore::value(const QString& key) const {
    const auto it = m_slots.constFind(key);
    if (it == m_slots.constEnd() || it->state != State::present)
        return std::nullopt;
    return it->value;
}

void SecretStore::load(const QStringList& keys, QObject* context, std::function<void()> done) {
    m_waiters.push_back(LoadWaiter{keys, context, context != nullptr, std::move(done)});
    for (const QString& key : keys) {
        Slot& slot = m_slots[key];
        if (slot.reading || isKnown(slot.state))
            continue;
        slot.state = State::reading;
        emit changed(key);
        startReading(key, slot);
    }
    settleWaiters();
}

void SecretStore::startReading(const QString& key, Slot& slot) {
    const quint64 ticket = ++m_lastTicket;
    slot.reading = ticket;
    m_readKeys.insert(ticket, key);
    QTimer::singleShot(m_timeout, this, [this, key, ticket] { readTimedOut(key, ticket); });
    startRead(key, ticket);
}

std::chrono::milliseconds SecretStore::retryPause(int timeOuts, std::chrono::milliseconds first,
                                                  std::chrono::milliseconds longest) {
    std::chrono::milliseconds pause = std::min(first, longest);
    for (int i = 1; i < timeOuts && pause < longest; ++i)
        pause = std::min(pause * 2, longest);
    return pause;
}

void SecretStore::setValue(const QString& key, const QString& value, QObject* context,
                           WriteDone done) {
    write(key, value, context, std::move(done));
}

void SecretStore::remove(const QString& key, QObject* context, WriteDone done) {
    write(key, std::nullopt, context, std::move(done));
}

void SecretStore::write(const QString& key, const std::optional<QString>& value, QObject* context,
                        WriteDone done) {
    const quint64 ticket = ++m_lastTicket;
    m_writes.emplace(ticket,
                     PendingWrite{key, value, context, context != nullptr, std::move(done), false});
    QTimer::singleShot(m_timeout, this, [this, ticket] { writeTimedOut(ticket); });
    startWrite(key, value, ticket);
}

void SecretStore::readFinished(quint64 ticket, ReadOutcome outcome, const QString& text) {
    const QString key = m_readKeys.take(ticket);
    if (key.isNull())
        return;
    Slot& slot = m_slots[key];
    const bool current = slot.reading == ticket;
    // Not an answer: the keyring may hold a value all the same, so it is asked again.
    if (outcome == ReadOutcome::timedOut && current && !isKnown(slot.state)) {
        askAgainLater(key, ticket, text);
        return;
    }
    if (current) {
        if (slot.timeOuts > 0 && outcome != ReadOutcome::timedOut)
            Log::line(
                QStringLiteral("🔐 The keyring answered after %1 time-out(s): ").arg(slot.timeOuts) +
                key);
        slot.reading = 0;
        slot.timeOuts = 0;
    }
    // A write confirmed after this read began says more than the read.
    if (slot.written < ticket) {
        switch (outcome) {
        case ReadOutcome::found:
            slot.state = State::present;
            slot.value = text;
            break;
        case ReadOutcome::notFound:
            slot.state = State::absent;
            slot.value.clear();
            break;
        case ReadOutcome::failed:
        case ReadOutcome::timedOut:
            Log::line(QStringLiteral("⚠️ Keyring read failed: ") + key + QStringLiteral(": ") +
                      Log::excerpt(text));
            if (!isKnown(slot.state))
                slot.state = State::unreadable;
            break;
        }
    }
    emit changed(key);
    settleWaiters();
}

// The read stays awaited: whoever waits for it goes on, and its key is read again after a pause.
void SecretStore::askAgainLater(const QString& key, quint64 ticket, const QString& reason) {
    Slot& slot = m_slots[key];
    const std::chrono::milliseconds pause =
        retryPause(++slot.timeOuts, m_firstRetryPause, m_longestRetryPause);
    if (slot.timeOuts == 1)
        Log::line(QStringLiteral("⚠️ The keyring did not answer in time: ") + key +
                  QStringLiteral(": ") + Log::excerpt(reason) +
                  QStringLiteral("; asking again until it answers"));
    QTimer::singleShot(pause, this, [this, key, ticket] {
        Slot& slot = m_slots[key];
        if (slot.reading != ticket)
            return;
        if (isKnown(slot.state)) {
            // A write the keyring confirmed meanwhile answered the question.
            slot.reading = 0;
            slot.timeOuts = 0;
            emit changed(key);
            return;
        }
        startReading(key, slot);
    });
    if (slot.state == State::reading) {
        slot.state = State::unreadable;
        emit changed(key);
        settleWaiters();
    }
}

void SecretStore::writeFinished(quint64 ticket, const QString& error) {
    const auto it = m_writes.find(ticket);
    if (it == m_writes.end())
        return;
    PendingWrite write = std::move(it->second);
    m_writes.erase(it);
    if (error.isEmpty()) {
        Slot& slot = m_slots[write.key];
        // Writes may be confirmed out of order: the newest one stands.
        if (slot.written < ticket) {
            slot.written = ticket;
            slot.state = write.value ? State::present : State::absent;
            slot.value = write.value.value_or(QString());
            emit changed(write.key);
        }
    } else {
        Log::line(QStringLiteral("⚠️ Keyring write failed: ") + write.key +
                  QStringLiteral(": ") + Log::excerpt(error));
    }
    if (!write.answered && write.done) {
        post(write.context, write.hasContext,
             [done = std::move(write.done), error] { done(error); });
    }
    settleWaiters();
}

void SecretStore::readTimedOut(const QString& key, quint64 ticket) {
    Slot& slot = m_slots[key];
    if (slot.reading != ticket || slot.state != State::reading)
        return;
    // Still awaited: a late answer is taken, but nobody waits for it any longer.
    Log::line(QStringLiteral("⚠️ Keyring read timed out: ") + key);
    slot.state = State::unreadable;
    emit changed(key);
    settleWaiters();
}

void SecretStore::writeTimedOut(quint64 ticket) {
    const auto it = m_writes.find(ticket);
    if (it == m_writes.end() || it->second.answered)
        return;
    PendingWrite& write = it->second;
    Log::line(QStringLiteral("⚠️ Keyring write timed out: ") + write.key);
    write.answered = true;
    if (write.done)
        post(write.context, write.hasContext, [done = std::move(write.done)] { done(timedOut()); });
}

void SecretStore::settleWaiters() {
    std::vector<LoadWaiter> ready;
    auto stillReading = [this](const LoadWaiter& waiter) {
        return std::any_of(waiter.keys.cbegin(), waiter.keys.cend(),
                           [this](const QString& key) { return state(key) == State::reading; });
    };
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (stillReading(*it)) {
            ++it;
            continue;
        }
        ready.push_back(std::move(*it));
        it = m_waiters.erase(it);
    }
    for (LoadWaiter& waiter : ready) {
        if (waiter.done)
            post(waiter.context, waiter.hasContext, std::move(waiter.done));
    }
}

// Callbacks never run inside the call that caused them: the caller's state is settled first.
void SecretStore::post(const QPointer<QObject>& context, bool hasContext,
                       std::function<void()> call) {
    if (hasContext && !context)
        return;
    QMetaObject::invokeMethod(hasContext ? context.data() : this, std::move(call),
                              Qt::QueuedConnection);
}

void InMemorySecretStore::startRead(const QString& key, quint64 ticket) {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        readFinished(ticket, ReadOutcome::notFound, {});
    else
        readFinished(ticket, ReadOutcome::found, *it);
}

void InMemorySecretStore::startWrite(const QString& key, const std::optional<QString>& value,
                                     quint64 ticket) {
    if (value)
        m_values.insert(key, *value);
    else
        m_values.remove(key);
    writeFinished(ticket, {});
}
