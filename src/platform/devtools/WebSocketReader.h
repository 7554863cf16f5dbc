#pragma once

#include "platform/devtools/WebSocketFrames.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Takes apart what a WebSocket client sends, as the server of the connection sees it: whole text
// messages (fragments joined, their UTF-8 checked as they come), pings, pongs and the close. The
// first breach of the protocol ends the reading with the code to close with: an unmasked frame, a
// reserved bit, a fragmented or oversized control frame, fragments out of order, a close of one
// byte or with a code no frame may carry (1002); text that is not UTF-8, in a message or a close
// reason (1007); a binary message, which the browser's pipe does not take (1003); a message over
// the bound (1009). Reads no socket: the connection hands it bytes.
class WebSocketReader {
public:
    struct Event {
        enum class Kind { none, message, ping, pong, close, failed };
        Kind kind = Kind::none;
        // A message, or a ping's or pong's payload.
        QByteArray payload;
        // A close: the client's code (noStatus when it gave none). Failed: the code to close with.
        quint16 code = 0;
    };

    explicit WebSocketReader(qsizetype maxMessageBytes);

    // Reads `bytes` from their start until one thing has come whole (or failed) or they run out;
    // what came is in `event` (none when nothing yet), and the result is how many bytes were
    // used. Nothing more is read after a close or a failure.
    qsizetype read(QByteArrayView bytes, Event& event);
    bool isDone() const { return m_done; }

private:
    std::optional<quint16> refusal(const WebSocketFrames::Header& header) const;
    void begin(const WebSocketFrames::Header& header);
    bool checkText(bool whole);
    bool frameDone(Event& event);
    bool fail(Event& event, quint16 code);

    const qsizetype m_maxMessageBytes;
    bool m_done = false;
    std::optional<WebSocketFrames::Header> m_frame;
    quint64 m_frameRead = 0;
    // The message being received (the opcode of its first frame, 0 between messages), how much of
    // it is known to be whole UTF-8, and a control frame's payload.
    QByteArray m_message;
    quint8 m_messageOpcode = 0;
    qsizetype m_checked = 0;
    QByteArray m_control;
};
