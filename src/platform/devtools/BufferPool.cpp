#include "platform/devtools/BufferPool.h"

#include <utility>

BufferPool::BufferPool(qsizetype bytes, int maxSpares) : m_bytes(bytes), m_maxSpares(maxSpares) {}

QByteArray BufferPool::take() {
    QByteArray buffer;
    if (!m_spares.empty()) {
        buffer = std::move(m_spares.back());
        m_spares.pop_back();
    }
    // A buffer still shared with another holder gets room of its own here, as any write would.
    buffer.truncate(0);
    if (buffer.capacity() < m_bytes)
        buffer.reserve(m_bytes);
    return buffer;
}

void BufferPool::give(QByteArray buffer) {
    // A far larger one (a long message gathered whole) would keep its memory for nothing.
    if (int(m_spares.size()) >= m_maxSpares || buffer.capacity() < m_bytes ||
        buffer.capacity() > 2 * m_bytes)
        return;
    m_spares.push_back(std::move(buffer));
}
