// Feeds arbitrary bytes to the DevTools relay's WebSocket end as a client's first bytes: an
// opening request and the frames after it, or frames alone. Every input must read without a fault,
// and the readers must agree with plain encodings of what they read:
// - the opening request reads the same without what follows its head;
// - each frame header, written back as it was sent, is the bytes it was read from;
// - the frame reader gives the same messages and control frames however the bytes are cut, and
//   those, sent again as plain frames, read back the same.

#include "platform/devtools/WebSocketFrames.h"
#include "platform/devtools/WebSocketReader.h"
#include "platform/devtools/WebSocketUpgrade.h"

#include <QtEndian>

#include <cstdint>
#include <vector>

namespace {

constexpr QByteArrayView path = "/devtools/browser/00112233445566778899aabbccddeeff";
// Small, so that a claimed length costs little.
constexpr qsizetype maxMessage = 64 * 1024;

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// A frame as a client writes it, in the plainest way: the shortest length form, a fixed mask.
QByteArray plainFrame(quint8 opcode, QByteArrayView payload) {
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        char size[2];
        qToBigEndian(quint16(payload.size()), size);
        frame.append(size, 2);
    } else {
        frame.append(char(0x80 | 127));
        char size[8];
        qToBigEndian(quint64(payload.size()), size);
        frame.append(size, 8);
    }
    const char mask[4] = {0x5a, 0x01, char(0xf3), 0x7e};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

// The header `header` written back in the length form it was read in (its size says which).
QByteArray headerAsSent(const WebSocketFrames::Header& header, quint8 reservedBits) {
    QByteArray bytes;
    bytes.append(char((header.final ? 0x80 : 0) | reservedBits | header.opcode));
    const char maskBit = header.masked ? char(0x80) : char(0);
    const qsizetype lengthBytes = header.size - 2 - (header.masked ? 4 : 0);
    if (lengthBytes == 0) {
        bytes.append(char(maskBit | char(header.length)));
    } else if (lengthBytes == 2) {
        bytes.append(char(maskBit | 126));
        char size[2];
        qToBigEndian(quint16(header.length), size);
        bytes.append(size, 2);
    } else {
        bytes.append(char(maskBit | 127));
        char size[8];
        qToBigEndian(header.length, size);
        bytes.append(size, 8);
    }
    if (header.masked)
        bytes.append(reinterpret_cast<const char*>(header.mask.data()), 4);
    return bytes;
}

struct Read {
    WebSocketReader::Event::Kind kind;
    QByteArray payload;
    quint16 code;
    bool operator==(const Read&) const = default;
};

// Everything a reader makes of `bytes`, handed to it `step` bytes at a time (0: all at once).
std::vector<Read> readAll(QByteArrayView bytes, qsizetype step) {
    WebSocketReader reader(maxMessage);
    std::vector<Read> reads;
    QByteArray pending;
    for (qsizetype given = 0; given < bytes.size() && !reader.isDone();) {
        const qsizetype more = step == 0 ? bytes.size() : std::min(step, bytes.size() - given);
        pending.append(bytes.sliced(given, more));
        given += more;
        while (!reader.isDone()) {
            WebSocketReader::Event event;
            const qsizetype used = reader.read(pending, event);
            check(used >= 0 && used <= pending.size());
            pending.remove(0, used);
            if (event.kind == WebSocketReader::Event::Kind::none)
                break;
            reads.push_back(Read{event.kind, event.payload, event.code});
        }
    }
    return reads;
}

void checkOpening(QByteArrayView input) {
    const WebSocketUpgrade::Reading reading = WebSocketUpgrade::read(input, path);
    using Verdict = WebSocketUpgrade::Reading::Verdict;
    if (reading.verdict != Verdict::accepted && reading.verdict != Verdict::refused)
        return;
    check(reading.headSize > 0 && reading.headSize <= input.size() &&
          reading.headSize <= WebSocketUpgrade::maxHeadBytes);
    const WebSocketUpgrade::Reading head =
        WebSocketUpgrade::read(input.first(reading.headSize), path);
    check(head.verdict == reading.verdict && head.answer == reading.answer &&
          head.headSize == reading.headSize);
    if (reading.verdict == Verdict::accepted)
        check(reading.answer.contains("\r\nSec-WebSocket-Accept: "));
}

void checkHeaders(QByteArrayView frames) {
    for (qsizetype at = 0; at < frames.size();) {
        const std::optional<WebSocketFrames::Header> header =
            WebSocketFrames::readHeader(frames.sliced(at));
        if (!header)
            return;
        const auto first = static_cast<unsigned char>(frames[at]);
        check(header->reserved == ((first & 0x70) != 0));
        check(headerAsSent(*header, quint8(first & 0x70)) == frames.sliced(at, header->size));
        at += header->size;
        at += qsizetype(std::min<quint64>(header->length, quint64(frames.size() - at)));
    }
}

void checkFrames(QByteArrayView frames, qsizetype step) {
    const std::vector<Read> whole = readAll(frames, 0);
    check(readAll(frames, step) == whole);

    // What was read, sent again as plain frames: up to the first failure, it reads the same.
    QByteArray again;
    std::vector<Read> expected;
    for (const Read& read : whole) {
        switch (read.kind) {
        case WebSocketReader::Event::Kind::message:
            again.append(plainFrame(WebSocketFrames::text, read.payload));
            break;
        case WebSocketReader::Event::Kind::ping:
            again.append(plainFrame(WebSocketFrames::ping, read.payload));
            break;
        case WebSocketReader::Event::Kind::pong:
            again.append(plainFrame(WebSocketFrames::pong, read.payload));
            break;
        case WebSocketReader::Event::Kind::close: {
            QByteArray payload;
            if (read.code != WebSocketFrames::noStatus) {
                char code[2];
                qToBigEndian(read.code, code);
                payload = QByteArray(code, 2);
            }
            again.append(plainFrame(WebSocketFrames::close, payload));
            break;
        }
        case WebSocketReader::Event::Kind::failed:
        case WebSocketReader::Event::Kind::none:
            continue;
        }
        expected.push_back(read);
    }
    check(readAll(again, 0) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArrayView frames = input;
    if (input.startsWith("GET ")) {
        checkOpening(input);
        const WebSocketUpgrade::Reading reading = WebSocketUpgrade::read(input, path);
        if (reading.verdict != WebSocketUpgrade::Reading::Verdict::accepted)
            return 0;
        frames = input.sliced(reading.headSize);
    }
    checkHeaders(frames);
    // How the bytes are cut as they come: from 1 to 8 bytes at a time, by the input's length.
    checkFrames(frames, qsizetype(size % 8) + 1);
    return 0;
}
