#include "platform/devtools/WebSocketConnection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

using namespace WebSocketFrames;

namespace {

// Each turn of the loop reads at most a few pieces of this size, so that a fast client cannot
// hold the thread.
constexpr qsizetype readPieceBytes = 256 * 1024;
constexpr int readPiecesPerTurn = 16;
// And writes at most this much.
constexpr qsizetype writeBytesPerTurn = 4 * 1024 * 1024;

} // namespace

WebSocketConnection::WebSocketConnection(int socket, QByteArray early, qsizetype maxMessageBytes,
                                         QObject* parent)
    : QObject(parent), m_socket(socket), m_staged(std::move(early)), m_reader(maxMessageBytes) {
    m_readNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readable(); });
    m_writeNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(false); });
    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, [this] { finish(); });
}

WebSocketConnection::~WebSocketConnection() {
    if (!m_finished) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        ::close(m_socket);
    }
}

void WebSocketConnection::send(QByteArray message) {
    if (!m_open)
        return;
    Frame frame;
    frame.opcode = text;
    frame.bytes.append(frame.bytes.hold(header(text, quint64(message.size()))));
    frame.bytes.append(frame.bytes.hold(std::move(message)));
    if (m_inPieces) {
        m_queued += frame.bytes.size();
        m_afterPieces.push_back(std::move(frame));
        return;
    }
    queue(std::move(frame), true);
}

void WebSocketConnection::sendPiece(GatheredWrite piece, bool last) {
    if (!m_open)
        return;
    Frame frame;
    frame.opcode = m_inPieces ? continuation : text;
    frame.bytes.append(frame.bytes.hold(header(Opcode(frame.opcode), quint64(piece.size()), last)));
    frame.bytes.append(std::move(piece));
    m_inPieces = !last;
    queue(std::move(frame), true);
    // The messages that waited for the last piece follow it.
    if (last) {
        while (!m_afterPieces.empty()) {
            m_queued -= m_afterPieces.front().bytes.size();
            queue(std::move(m_afterPieces.front()), true);
            m_afterPieces.pop_front();
        }
    }
}

void WebSocketConnection::readNext() {
    if (!m_open || m_reading)
        return;
    m_reading = true;
    m_readNotifier->setEnabled(true);
    // What was read past the last message is taken apart in a turn of its own, not inside the
    // owner's call.
    if (!m_staged.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { process(); }, Qt::QueuedConnection);
}

void WebSocketConnection::close(quint16 code, const QString& reason) {
    end(code, reason, true);
}

// ---- reading -------------------------------------------------------------------------------

void WebSocketConnection::readable() {
    for (int piece = 0; piece < readPiecesPerTurn && !m_finished; ++piece) {
        // One message at a time: the next is not read until it is asked for.
        if (m_open && !m_reading) {
            m_readNotifier->setEnabled(false);
            return;
        }
        const qsizetype before = m_staged.size();
        m_staged.resize(before + readPieceBytes);
        const ssize_t got =
            ::recv(m_socket, m_staged.data() + before, size_t(readPieceBytes), MSG_DONTWAIT);
        m_staged.resize(before + std::max<ssize_t>(got, 0));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            // The client has gone: without a close frame, or after the close.
            if (m_open)
                end(abnormalClosure, QString(), false);
            else
                finish();
            return;
        }
        // A connection that is closing drops whatever still comes.
        if (!m_open)
            m_staged.clear();
        else
            process();
    }
}

void WebSocketConnection::process() {
    qsizetype at = 0;
    while (m_open && m_reading && at < m_staged.size()) {
        WebSocketReader::Event event;
        at += m_reader.read(QByteArrayView(m_staged).sliced(at), event);
        switch (event.kind) {
        case WebSocketReader::Event::Kind::none:
            break;
        case WebSocketReader::Event::Kind::ping: {
            // Only the latest ping is answered: a pong that has not started going out is
            // replaced.
            if (!m_frames.empty() && m_frames.back().opcode == pong &&
                !m_frames.back().bytes.isStarted()) {
                m_queued -= m_frames.back().bytes.size();
                m_frames.pop_back();
            }
            Frame frame;
            frame.opcode = pong;
            frame.bytes.append(frame.bytes.hold(controlFrame(pong, event.payload)));
            queue(std::move(frame), false);
            continue;
        }
        case WebSocketReader::Event::Kind::pong:
            continue;
        case WebSocketReader::Event::Kind::close:
            // The client's code is answered when it gave one; a close without one gets a normal
            // closure.
            end(event.code, QString(), false);
            return;
        case WebSocketReader::Event::Kind::failed:
            end(event.code, QString(), false);
            return;
        case WebSocketReader::Event::Kind::message:
            m_reading = false;
            if (onMessage)
                onMessage(std::move(event.payload));
            continue;
        }
        break;
    }
    if (!m_open)
        return;
    m_staged.remove(0, std::min(at, m_staged.size()));
    if (m_staged.isEmpty() && m_staged.capacity() > 4 * readPieceBytes)
        m_staged.squeeze();
}

