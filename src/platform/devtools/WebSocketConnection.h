#pragma once

#include "platform/devtools/GatheredWrite.h"
#include "platform/devtools/WebSocketFrames.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

// The server's end of one WebSocket connection, on a non-blocking socket whose opening handshake
// is done. Messages pass as their bytes, one at a time each way: a message received is handed on
// and nothing more is read until the owner asks for the next, and a message is sent only after
// the one before has gone, from the buffer that holds it (no copy, no change of encoding). So a
// connection holds at most one message of each direction beside a few small buffers.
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
    // Whether a message is still going out (or, sent in pieces, has not had its last piece).
    bool isSending() const { return m_sending; }
    // Sends `message` as one text frame; only while open and not sending.
    void send(QByteArray message);
    // Sends the next piece of a text message, its last when `last`: a message whose end has not
    // been read yet goes out as it comes, in frames of its pieces.
    void sendPiece(QByteArray piece, bool last);
    // What has been given to send and has not gone yet.
    qsizetype queuedBytes() const;
    // Takes the next message (the connection starts reading); each message received stops it.
    void readNext();
    // Closes with `code`: nothing more passes. A close frame goes out unless a frame is cut off
    // halfway, when the connection is simply dropped.
    void close(quint16 code, const QString& reason);

    // Each complete message, text or binary.
    std::function<void(QByteArray message)> onMessage;
    // Everything given to send has gone out.
    std::function<void()> onSent;
    // Messages stopped passing without close(): the client closed or went, or broke the
    // protocol (and was closed with `code`).
    std::function<void(quint16 code)> onEnded;
    // The socket is closed; the object may go.
    std::function<void()> onFinished;

private:
    struct Frame {
        GatheredWrite bytes;
        quint8 opcode = 0;
        // The last frame of a message.
        bool last = false;
    };

    void readable();
    void process();
    bool takeHeader(const WebSocketFrames::Header& header);
    void frameDone();
    void queue(QByteArray frame, quint8 opcode);
    void flush();
    void end(quint16 code, const QString& reason, bool byOwner);
    void finish();

    int m_socket;
    const qsizetype m_maxMessageBytes;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_closeTimer = nullptr;
    bool m_open = true;
    bool m_reading = false;
    bool m_sending = false;
    // A message sent in pieces has had its first piece.
    bool m_inPieces = false;
    bool m_closeQueued = false;
    bool m_finished = false;
    bool m_flushing = false;

    // Read but not yet taken apart.
    QByteArray m_staged;
    std::optional<WebSocketFrames::Header> m_frame;
    quint64 m_frameRead = 0;
    // The message being received (its first frame's kind) and a control frame's payload.
    QByteArray m_message;
    quint8 m_messageOpcode = 0;
    QByteArray m_control;

    std::deque<Frame> m_frames;
};
