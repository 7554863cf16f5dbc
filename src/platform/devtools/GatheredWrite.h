#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

class BufferPool;

// One run of bytes for a non-blocking socket, gathered from a few pieces without copying them: a
// message of hundreds of megabytes goes out with a frame header before it, or with a member put
// into it, from the one buffer that holds it. The pieces are views into the buffers this holds.
class GatheredWrite {
public:
    enum class Progress { done, waiting, failed };

    // Holds `buffer` (moved in, so views into it stay valid) and returns a view of it; once this
    // is done with it, the buffer goes back to `pool`, if the pool is still there.
    QByteArrayView hold(QByteArray buffer, std::weak_ptr<BufferPool> pool = {});
    // Appends a piece, which must stay valid as long as this does (a held buffer, or static text).
    void append(QByteArrayView piece);
    // Appends the pieces of `other`, which has not started, with the buffers it holds.
    void append(GatheredWrite&& other);

    qsizetype size() const { return m_size; }
    qsizetype written() const { return m_written; }
    bool isStarted() const { return m_written > 0; }
    bool isDone() const { return m_written == m_size; }

    // Writes on until everything has gone (done), the socket takes no more for now or `budget`
    // bytes have gone in this call (waiting), or it fails (the other end has gone).
    Progress writeTo(int socket, qsizetype budget = std::numeric_limits<qsizetype>::max());

private:
    // A buffer held, and the pool it goes back to when this lets it go.
    struct Held {
        Held(QByteArray bytes, std::weak_ptr<BufferPool> pool)
            : bytes(std::move(bytes)), pool(std::move(pool)) {}
        Held(Held&& other) noexcept = default;
        Held& operator=(Held&&) = delete;
        ~Held();
        QByteArray bytes;
        std::weak_ptr<BufferPool> pool;
    };

    std::vector<Held> m_held;
    std::vector<QByteArrayView> m_pieces;
    qsizetype m_size = 0;
    qsizetype m_written = 0;
    // The piece being written and how far into it.
    size_t m_piece = 0;
    qsizetype m_offset = 0;
};