// ---- writing -------------------------------------------------------------------------------

void WebSocketConnection::queue(Frame frame, bool withinOwnersCall) {
    m_queued += frame.bytes.size();
    m_frames.push_back(std::move(frame));
    flush(withinOwnersCall);
}

// Writes what the socket takes. Within a call of the owner's, the owner is not called back: what
// it learns (some was taken, the client has gone) it learns in a turn of its own.
void WebSocketConnection::flush(bool withinOwnersCall) {
    if (m_flushing || m_finished)
        return;
    m_flushing = true;
    bool taken = false;
    bool failed = false;
    for (qsizetype budget = writeBytesPerTurn; !m_frames.empty() && budget > 0;) {
        GatheredWrite& front = m_frames.front().bytes;
        const qsizetype before = front.written();
        const GatheredWrite::Progress progress = front.writeTo(m_socket, budget);
        const qsizetype written = front.written() - before;
        budget -= written;
        m_queued -= written;
        taken = taken || written > 0;
        if (progress == GatheredWrite::Progress::failed) {
            failed = true;
            break;
        }
        if (progress == GatheredWrite::Progress::waiting)
            break;
        m_frames.pop_front();
    }
    m_flushing = false;
    if (failed) {
        m_frames.clear();
        m_afterPieces.clear();
        m_queued = 0;
        const auto gone = [this] {
            if (m_open)
                end(abnormalClosure, QString(), false);
            else
                finish();
        };
        if (withinOwnersCall)
            QMetaObject::invokeMethod(this, gone, Qt::QueuedConnection);
        else
            gone();
        return;
    }
    m_writeNotifier->setEnabled(!m_frames.empty());
    // The close frame went last: the client sees the end of the stream after it.
    if (m_frames.empty() && m_closeQueued) {
        m_closeQueued = false;
        ::shutdown(m_socket, SHUT_WR);
    }
    if (taken && m_open && onTaken && !withinOwnersCall)
        onTaken();
}

// ---- the end -------------------------------------------------------------------------------

void WebSocketConnection::end(quint16 code, const QString& reason, bool byOwner) {
    if (!m_open || m_finished)
        return;
    m_open = false;
    m_reading = false;
    m_inPieces = false;
    m_staged = QByteArray();
    // A frame that has started going out is finished first (it cannot be cut by another); those
    // that have not started are not sent.
    const bool started = !m_frames.empty() && m_frames.front().bytes.isStarted();
    m_frames.erase(m_frames.begin() + (started ? 1 : 0), m_frames.end());
    m_afterPieces.clear();
    m_queued = started ? m_frames.front().bytes.size() - m_frames.front().bytes.written() : 0;
    if (code != abnormalClosure) {
        // What the client still sends is read and dropped until it closes too, for a while.
        m_closeTimer->start(closeWaitMs);
        m_readNotifier->setEnabled(true);
        m_closeQueued = true;
        Frame frame;
        frame.opcode = WebSocketFrames::close;
        frame.bytes.append(frame.bytes.hold(
            controlFrame(WebSocketFrames::close, closePayload(code, reason.toUtf8()))));
        queue(std::move(frame), byOwner);
    } else {
        finish();
    }
    if (!byOwner && onEnded)
        onEnded(code);
}

void WebSocketConnection::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_open = false;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_closeTimer->stop();
    ::close(m_socket);
    m_socket = -1;
    m_frames.clear();
    m_afterPieces.clear();
    m_queued = 0;
    m_staged = QByteArray();
    if (onFinished)
        onFinished();
}
