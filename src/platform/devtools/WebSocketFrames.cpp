#include "platform/devtools/WebSocketFrames.h"

#include <QtEndian>

#include <cstring>

namespace WebSocketFrames {

bool isValidCloseCode(quint16 code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

std::optional<Header> readHeader(QByteArrayView bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    Header header;
    header.final = (first & 0x80) != 0;
    header.reserved = (first & 0x70) != 0;
    header.opcode = first & 0x0F;
    header.masked = (second & 0x80) != 0;
    header.length = second & 0x7F;
    qsizetype size = 2;
    if (header.length == 126) {
        if (bytes.size() < size + 2)
            return std::nullopt;
        header.length = qFromBigEndian<quint16>(bytes.data() + size);
        size += 2;
    } else if (header.length == 127) {
        if (bytes.size() < size + 8)
            return std::nullopt;
        header.length = qFromBigEndian<quint64>(bytes.data() + size);
        size += 8;
    }
    if (header.masked) {
        if (bytes.size() < size + 4)
            return std::nullopt;
        std::memcpy(header.mask.data(), bytes.data() + size, 4);
        size += 4;
    }
    header.size = size;
    return header;
}

QByteArray header(Opcode opcode, quint64 length, bool final) {
    QByteArray bytes;
    bytes.append(char((final ? 0x80 : 0) | opcode));
    if (length < 126) {
        bytes.append(char(length));
    } else if (length <= 0xFFFF) {
        bytes.append(char(126));
        char size[2];
        qToBigEndian(quint16(length), size);
        bytes.append(size, 2);
    } else {
        bytes.append(char(127));
        char size[8];
        qToBigEndian(length, size);
        bytes.append(size, 8);
    }
    return bytes;
}

QByteArray controlFrame(Opcode opcode, QByteArrayView payload) {
    const QByteArrayView kept = payload.first(std::min(payload.size(), maxControlPayload));
    return header(opcode, quint64(kept.size())) + kept.toByteArray();
}

QByteArray closePayload(quint16 code, QByteArrayView reason) {
    if (!isValidCloseCode(code))
        code = normalClosure;
    char bytes[2];
    qToBigEndian(code, bytes);
    QByteArray payload(bytes, 2);
    // A reason cut inside a character would not be valid text: it is cut before one.
    qsizetype length = std::min(reason.size(), maxControlPayload - 2);
    while (length < reason.size() && length > 0 &&
           (static_cast<unsigned char>(reason[length]) & 0xC0) == 0x80)
        --length;
    payload.append(reason.first(length));
    return payload;
}

void unmask(char* data, qsizetype size, const std::array<unsigned char, 4>& mask, quint64 offset) {
    qsizetype i = 0;
    // Byte by byte up to a multiple of four into the payload, then eight bytes at a time.
    for (; i < size && (offset + quint64(i)) % 4 != 0; ++i)
        data[i] = char(static_cast<unsigned char>(data[i]) ^ mask[(offset + quint64(i)) % 4]);
    quint64 wide;
    unsigned char pattern[8];
    for (int k = 0; k < 8; ++k)
        pattern[k] = mask[k % 4];
    std::memcpy(&wide, pattern, 8);
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        word ^= wide;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i)
        data[i] = char(static_cast<unsigned char>(data[i]) ^ mask[(offset + quint64(i)) % 4]);
}

} // namespace WebSocketFrames
