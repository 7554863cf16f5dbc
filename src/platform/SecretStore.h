#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Secrets (provider API keys, the backend session) kept outside the settings file, behind a
// process-wide cache. Nothing here waits: readers look at the cache, load() asks the keyring for
// what the cache does not know yet, and writes reach the cache once the keyring confirms them.
// Every change of what is known of a key is announced by `changed`.
//
// A key whose read is pending or failed is not known to be empty: the keyring may well hold a
// value, so nothing may remove or overwrite it on that ground. An operation that takes longer
// than the timeout counts as failed for whoever waits for it; its answer, when it comes after
// all, still updates the cache. A read that the keyring's own call gave up on (it did not answer
// in time, as one waiting at its unlock prompt does not) is asked again after a pause that grows
// with each such time-out up to a limit, until the keyring answers or refuses; the key stays
// awaited meanwhile. Main thread only, with a QCoreApplication.
class SecretStore : public QObject {
    Q_OBJECT
public:
    // What this process knows of a key. Only `absent` and `present` are known.
    enum class State { unread, reading, unreadable, absent, present };
    // Called once a write or removal has ended: empty on success, else why it failed.
    using WriteDone = std::function<void(const QString& error)>;

    explicit SecretStore(QObject* parent = nullptr);

    // The process-wide store: the one a test or tool installed, else the default store.
    static SecretStore& shared();
    // Installs a store for the whole process (not owned); nullptr returns to the default store.
    static void setShared(SecretStore* store);
    // The store that shared() falls back on (not owned); the application makes the system keyring
    // the default at start. Until a default is installed (and with nullptr) it is a store that
    // reaches no keyring: its reads and writes fail, so no key is ever taken to be empty.
    static void setDefault(SecretStore* store);

    static bool isKnown(State state) { return state == State::absent || state == State::present; }
    State state(const QString& key) const;
    // Whether the keyring's answer to a read of the key is still to come (also after the read
    // timed out for whoever waited for it, and while a read it did not answer waits to be asked
    // again).
    bool isAwaited(const QString& key) const;
    // The value when the key is known to be present.
    std::optional<QString> value(const QString& key) const;

    // Asks the keyring for each key not known yet (again for one whose read failed, unless its
    // answer is still awaited). `done` runs later, in `context`'s thread while it lives, once no
    // key of the list is still being read.
    void load(const QStringList& keys, QObject* context = nullptr, std::function<void()> done = {});
    // Stores or removes a key; `done` runs later in `context`, as for load().
    void setValue(const QString& key, const QString& value, QObject* context = nullptr,
                  WriteDone done = {});
    void remove(const QString& key, QObject* context = nullptr, WriteDone done = {});

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // The pause before a read that timed out is asked again: `first` after the first time-out,
    // doubled after each further one, never more than `longest`.
    void setRetryPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest) {
        m_firstRetryPause = first;
        m_longestRetryPause = longest;
    }
    static std::chrono::milliseconds retryPause(int timeOuts, std::chrono::milliseconds first,
                                                std::chrono::milliseconds longest);

signals:
    void changed(const QString& key);

protected:
    // `failed`: the keyring refused or cannot be reached; `timedOut`: its call ran out of time
    // without an answer, and the read is asked again.
    enum class ReadOutcome { found, notFound, failed, timedOut };

    // An implementation starts the operation and reports its end, once, by readFinished() or
    // writeFinished() with the same ticket, possibly before returning. A nullopt value removes.
    virtual void startRead(const QString& key, quint64 ticket) = 0;
    virtual void startWrite(const QString& key, const std::optional<QString>& value,
                            quint64 ticket) = 0;
    // `text` is the value when found, the reason when failed or timed out.
    void readFinished(quint64 ticket, ReadOutcome outcome, const QString& text);
    // `error` is empty on success.
    void writeFinished(quint64 ticket, const QString& error);

private:
    struct Slot {
        State state = State::unread;
        QString value;
        quint64 reading = 0; // the read still awaited (or to be asked again), 0 when none
        quint64 written = 0; // the newest write the keyring confirmed
        int timeOuts = 0;    // reads in a row that the keyring did not answer in time
    };
    struct LoadWaiter {
        QStringList keys;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> done;
    };
    struct PendingWrite {
        QString key;
        std::optional<QString> value;
        QPointer<QObject> context;
        bool hasContext = false;
        WriteDone done;
        bool answered = false; // the waiter was told already (the write timed out)
    };

    void write(const QString& key, const std::optional<QString>& value, QObject* context,
               WriteDone done);
    void startReading(const QString& key, Slot& slot);
    void askAgainLater(const QString& key, quint64 ticket, const QString& reason);
    void readTimedOut(const QString& key, quint64 ticket);
    void writeTimedOut(quint64 ticket);
    void settleWaiters();
    void post(const QPointer<QObject>& context, bool hasContext, std::function<void()> call);

    QHash<QString, Slot> m_slots;
    QHash<quint64, QString> m_readKeys;
    std::map<quint64, PendingWrite> m_writes;
    std::vector<LoadWaiter> m_waiters;
    quint64 m_lastTicket = 0;
    std::chrono::milliseconds m_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds m_firstRetryPause = std::chrono::seconds(1);
    std::chrono::milliseconds m_longestRetryPause = std::chrono::seconds(30);
};

// Keeps secrets in memory only, for tests: every operation ends at once.
class InMemorySecretStore : public SecretStore {
protected:
    void startRead(const QString& key, quint64 ticket) override;
    void startWrite(const QString& key, const std::optional<QString>& value,
                    quint64 ticket) override;

private:
    QHash<QString, QString> m_values;
};
