#include "platform/devtools/PendingUpgrades.h"

#include "platform/devtools/WebSocketUpgrade.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

PendingUpgrades::PendingUpgrades(QByteArray path, int capacity, int waitMs, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_capacity(std::max(capacity, 1)),
      m_waitMs(waitMs) {}

PendingUpgrades::~PendingUpgrades() {
    while (!m_waiting.empty())
        drop(m_waiting.front().socket, true);
}

void PendingUpgrades::add(int socket) {
    while (int(m_waiting.size()) >= m_capacity)
        drop(m_waiting.front().socket, true);
    Waiting waiting;
    waiting.socket = socket;
    waiting.readable = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(waiting.readable, &QSocketNotifier::activated, this, [this, socket] { read(socket); });
    waiting.deadline = new QTimer(this);
    waiting.deadline->setSingleShot(true);
    connect(waiting.deadline, &QTimer::timeout, this, [this, socket] { drop(socket, true); });
    waiting.deadline->start(m_waitMs);
    m_waiting.push_back(std::move(waiting));
}

void PendingUpgrades::read(int socket) {
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [socket](const Waiting& w) { return w.socket == socket; });
    if (found == m_waiting.end())
        return;
    QByteArray& received = found->received;
    // At most one byte past the largest head: enough to see that a request is too large.
    const qsizetype room = WebSocketUpgrade::maxHeadBytes + 1 - received.size();
    const qsizetype before = received.size();
    received.resize(before + room);
    const ssize_t got = ::recv(socket, received.data() + before, size_t(room), MSG_DONTWAIT);
    received.resize(before + std::max<ssize_t>(got, 0));
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (got <= 0) {
        drop(socket, true);
        return;
    }
    const WebSocketUpgrade::Reading reading = WebSocketUpgrade::read(received, m_path);
    switch (reading.verdict) {
    case WebSocketUpgrade::Reading::Verdict::incomplete:
        return;
    case WebSocketUpgrade::Reading::Verdict::unanswered:
        drop(socket, true);
        return;
    case WebSocketUpgrade::Reading::Verdict::refused:
        // A few bytes into an empty send buffer: they go at once, or not at all.
        ::send(socket, reading.answer.constData(), size_t(reading.answer.size()),
               MSG_DONTWAIT | MSG_NOSIGNAL);
        drop(socket, true);
        return;
    case WebSocketUpgrade::Reading::Verdict::accepted:
        break;
    }
    const QByteArray early = received.sliced(reading.headSize);
    const ssize_t sent = ::send(socket, reading.answer.constData(), size_t(reading.answer.size()),
                                MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent != reading.answer.size() || !onUpgraded) {
        drop(socket, true);
        return;
    }
    drop(socket, false);
    onUpgraded(socket, early);
}

void PendingUpgrades::drop(int socket, bool closeSocket) {
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [socket](const Waiting& w) { return w.socket == socket; });
    if (found == m_waiting.end())
        return;
    // Disabled at once, so that nothing is noticed on a descriptor that is closed or handed on.
    found->readable->setEnabled(false);
    found->readable->deleteLater();
    found->deadline->stop();
    found->deadline->deleteLater();
    if (closeSocket)
        ::close(socket);
    m_waiting.erase(found);
}
