#include "platform/devtools/GatheredWrite.h"

#include "platform/devtools/BufferPool.h"

#include <array>
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

GatheredWrite::Held::~Held() {
    if (const std::shared_ptr<BufferPool> owner = pool.lock())
        owner->give(std::move(bytes));
}

QByteArrayView GatheredWrite::hold(QByteArray buffer, std::weak_ptr<BufferPool> pool) {
    m_held.emplace_back(std::move(buffer), std::move(pool));
    return m_held.back().bytes;
}

void GatheredWrite::append(QByteArrayView piece) {
    if (piece.isEmpty())
        return;
    m_pieces.push_back(piece);
    m_size += piece.size();
}

void GatheredWrite::append(GatheredWrite&& other) {
    // The views stay valid: a buffer's bytes do not move with the buffer.
    for (Held& held : other.m_held)
        m_held.push_back(std::move(held));
    for (const QByteArrayView piece : other.m_pieces)
        append(piece);
    other = GatheredWrite();
}

GatheredWrite::Progress GatheredWrite::writeTo(int socket, qsizetype budget) {
    for (qsizetype spent = 0; !isDone();) {
        if (spent >= budget)
            return Progress::waiting;
        std::array<iovec, 8> parts{};
        size_t count = 0;
        for (size_t piece = m_piece; piece < m_pieces.size() && count < parts.size(); ++piece) {
            const qsizetype skip = piece == m_piece ? m_offset : 0;
            parts[count++] = iovec{const_cast<char*>(m_pieces[piece].data() + skip),
                                   size_t(m_pieces[piece].size() - skip)};
        }
        msghdr message{};
        message.msg_iov = parts.data();
        message.msg_iovlen = count;
        const ssize_t sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::waiting;
        if (sent <= 0)
            return Progress::failed;
        m_written += sent;
        spent += sent;
        for (qsizetype left = sent; left > 0;) {
            const qsizetype rest = m_pieces[m_piece].size() - m_offset;
            if (left < rest) {
                m_offset += left;
                break;
            }
            left -= rest;
            ++m_piece;
            m_offset = 0;
        }
    }
    return Progress::done;
}
