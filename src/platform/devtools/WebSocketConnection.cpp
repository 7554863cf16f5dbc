#include "platform/devtools/WebSocketConnection.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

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

constexpr quint16 normalClosure = 1000;
constexpr quint16 protocolError = 1002;
constexpr quint16 tooMuchData = 1009;
// Not sent: the connection is gone without a close frame.
constexpr quint16 abnormalClosure = 1006;

} // namespace

WebSocketConnection::WebSocketConnection(int socket, QByteArray early, qsizetype maxMessageBytes,
                                         QObject* parent)
    : QObject(parent), m_socket(socket), m_maxMessageBytes(maxMessageBytes),
      m_staged(std::move(early)) {
    m_readNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readable(); });
    m_writeNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(); });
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
    if (!m_sending)
        sendPiece(std::move(message), true);
}

void WebSocketConnection::sendPiece(QByteArray piece, bool last) {
    if (!m_open)
        return;
    Frame frame;
    frame.opcode = m_inPieces ? continuation : text;
    frame.last = last;
    m_inPieces = !last;
    // A piece that is not the last goes out as a frame that says more follows.
    QByteArray head = header(Opcode(frame.opcode), quint64(piece.size()));
    if (!last)
        head[0] = char(head[0] & 0x7F);
    frame.bytes.append(frame.bytes.hold(std::move(head)));
    frame.bytes.append(frame.bytes.hold(std::move(piece)));
    m_sending = true;
    m_frames.push_back(std::move(frame));
    flush();
}

qsizetype WebSocketConnection::queuedBytes() const {
    qsizetype queued = 0;
    for (const Frame& frame : m_frames)
        queued += frame.bytes.size() - frame.bytes.written();
    return queued;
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
    while (m_open && m_reading) {
        if (!m_frame) {
            const std::optional<Header> header = readHeader(QByteArrayView(m_staged).sliced(at));
            if (!header)
                break;
            at += header->size;
            if (!takeHeader(*header))
                return;
            m_frame = header;
            m_frameRead = 0;
            if (header->length == 0) {
                frameDone();
                continue;
            }
        }
        const qsizetype available = m_staged.size() - at;
        if (available <= 0)
            break;
        const auto taken =
            qsizetype(std::min<quint64>(m_frame->length - m_frameRead, quint64(available)));
        QByteArray& into = m_frame->opcode >= WebSocketFrames::close ? m_control : m_message;
        const qsizetype from = into.size();
        into.append(m_staged.constData() + at, taken);
        unmask(into.data() + from, taken, m_frame->mask, m_frameRead);
        m_frameRead += quint64(taken);
        at += taken;
        if (m_frameRead == m_frame->length)
            frameDone();
    }
    if (!m_open)
        return;
    m_staged.remove(0, std::min(at, m_staged.size()));
    if (m_staged.isEmpty() && m_staged.capacity() > 4 * readPieceBytes)
        m_staged.squeeze();
}

// Whether a frame may come now; a frame that may not ends the connection.
bool WebSocketConnection::takeHeader(const Header& header) {
    // A client masks every frame; no extension is spoken.
    if (header.reserved || !header.masked) {
        end(protocolError, QStringLiteral("malformed frame"), false);
        return false;
    }
    if (header.opcode >= WebSocketFrames::close) {
        if ((header.opcode != WebSocketFrames::close && header.opcode != ping &&
             header.opcode != pong) ||
            !header.final || header.length > quint64(maxControlPayload)) {
            end(protocolError, QStringLiteral("malformed control frame"), false);
            return false;
        }
        m_control.clear();
        return true;
    }
    const bool starts = header.opcode == text || header.opcode == binary;
    if ((header.opcode == continuation && m_messageOpcode == 0) ||
        (starts && m_messageOpcode != 0) || (!starts && header.opcode != continuation)) {
        end(protocolError, QStringLiteral("unexpected frame"), false);
        return false;
    }
    if (header.length > quint64(m_maxMessageBytes - m_message.size())) {
        end(tooMuchData, QStringLiteral("message too large"), false);
        return false;
    }
    if (starts) {
        m_messageOpcode = header.opcode;
        m_message = QByteArray();
        // A message in one frame is read into a buffer of its size, so that it is never copied
        // while it grows.
        if (header.final)
            m_message.reserve(qsizetype(header.length));
    }
    return true;
}

