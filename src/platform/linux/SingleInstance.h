#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalSocket;

// One running tovix per user. The first instance takes a lock file (flock) and listens on a local
// socket in the user's private runtime folder; a later one (started by the desktop for a
// "tovix://" address) finds the lock held, hands its addresses to the running one and exits. Only
// the lock decides which instance runs: an instance that is slow to answer is never replaced.
// Both ends check that the peer runs as the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,    // holds the lock and listens: this process is the application
        HandedOver, // another instance runs (it took the addresses, or it did not answer in
                    // time and they were dropped): this process should exit
        Failed,     // no private lock or socket could be set up: run alone without the hand-off
                    // (without a private folder, the log and the screen say so)
    };

    explicit SingleInstance(QString name = QStringLiteral("tovix"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `addresses` to a running instance, or becomes the running instance. Blocks for at
    // most about `timeoutMs` while waiting for another instance.
    Role start(const QStringList& addresses, int timeoutMs = 3000);

    // The addresses among the command-line arguments (the first, the program, is skipped), as
    // written: the application tells its own scheme by how it is written, which QUrl forgets.
    static QStringList addressesFromArguments(const QStringList& arguments);
    // Whether `text` is an address (a valid URL with a scheme, on one line).
    static bool isAddress(const QString& text);
    // Where the socket lives; empty when no private folder is available.
    QString socketPath() const;

    // Addresses handed over by a later instance, in the order it received them.
    std::function<void(const QStringList&)> onAddressesReceived;

    static constexpr qint64 maxMessageBytes = 64 * 1024;

private:
    enum class Lock { Acquired, Held, Unavailable };
    enum class HandOver { Delivered, NotListening, NoAnswer };

    QString privatePath(QLatin1StringView suffix) const;
    Lock takeLock();
    Role listen();
    HandOver handOver(const QStringList& addresses, int timeoutMs);
    void accept();
    void read(QLocalSocket* socket);

    QString m_name;
    int m_lockFd = -1;
    // Declared before the server, so that it outlives it: the server deletes the connections it
    // still has when it goes, and their handlers use this map.
    QHash<QLocalSocket*, QByteArray> m_buffers; // partial messages per connection
    QLocalServer m_server;
};
