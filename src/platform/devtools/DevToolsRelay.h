#pragma once

#include "platform/devtools/DevToolsMessage.h"
#include "platform/devtools/GatheredWrite.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>

class BufferPool;
class LoopbackListener;
class PendingUpgrades;
class QSocketNotifier;
class QTimer;
class WebSocketConnection;

// Serves the DevTools protocol of a browser started with "--remote-debugging-pipe" on a loopback
// WebSocket, so that the local server can drive the browser as over the browser's own debugging
// port, while no other user of the machine can: the browser listens on no port at all, and the
// relay keeps only connections of our own user (LoopbackListener), a few at a time, and answers
// only a WebSocket request for its one unguessable path that no web page made (PendingUpgrades).
//
// One client at a time: each gets a browser session of its own (as a connection to the browser's
// own endpoint would), which ends with its connection; a second client while one is connected is
// turned away with a close frame. Messages go both ways as they are, but for the session member
// that ties the client's browser-wide messages to its session; the relay's own first session of
// the browser is never the client's, and the relay numbers its own requests below zero, where no
// client's may be.
//
// Every message of the browser for the client reaches it, in order. Memory follows the largest
// message, not the traffic: one message is in flight each way. A message of the client goes to the
// browser from the buffer it was read into, and the client is not read again until it has gone. A
// message of the browser goes to the client the same way, a long one as it comes (see streamOn()),
// its pieces read into the buffers of pieces that have gone (kept a while after, then let go),
// and while the client has more than a few megabytes still to take, the browser is not read: it
// waits, as it would for a slow client of its own endpoint. A client that then takes nothing for a
// while does not read: it is dropped, and the browser read on. A message to the browser may be as
// large as the browser reads (100 MiB, its end mark included); one from it that must be gathered,
// as large as the browser's own endpoint would queue (256 MiB): a larger one is dropped and the
// client's connection closed.
//
// Lives on a thread of its own; start() runs there.
class DevToolsRelay : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxToBrowserBytes = 100 * 1024 * 1024 - 1;
    static constexpr qsizetype maxFromBrowserBytes = 256 * 1024 * 1024;
    // Connections turned away or dropped that are still closing; beyond these, the oldest is cut.
    static constexpr int maxClosing = 4;
    // A client with more than this still to take is behind: the browser is not read meanwhile.
    static constexpr qsizetype maxUntakenBytes = 16 * 1024 * 1024;
    // A client that is behind and takes nothing for this long is dropped.
    static constexpr int defaultStallMs = 20000;

    // `pipe`: our end of the browser's DevTools pipe, non-blocking; the relay closes it. `path`:
    // the one request path that is answered.
    DevToolsRelay(int pipe, QByteArray path, int stallMs = defaultStallMs);
    ~DevToolsRelay() override;

    // Lets the browser write more to its end of the pipe before the relay has read it, as far as
    // the system allows: the relay then reads in longer runs, and passes a long message sooner.
    static void widenBrowsersEnd(int browserEnd);

    // Listens on 127.0.0.1 and asks the browser for its version; ends at once where the system
    // does not tell who connects, since then no client could be kept.
    void start();

signals:
    // The relay listens on `port` and the browser has answered.
    void ready(quint16 port);
    // The browser's pipe closed (the browser ended), or the relay could not listen.
    void ended(const QString& reason);

private:
    void end(const QString& reason);
    qint64 ask(const QByteArray& method, const QByteArray& params = "{}");
    void toBrowser(GatheredWrite message, bool fromClient = false);
    void writeToBrowser();
    void readFromBrowser();
    bool takeMessages(qsizetype searchFrom);
    void fromBrowser(QByteArray message);
    bool canStream() const;
    void streamOn();
    void letSparePiecesGo();
    void endStream(QByteArray rest);
    void fromBrowsersOwnSession(QByteArrayView message);
    bool clientIsBehind() const;
    void clientTook();
    void pauseReading();
    void resumeReading();

    void upgraded(int socket, QByteArray early);
    void fromClient(QByteArray message);
    void forward(QByteArray message);
    void clientLeft();
    void dropClient(quint16 closeCode, const QString& reason);
    void retire(WebSocketConnection* connection);
    void detach(const QByteArray& session);

    const int m_pipe;
    const QByteArray m_path;
    const int m_stallMs;
    bool m_ended = false;
    LoopbackListener* m_listener = nullptr;
    PendingUpgrades* m_pending = nullptr;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    // The browser is not read while the client is behind; the client has this long to take some.
    bool m_paused = false;
    QTimer* m_stall = nullptr;

    // What waits to be written to the browser, oldest first, each with its end mark. Once the
    // client's message has gone, the client is read again.
    struct Outgoing {
        GatheredWrite bytes;
        bool fromClient = false;
    };
    std::deque<Outgoing> m_out;
    // What has been read from the browser past the last whole message; while `m_skipping`, the
    // rest of a message too large to take.
    QByteArray m_in;
    bool m_skipping = false;
    // Whether the message at the front of `m_in` is going out to the client as it comes, and what
    // has been read of it so far.
    bool m_streaming = false;
    DevToolsMessage::Scanner m_streamed;
    // The buffers that pieces going out as they come are read into, and when the idle ones go.
    std::shared_ptr<BufferPool> m_pieces;
    QTimer* m_sparePieces = nullptr;

    qint64 m_lastId = 0;
    qint64 m_versionRequest = 0;
    bool m_answered = false;

    QPointer<WebSocketConnection> m_client;
    std::deque<QPointer<WebSocketConnection>> m_closing;
    // The client's browser session, once the browser has opened it; its first message waits
    // meanwhile.
    QByteArray m_session;
    qint64 m_attachRequest = 0;
    QByteArray m_held;
    bool m_holding = false;
    // Sessions opened for clients that have gone: they are closed once opened, and whatever
    // still comes for them is dropped.
    QSet<qint64> m_staleAttaches;
    QHash<qint64, QByteArray> m_detaches;
    QSet<QByteArray> m_closedSessions;
};
