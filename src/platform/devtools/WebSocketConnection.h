#pragma once

#include "platform/devtools/GatheredWrite.h"
#include "platform/devtools/WebSocketReader.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

class QSocketNotifier;
class QTimer;

// The server's end of one WebSocket connection, on a non-blocking socket whose opening handshake
// is done. Messages pass as their bytes. A message received is handed on and nothing more is read
// until the owner asks for the next. Every message given to send goes out, in the order given,
// from the buffer that holds it (no copy, no change of encoding): nothing is dropped, so the owner
// bounds what it gives by what has not gone yet (queuedBytes()).
class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    // How long a connection that is closing waits for its client's side of the close.
    static constexpr int closeWaitMs = 2000;

    // `socket` is closed with this object; `early` is what came after the request head.
    WebSocketConnection(int socket, QByteArray early, qsizetype maxMessageBytes,
                        QObject* parent = nullptr);
    ~WebSocketConnection() override;

    // Whether messages still pass.
    bool isOpen() const { return m_open; }
    // Sends `message` as one text message, after everything given before it; one given while a
    // message goes out in pieces follows that message's last piece.
    void send(QByteArray message);
    // Sends the next piece of a text message whose end is not known yet, its last when `last`:
    // such a message goes out as it comes, a frame a piece.
    void sendPiece(GatheredWrite piece, bool last);
    // What has been given to send and has not gone out yet.
    qsizetype queuedBytes() const { return m_queued; }
    // Takes the next message (the connection starts reading); each message received stops it.
    void readNext();
    // Closes with `code`: nothing more passes. A close frame goes out unless a frame is cut off
    // halfway, when the connection is simply dropped.
    void close(quint16 code, const QString& reason);

    // Each complete text message.
    std::function<void(QByteArray message)> onMessage;
    // Some of what was given to send has gone out.
    std::function<void()> onTaken;
    // Messages stopped passing without close(): the client closed (with its code, noStatus when
    // it gave none) or went (abnormalClosure), or broke the protocol (and was closed with
    // `code`).
    std::function<void(quint16 code)> onEnded;
    // The socket is closed; the object may go.
    std::function<void()> onFinished;

private:
    struct Frame {
        GatheredWrite bytes;
        quint8 opcode = 0;
    };

    void readable();
    void process();
    void queue(Frame frame, bool withinOwnersCall);
    void flush(bool withinOwnersCall);
    void end(quint16 code, const QString& reason, bool byOwner);
    void finish();

    int m_socket;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_closeTimer = nullptr;
    bool m_open = true;
    bool m_reading = false;
    // A message sent in pieces has had its first piece and not its last.
    bool m_inPieces = false;
    bool m_closeQueued = false;
    bool m_finished = false;
    bool m_flushing = false;

    // Read but not yet taken apart.
    QByteArray m_staged;
    WebSocketReader m_reader;

    // What goes out, in order; whole messages given while one goes out in pieces wait behind it.
    std::deque<Frame> m_frames;
    std::deque<Frame> m_afterPieces;
    qsizetype m_queued = 0;
};
