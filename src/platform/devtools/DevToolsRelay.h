#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// Serves the DevTools protocol of a browser started with "--remote-debugging-pipe" on a loopback
// WebSocket, so that the local server can drive the browser as over the browser's own debugging
// port, while no other user of the machine can: the browser listens on no port at all, and the
// relay answers only a WebSocket request for its one unguessable path. Any other request gets no
// answer and its connection is closed.
//
// One client at a time: each gets a browser session of its own (as a connection to the browser's
// own endpoint would), which ends with its connection; a second client while one is connected is
// turned away with a close frame. Messages go both ways as they are, but for the session member
// that ties the client's browser-wide messages to its session; the relay's own first session of
// the browser is never the client's. A message to the browser may be as large as the browser
// reads (100 MiB, its end mark included); one from it as large as the browser's own endpoint
// would queue (256 MiB): a larger one is dropped and the client's connection closed.
//
// Lives on a thread of its own; start() runs there.
class DevToolsRelay : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxToBrowserBytes = 100 * 1024 * 1024 - 1;
    static constexpr qsizetype maxFromBrowserBytes = 256 * 1024 * 1024;
    // A client that falls further behind than this in reading what the browser sends is dropped.
    static constexpr qsizetype maxClientBacklogBytes = 2 * maxFromBrowserBytes;
    static constexpr qsizetype maxRequestHeadBytes = 8 * 1024;
    static constexpr int requestHeadTimeoutMs = 10000;

    // `pipe`: our end of the browser's DevTools pipe, non-blocking; the relay closes it. `path`:
    // the one request path that is answered.
    DevToolsRelay(int pipe, QByteArray path);
    ~DevToolsRelay() override;

    // Listens on 127.0.0.1 and asks the browser for its version.
    void start();

signals:
    // The relay listens on `port` and the browser has answered.
    void ready(quint16 port);
    // The browser's pipe closed (the browser ended), or the relay could not listen.
    void ended(const QString& reason);

private:
    void end(const QString& reason);
    qint64 ask(const QByteArray& method, const QByteArray& params = "{}");
    void toBrowser(const QByteArray& message);
    void writeToBrowser();
    void readFromBrowser();
    void fromBrowser(QByteArrayView message);
    void fromBrowsersOwnSession(QByteArrayView message);
    void toClient(QByteArrayView message);

    void accept();
    void inspect(QTcpSocket* socket);
    void takeClients();
    void fromClient(const QByteArray& message);
    void forward(const QByteArray& message);
    void clientLeft();
    void dropClient(int closeCode, const QString& reason);
    void detach(const QByteArray& session);

    const int m_pipe;
    const QByteArray m_path;
    bool m_ended = false;
    QTcpServer* m_listener = nullptr;
    QWebSocketServer* m_upgrader = nullptr;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;

    // What waits to be written to the browser, and how much of it has been.
    QByteArray m_out;
    qsizetype m_written = 0;
    // What has been read from the browser past the last whole message; while `m_skipping`, the
    // rest of a message too large to take.
    QByteArray m_in;
    bool m_skipping = false;

    qint64 m_lastId = 0;
    qint64 m_versionRequest = 0;
    bool m_answered = false;

    QPointer<QWebSocket> m_client;
    // The client's browser session, once the browser has opened it; its messages wait meanwhile.
    QByteArray m_session;
    qint64 m_attachRequest = 0;
    std::deque<QByteArray> m_waiting;
    qsizetype m_waitingBytes = 0;
    // Sessions opened for clients that have gone: they are closed once opened, and whatever
    // still comes for them is dropped.
    QSet<qint64> m_staleAttaches;
    QHash<qint64, QByteArray> m_detaches;
    QSet<QByteArray> m_closedSessions;
};
