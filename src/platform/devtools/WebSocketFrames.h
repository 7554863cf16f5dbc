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

inline constexpr qsizetype maxControlPayload = 125;
inline constexpr qsizetype maxHeaderBytes = 14;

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

// The header of a whole, unmasked frame of `length` bytes.
QByteArray header(Opcode opcode, quint64 length);

// A whole control frame (close, ping, pong) with its payload of at most 125 bytes.
QByteArray controlFrame(Opcode opcode, QByteArrayView payload);

// A close frame's payload: the code, and a reason cut to fit.
QByteArray closePayload(quint16 code, QByteArrayView reason);

// Undoes the client's mask on `size` bytes that stand `offset` bytes into the frame's payload.
void unmask(char* data, qsizetype size, const std::array<unsigned char, 4>& mask, quint64 offset);

} // namespace WebSocketFrames
