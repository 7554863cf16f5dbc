#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QLocalSocket;

// One running tovix per user. The first instance listens on a local socket in the user's private
// runtime folder; a later one (started by the desktop for a "tovix://" address) hands its
// addresses to it and exits. Both ends check that the peer runs as the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,    // listening: this process is the application
        HandedOver, // another instance took the addresses: this process should exit
        Failed,     // no private socket could be set up: run alone without the hand-off
    };

    explicit SingleInstance(QString name = QStringLiteral("tovix"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `urls` to a running instance, or becomes the running instance. Blocks for at most
    // `timeoutMs` while talking to another instance.
    Role start(const QList<QUrl>& urls, int timeoutMs = 3000);

    // The addresses among the command-line arguments (the first, the program, is skipped).
    static QList<QUrl> urlsFromArguments(const QStringList& arguments);
    // Where the socket lives; empty when no private folder is available.
    QString socketPath() const;

    // Addresses handed over by a later instance, in the order it received them.
    std::function<void(const QList<QUrl>&)> onUrlsReceived;

    static constexpr qint64 maxMessageBytes = 64 * 1024;

private:
    bool handOver(const QList<QUrl>& urls, int timeoutMs);
    void accept();
    void read(QLocalSocket* socket);

    QString m_name;
    QLocalServer m_server;
    QHash<QLocalSocket*, QByteArray> m_buffers; // partial messages per connection
};
