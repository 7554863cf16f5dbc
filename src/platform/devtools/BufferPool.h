#pragma once

#include <QByteArray>

#include <vector>

// Buffers of one size to read into, used again once what was read into them has gone. A long
// message read piece by piece into new buffers has the system map and clear fresh pages for
// every piece, which costs more than reading and writing the bytes; buffers used again cost
// nothing but the bytes. Keeps at most a few idle buffers, and only those of about its size. Not
// shared between threads.
class BufferPool {
public:
    BufferPool(qsizetype bytes, int maxSpares);

    // An empty buffer with room for the pool's size: an idle one when there is one.
    QByteArray take();
    // Takes back a buffer whose bytes are no longer needed; it is kept when it has room for the
    // pool's size and not much more, and fewer than the most are kept, else it goes.
    void give(QByteArray buffer);
    int spares() const { return int(m_spares.size()); }
    qsizetype bytes() const { return m_bytes; }

private:
    const qsizetype m_bytes;
    const int m_maxSpares;
    std::vector<QByteArray> m_spares;
};
