#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

// The frames of a WebSocket connection as its server sees them: the client's arrive masked, the
// server's go out unmasked. No extension is spoken, so no reserved bit may be set.
namespace WebSocketFrames {

enum Opcode : quint8 {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// The close codes this end uses, and the two that only ever describe an end: a close frame without
// a code (noStatus) and a connection that went without one (abnormalClosure). Neither is sent.
enum CloseCode : quint16 {
    normalClosure = 1000,
    goingAway = 1001,
    protocolError = 1002,
    unsupportedData = 1003,
    noStatus = 1005,
    abnormalClosure = 1006,
    invalidPayload = 1007,
    policyViolation = 1008,
    messageTooBig = 1009,
    internalError = 1011,
};

// Whether a close frame may carry `code`: those the protocol defines for a frame, the registered
// ones after them, and those of libraries and applications (3000 to 4999).
bool isValidCloseCode(quint16 code);

inline constexpr qsizetype maxControlPayload = 125;

struct Header {
    bool final = true;
    quint8 opcode = 0;
    bool masked = false;
    bool reserved = false;
    quint64 length = 0;
    std::array<unsigned char, 4> mask{};
    // The header's own size.
    qsizetype size = 0;
};

// The header at the start of `bytes`; none until it has come whole.
std::optional<Header> readHeader(QByteArrayView bytes);

// The header of an unmasked frame of `length` bytes, its last when `final`.
QByteArray header(Opcode opcode, quint64 length, bool final = true);

// A whole control frame (close, ping, pong) with its payload of at most 125 bytes.
QByteArray controlFrame(Opcode opcode, QByteArrayView payload);

// A close frame's payload: the code, and a reason cut to fit. A code that no frame may carry is
// sent as a normal closure.
QByteArray closePayload(quint16 code, QByteArrayView reason);

// Undoes the client's mask on `size` bytes that stand `offset` bytes into the frame's payload.
void unmask(char* data, qsizetype size, const std::array<unsigned char, 4>& mask, quint64 offset);

} // namespace WebSocketFrames