void WebSocketConnection::frameDone() {
    const Header frame = *m_frame;
    m_frame.reset();
    switch (frame.opcode) {
    case ping:
        queue(controlFrame(pong, m_control), pong);
        return;
    case pong:
        return;
    case WebSocketFrames::close: {
        const quint16 code =
            m_control.size() >= 2 ? qFromBigEndian<quint16>(m_control.constData()) : normalClosure;
        end(code, QString(), false);
        return;
    }
    default:
        break;
    }
    if (!frame.final)
        return;
    QByteArray message = std::move(m_message);
    m_message = QByteArray();
    m_messageOpcode = 0;
    m_reading = false;
    if (onMessage)
        onMessage(std::move(message));
}

// ---- writing -------------------------------------------------------------------------------

void WebSocketConnection::queue(QByteArray frame, quint8 opcode) {
    // Only the latest ping is answered: pongs that have not started going out are replaced.
    if (opcode == pong && !m_frames.empty() && m_frames.back().opcode == pong &&
        !m_frames.back().bytes.isStarted())
        m_frames.pop_back();
    Frame queued;
    queued.opcode = opcode;
    queued.bytes.append(queued.bytes.hold(std::move(frame)));
    m_frames.push_back(std::move(queued));
    flush();
}

void WebSocketConnection::flush() {
    if (m_flushing || m_finished)
        return;
    m_flushing = true;
    bool sentMessage = false;
    bool failed = false;
    while (!m_frames.empty()) {
        const GatheredWrite::Progress progress =
            m_frames.front().bytes.writeTo(m_socket, writeBytesPerTurn);
        if (progress == GatheredWrite::Progress::failed) {
            failed = true;
            break;
        }
        if (progress == GatheredWrite::Progress::waiting)
            break;
        if (m_frames.front().opcode < WebSocketFrames::close) {
            sentMessage = true;
            if (m_frames.front().last)
                m_sending = false;
        }
        m_frames.pop_front();
    }
    m_flushing = false;
    if (failed) {
        m_frames.clear();
        if (m_open)
            end(abnormalClosure, QString(), false);
        else
            finish();
        return;
    }
    m_writeNotifier->setEnabled(!m_frames.empty());
    // The close frame went last: the client sees the end of the stream after it.
    if (m_frames.empty() && m_closeQueued) {
        m_closeQueued = false;
        ::shutdown(m_socket, SHUT_WR);
    }
    if (sentMessage && m_frames.empty() && m_open && onSent)
        onSent();
}

// ---- the end -------------------------------------------------------------------------------

void WebSocketConnection::end(quint16 code, const QString& reason, bool byOwner) {
    if (!m_open || m_finished)
        return;
    m_open = false;
    m_reading = false;
    m_sending = false;
    m_inPieces = false;
    m_frame.reset();
    m_message = QByteArray();
    m_control = QByteArray();
    m_staged = QByteArray();
    // A frame that has started going out is finished first (it cannot be cut by another); those
    // that have not started are not sent.
    const bool started = !m_frames.empty() && m_frames.front().bytes.isStarted();
    m_frames.erase(m_frames.begin() + (started ? 1 : 0), m_frames.end());
    if (code != abnormalClosure) {
        // What the client still sends is read and dropped until it closes too, for a while.
        m_closeTimer->start(closeWaitMs);
        m_readNotifier->setEnabled(true);
        m_closeQueued = true;
        queue(controlFrame(WebSocketFrames::close, closePayload(code, reason.toUtf8())),
              WebSocketFrames::close);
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
    m_staged = QByteArray();
    if (onFinished)
        onFinished();
}
