#pragma once

// A WebSocket client on a plain non-blocking socket, for tests and benchmarks that must see the
// bytes: it sends the opening request it is given, reads the answer, and then counts the
// messages that come (keeping the first KiB of each), without holding a large one whole. It can
// stop reading, as a client that does not read would. Event-driven: it needs the event loop.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class RawWebSocketClient : public QObject {
public:
    static constexpr qsizetype keptBytes = 1024;

    RawWebSocketClient() = default;
    ~RawWebSocketClient() override {
        if (m_socket >= 0) {
            m_readable->setEnabled(false);
            ::close(m_socket);
        }
    }

    // The opening request for `path` on 127.0.0.1:`port`, with `extra` header lines.
    static QByteArray request(quint16 port, const QByteArray& path, const QByteArray& extra = {}) {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
               "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
               extra + "\r\n";
    }

    // Connects and sends `opening`; false when the connection could not be made.
    bool open(quint16 port, const QByteArray& opening) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 ||
            ::connect(m_socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
            return false;
        if (::send(m_socket, opening.constData(), size_t(opening.size()), MSG_NOSIGNAL) !=
            opening.size())
            return false;
        m_readable = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, [this] { read(); });
        return true;
    }

    // One frame as a client writes it: `first` is the first byte (the final bit, the reserved
    // bits and the opcode), the payload masked unless `masked` is false.
    static QByteArray frame(quint8 first, const QByteArray& payload, bool masked = true) {
        QByteArray frame;
        frame.append(char(first));
        const char maskBit = masked ? char(0x80) : char(0);
        if (payload.size() < 126) {
            frame.append(char(maskBit | payload.size()));
        } else if (payload.size() <= 0xFFFF) {
            frame.append(char(maskBit | 126));
            char size[2];
            qToBigEndian(quint16(payload.size()), size);
            frame.append(size, 2);
        } else {
            frame.append(char(maskBit | 127));
            char size[8];
            qToBigEndian(quint64(payload.size()), size);
            frame.append(size, 8);
        }
        if (!masked)
            return frame + payload;
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        frame.append(mask, 4);
        const qsizetype start = frame.size();
        frame.append(payload);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame[start + i] = char(frame[start + i] ^ mask[i % 4]);
        return frame;
    }

    // Sends one masked text frame (whole, blocking).
    bool sendText(const QByteArray& payload) { return sendBytes(frame(0x81, payload)); }

    // Sends `bytes` as they are (blocking).
    bool sendBytes(const QByteArray& bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t wrote = ::send(m_socket, bytes.constData() + sent,
                                         size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            sent += wrote;
        }
        return true;
    }

    void setReading(bool reading) {
        if (m_readable)
            m_readable->setEnabled(reading && !closed);
    }

    // The answer to the opening request, once it has come whole.
    QByteArray answer;
    bool upgraded() const { return answer.startsWith("HTTP/1.1 101 "); }
    // The data messages received: the first bytes of each, and their sizes.
    QList<QByteArray> messages;
    QList<qsizetype> sizes;
    // A close frame's code (0 when none came), and whether the connection has ended.
    quint16 closeCode = 0;
    bool closed = false;
    qint64 bytesRead = 0;

private:
    void read() {
        char chunk[256 * 1024];
        const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            closed = true;
            m_readable->setEnabled(false);
            return;
        }
        bytesRead += got;
        QByteArrayView data(chunk, got);
        if (!m_answered) {
            m_head.append(data);
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            answer = m_head.first(end + 4);
            m_answered = true;
            data = QByteArrayView();
            m_pending = m_head.sliced(end + 4);
        }
        m_pending.append(data);
        takeFrames();
    }

    // Frames from the server: unmasked. Payload past the kept bytes is only counted.
    void takeFrames() {
        qsizetype at = 0;
        while (true) {
            if (m_payloadLeft == 0) {
                if (m_pending.size() - at < 2)
                    break;
                const auto first = static_cast<unsigned char>(m_pending[at]);
                quint64 length = static_cast<unsigned char>(m_pending[at + 1]) & 0x7F;
                qsizetype header = 2;
                if (length == 126) {
                    if (m_pending.size() - at < 4)
                        break;
                    length = qFromBigEndian<quint16>(m_pending.constData() + at + 2);
                    header = 4;
                } else if (length == 127) {
                    if (m_pending.size() - at < 10)
                        break;
                    length = qFromBigEndian<quint64>(m_pending.constData() + at + 2);
                    header = 10;
                }
                at += header;
                m_opcode = first & 0x0F;
                m_payloadLeft = length;
                if (m_opcode != 0 && m_opcode < 8) {
                    messages.append(QByteArray());
                    sizes.append(0);
                }
                if (length == 0)
                    frameDone();
                continue;
            }
            const qsizetype available = m_pending.size() - at;
            if (available == 0)
                break;
            const auto taken = qsizetype(std::min<quint64>(m_payloadLeft, quint64(available)));
            const QByteArrayView piece(m_pending.constData() + at, taken);
            if (m_opcode >= 8) {
                m_control.append(piece);
            } else if (!messages.isEmpty()) {
                const qsizetype room = keptBytes - messages.last().size();
                messages.last().append(piece.first(std::min(room, taken)));
                sizes.last() += taken;
            }
            at += taken;
            m_payloadLeft -= quint64(taken);
            if (m_payloadLeft == 0)
                frameDone();
        }
        m_pending.remove(0, at);
    }

    void frameDone() {
        if (m_opcode == 0x8) {
            closeCode = m_control.size() >= 2 ? qFromBigEndian<quint16>(m_control.constData()) : 0;
            if (closeCode == 0)
                closeCode = 1005;
        }
        m_control.clear();
    }

    int m_socket = -1;
    QSocketNotifier* m_readable = nullptr;
    QByteArray m_head;
    bool m_answered = false;
    QByteArray m_pending;
    quint64 m_payloadLeft = 0;
    quint8 m_opcode = 0;
    QByteArray m_control;
};
