#include "platform/devtools/DevToolsRelay.h"

#include "platform/Log.h"
#include "platform/devtools/BufferPool.h"
#include "platform/devtools/DevToolsMessage.h"
#include "platform/devtools/PendingUpgrades.h"
#include "platform/devtools/WebSocketConnection.h"
#include "platform/linux/LoopbackListener.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace WebSocketFrames;

// Each turn of the loop reads the pipe in pieces of this size, and at most a few of them, and
// writes at most a few of them, so that a flood of output cannot hold the relay's thread.
constexpr qsizetype chunkBytes = 1024 * 1024;
constexpr qsizetype minReadBytes = 64 * 1024;
constexpr int readChunksPerTurn = 16;
constexpr qsizetype writeBytesPerTurn = 16 * chunkBytes;
// A message at least this large keeps the buffer it was read into; smaller ones are copied out.
constexpr qsizetype largeMessageBytes = 64 * 1024;
// A message for the client that is still coming after this much goes out as it comes; the end
// held back holds the session member (its id is at most 128 characters).
constexpr qsizetype streamFromBytes = chunkBytes;
constexpr qsizetype holdBackBytes = 256;
// The buffers of pieces that went out are read into again: as many as a client that is behind
// holds, and the few going out besides. They are let go once the client has taken everything and
// nothing more has gone out for a while.
constexpr qsizetype pieceBufferBytes = holdBackBytes + chunkBytes;
constexpr int maxSparePieces = int(DevToolsRelay::maxUntakenBytes / chunkBytes) + 4;
constexpr int keepSparePiecesMs = 2000;

// Every message on the pipe ends with a NUL.
constexpr char endMark[] = {'\0'};

} // namespace

DevToolsRelay::DevToolsRelay(int pipe, QByteArray path, int stallMs)
    : m_pipe(pipe), m_path(std::move(path)), m_stallMs(stallMs),
      m_pieces(std::make_shared<BufferPool>(pieceBufferBytes, maxSparePieces)) {}

DevToolsRelay::~DevToolsRelay() {
    // Closing our end of the pipe is what makes the browser quit.
    if (m_readable)
        m_readable->setEnabled(false);
    if (m_writable)
        m_writable->setEnabled(false);
    if (m_pipe >= 0)
        ::close(m_pipe);
}

void DevToolsRelay::widenBrowsersEnd(int browserEnd) {
    // The system caps what is asked (net.core.wmem_max); a failure leaves the pipe as it was.
    const int bytes = int(4 * chunkBytes);
    ::setsockopt(browserEnd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void DevToolsRelay::start() {
    m_readable = new QSocketNotifier(m_pipe, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, [this] { readFromBrowser(); });
    m_writable = new QSocketNotifier(m_pipe, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, [this] { writeToBrowser(); });
    m_stall = new QTimer(this);
    m_stall->setSingleShot(true);
    connect(m_stall, &QTimer::timeout, this,
            [this] { dropClient(policyViolation, QStringLiteral("the client does not read")); });
    m_sparePieces = new QTimer(this);
    m_sparePieces->setSingleShot(true);
    connect(m_sparePieces, &QTimer::timeout, this, [this] {
        if (m_streaming || (m_client && m_client->queuedBytes() > 0))
            m_sparePieces->start(keepSparePiecesMs);
        else
            letSparePiecesGo();
    });

    m_pending = new PendingUpgrades(m_path, PendingUpgrades::defaultCapacity,
                                    PendingUpgrades::defaultWaitMs, this);
    m_pending->onUpgraded = [this](int socket, QByteArray early) {
        upgraded(socket, std::move(early));
    };
    m_listener = new LoopbackListener(this);
    m_listener->onConnection = [this](int socket) {
        if (m_pending)
            m_pending->add(socket);
        else
            ::close(socket);
    };
    if (!m_listener->listen()) {
        end(QStringLiteral("no loopback port for the browser's DevTools"));
        return;
    }
    if (const std::optional<QString> why = m_listener->whyUsersUnknown()) {
        end(*why);
        return;
    }
    m_versionRequest = ask("Browser.getVersion");
}

void DevToolsRelay::end(const QString& reason) {
    if (m_ended)
        return;
    m_ended = true;
    if (m_readable)
        m_readable->setEnabled(false);
    if (m_writable)
        m_writable->setEnabled(false);
    if (m_stall)
        m_stall->stop();
    if (m_listener)
        m_listener->close();
    // Not deleted here: this may run inside one of its calls.
    if (m_pending) {
        m_pending->onUpgraded = nullptr;
        m_pending->deleteLater();
        m_pending = nullptr;
    }
    if (m_client)
        dropClient(goingAway, QStringLiteral("the browser has gone"));
    emit ended(reason);
}

// ---- the browser's side --------------------------------------------------------------------

// The relay's own requests count down from -1: a client's message with an id below zero is
// refused, so no answer of the browser is ever taken for the other's.
qint64 DevToolsRelay::ask(const QByteArray& method, const QByteArray& params) {
    const qint64 id = --m_lastId;
    GatheredWrite message;
    message.append(message.hold("{\"id\":" + QByteArray::number(id) + ",\"method\":\"" + method +
                                "\",\"params\":" + params + '}'));
    toBrowser(std::move(message));
    return id;
}

void DevToolsRelay::toBrowser(GatheredWrite message, bool fromClient) {
    if (m_ended)
        return;
    // The browser takes one message after another, each ended by a NUL.
    message.append(QByteArrayView(endMark, 1));
    m_out.push_back(Outgoing{std::move(message), fromClient});
    writeToBrowser();
}

void DevToolsRelay::writeToBrowser() {
    for (qsizetype budget = writeBytesPerTurn; !m_ended && !m_out.empty();) {
        GatheredWrite& front = m_out.front().bytes;
        const qsizetype before = front.written();
        const GatheredWrite::Progress progress = front.writeTo(m_pipe, budget);
        budget -= front.written() - before;
        if (progress == GatheredWrite::Progress::failed) {
            end(QStringLiteral("the browser closed its DevTools pipe"));
            return;
        }
        if (progress == GatheredWrite::Progress::waiting) {
            // The rest waits until the browser reads on, or for the next turn.
            m_writable->setEnabled(true);
            return;
        }
        const bool fromClient = m_out.front().fromClient;
        m_out.pop_front();
        // The client's message has gone: its next one may be read.
        if (fromClient && m_client)
            m_client->readNext();
    }
    if (m_writable)
        m_writable->setEnabled(false);
}

void DevToolsRelay::readFromBrowser() {
    for (int chunk = 0; chunk < readChunksPerTurn && !m_ended; ++chunk) {
        // A client that is behind gets no more for now: the browser waits.
        if (clientIsBehind()) {
            pauseReading();
            return;
        }
        // A message going out as it comes is read into the room its buffer has, which goes out
        // whole: its bytes are never copied, as a growing buffer's would be.
        if (m_streaming && m_in.capacity() - m_in.size() < minReadBytes)
            streamOn();
        const qsizetype room =
            m_streaming ? std::max(m_in.capacity() - m_in.size(), minReadBytes) : chunkBytes;
        const qsizetype before = m_in.size();
        m_in.resize(before + room);
        const ssize_t received = ::recv(m_pipe, m_in.data() + before, size_t(room), MSG_DONTWAIT);
        m_in.resize(before + std::max<ssize_t>(received, 0));
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // What has come of a long message goes on before the relay waits.
            streamOn();
            return;
        }
        if (received <= 0) {
            end(QStringLiteral("the browser closed its DevTools pipe"));
            return;
        }
        if (!takeMessages(before))
            return;
        // Pieces of a megabyte or so: fewer frames for the client to read.
        if (m_in.size() >= streamFromBytes)
            streamOn();
        if (m_in.size() > maxFromBrowserBytes) {
            Log::line(
                QStringLiteral("⚠️ A DevTools message of the browser is too large (over %1 "
                               "bytes); dropped")
                    .arg(maxFromBrowserBytes));
            m_skipping = true;
            dropClient(messageTooBig, QStringLiteral("a message of the browser is too large"));
        }
        // Without a client, a long message is for nobody: the relay's own answers are short.
        if (!m_client && m_in.size() >= streamFromBytes)
            m_skipping = true;
        // The rest of a message too large to take, or of one whose client has gone, is not kept.
        if (m_skipping)
            m_in.clear();
        if (m_in.isEmpty() && m_in.capacity() > 4 * chunkBytes)
            m_in = QByteArray();
    }
    streamOn();
}

// Hands on each message that has come whole, looking for their ends from `searchFrom`; false when
// the relay has ended.
bool DevToolsRelay::takeMessages(qsizetype searchFrom) {
    qsizetype start = 0;
    for (qsizetype mark = m_in.indexOf('\0', searchFrom); mark >= 0;
         mark = m_in.indexOf('\0', start)) {
        if (m_skipping) {
            m_skipping = false;
            start = mark + 1;
            continue;
        }
        QByteArray message;
        if (start == 0 && mark >= largeMessageBytes) {
            // A large message is handed on in the buffer it was read into; the little read past
            // it is copied out, into a buffer that reading on fills without fresh pages.
            QByteArray rest = m_pieces->take();
            rest.append(QByteArrayView(m_in).sliced(mark + 1));
            m_in.truncate(mark);
            message = std::move(m_in);
            m_in = std::move(rest);
        } else {
            message = m_in.sliced(start, mark - start);
            start = mark + 1;
        }
        // A message that went out as it came is at the front: this is its end.
        if (std::exchange(m_streaming, false))
            endStream(std::move(message));
        else
            fromBrowser(std::move(message));
        if (m_ended)
            return false;
    }
    // What is left moves to the front of the buffer, so that the buffer keeps growing in place (a
    // buffer with room at its front would be copied whole as it grows).
    if (start > 0) {
        std::memmove(m_in.data(), m_in.constData() + start, size_t(m_in.size() - start));
        m_in.truncate(m_in.size() - start);
    }
    return true;
}

void DevToolsRelay::fromBrowser(QByteArray message) {
    const std::optional<DevToolsMessage::Session> session = DevToolsMessage::sessionOf(message);
    if (!session || session->invalid)
        return;
    if (session->id.isEmpty()) {
        fromBrowsersOwnSession(message);
        return;
    }
    if (!m_client || m_session.isEmpty() || m_closedSessions.contains(session->id))
        return;
    if (session->id == m_session)
        DevToolsMessage::removeSession(message, *session);
    m_client->send(std::move(message));
}

// Whether the message at the front of what has come can go out as it comes: only when it can be
// for nobody but the client, since a message that turns out to be another's cannot be called
// back. So the client's session is open, and no earlier client's session is still closing.
bool DevToolsRelay::canStream() const {
    return !m_skipping && !m_ended && m_client && m_client->isOpen() && m_in.startsWith('{') &&
           !m_session.isEmpty() && m_attachRequest == 0 && m_closedSessions.isEmpty() &&
           m_staleAttaches.isEmpty();
}

// A long message goes out to the client as it comes, in pieces, rather than being gathered whole
// first: passing it then costs one pass of its bytes, each piece going out from the buffer it was
// read into, and the memory of a few pieces. The end is held back: it holds the session member,
// which goes or stays by whose the message turns out to be, and which the browser writes last.
void DevToolsRelay::streamOn() {
    if (!m_streaming && (m_in.size() < streamFromBytes || !canStream()))
        return;
    if (!m_client || clientIsBehind())
        return;
    const qsizetype piece = m_in.size() - holdBackBytes;
    if (piece <= 0)
        return;
    if (!m_streaming) {
        m_streaming = true;
        m_streamed = DevToolsMessage::Scanner();
    }
    // The next read goes on after what is held back, in a buffer whose bytes went out before.
    QByteArray held = m_pieces->take();
    held.append(QByteArrayView(m_in).last(holdBackBytes));
    GatheredWrite out;
    const QByteArrayView bytes = out.hold(std::move(m_in), m_pieces).first(piece);
    m_in = std::move(held);
    // A session named before the end cannot be taken out of what has gone: such a message (the
    // browser writes none) is not passed, nor is one that is no clean object.
    m_streamed.feed(bytes);
    if (m_streamed.isBroken() || m_streamed.hasSession()) {
        dropClient(internalError, QStringLiteral("a message of the browser could not be passed"));
        return;
    }
    out.append(bytes);
    m_client->sendPiece(std::move(out), false);
    m_sparePieces->start(keepSparePiecesMs);
}

// A new pool: the buffers still going out are let go as they have gone, not kept.
void DevToolsRelay::letSparePiecesGo() {
    m_sparePieces->stop();
    m_pieces = std::make_shared<BufferPool>(pieceBufferBytes, maxSparePieces);
}

// The end of a message that went out as it came.
void DevToolsRelay::endStream(QByteArray rest) {
    if (!m_client)
        return;
    m_streamed.feed(rest);
    const std::optional<DevToolsMessage::Scan> scan = m_streamed.finish();
    const std::optional<DevToolsMessage::Session> session =
        scan ? DevToolsMessage::sessionOf(*scan, rest, m_streamed.size() - rest.size())
             : std::nullopt;
    if (!session || session->invalid || session->id.isEmpty() ||
        m_closedSessions.contains(session->id)) {
        dropClient(internalError, QStringLiteral("a message of the browser could not be passed"));
        return;
    }
    if (session->id == m_session)
        DevToolsMessage::removeSession(rest, *session);
    GatheredWrite out;
    out.append(out.hold(std::move(rest), m_pieces));
    m_client->sendPiece(std::move(out), true);
}

bool DevToolsRelay::clientIsBehind() const {
    return m_client && m_client->queuedBytes() > maxUntakenBytes;
}

// The browser waits while the client is behind; the client has a while to take some.
void DevToolsRelay::pauseReading() {
    if (m_paused)
        return;
    m_paused = true;
    m_readable->setEnabled(false);
    m_stall->start(m_stallMs);
}

void DevToolsRelay::resumeReading() {
    if (!m_paused)
        return;
    m_paused = false;
    m_stall->stop();
    if (m_ended)
        return;
    m_readable->setEnabled(true);
    // What was read and held while the client was behind goes on.
    streamOn();
}

// The client has taken some of what it was given.
void DevToolsRelay::clientTook() {
    if (m_paused) {
        if (!clientIsBehind())
            resumeReading();
        else
            m_stall->start(m_stallMs);
        return;
    }
    streamOn();
}

// Answers to the relay's own requests: the browser's version, and the opening and closing of the
// clients' sessions. Nothing else of this session reaches a client.
void DevToolsRelay::fromBrowsersOwnSession(QByteArrayView message) {
    const QJsonObject object = QJsonDocument::fromJson(message.toByteArray()).object();
    const qint64 id = object.value(QLatin1String("id")).toInteger(0);
    if (id == 0)
        return;
    const bool answered = object.contains(QLatin1String("result"));
    if (id == m_versionRequest) {
        m_versionRequest = 0;
        if (!answered) {
            end(QStringLiteral("the browser refused its DevTools"));
            return;
        }
        m_answered = true;
        Log::line(QStringLiteral("🌐 The browser's DevTools answer on a loopback relay"));
        emit ready(m_listener->port());
        return;
    }
    const QByteArray session = object.value(QLatin1String("result"))
                                   .toObject()
                                   .value(QLatin1String("sessionId"))
                                   .toString()
                                   .toUtf8();
    if (m_staleAttaches.remove(id)) {
        if (DevToolsMessage::isPlainId(session))
            detach(session);
        return;
    }
    if (id == m_attachRequest) {
        m_attachRequest = 0;
        if (!DevToolsMessage::isPlainId(session)) {
            dropClient(internalError, QStringLiteral("the browser opened no session"));
            return;
        }
        m_session = session;
        if (m_holding) {
            m_holding = false;
            forward(std::move(m_held));
            m_held = QByteArray();
        }
        return;
    }
    if (m_detaches.contains(id))
        m_closedSessions.remove(m_detaches.take(id));
}

// ---- the client's side ---------------------------------------------------------------------

void DevToolsRelay::upgraded(int socket, QByteArray early) {

    auto* connection = new WebSocketConnection(socket, std::move(early), maxToBrowserBytes, this);
    connection->onFinished = [connection] { connection->deleteLater(); };
    if (m_client || m_ended) {
        connection->close(policyViolation,
                          QStringLiteral("The browser's DevTools are in use by another client"));
        retire(connection);
        return;
    }
    m_client = connection;
    connection->onMessage = [this](QByteArray message) { fromClient(std::move(message)); };
    // As it takes what it was given, more may follow.
    connection->onTaken = [this] { clientTook(); };
    connection->onEnded = [this, connection](quint16) {
        if (m_client != connection)
            return;
        clientLeft();
        retire(connection);
    };
    m_attachRequest = ask("Target.attachToBrowserTarget");
    connection->readNext();
}

void DevToolsRelay::fromClient(QByteArray message) {
    // Nothing more is read from the client until this message has gone to the browser.
    if (m_session.isEmpty()) {
        m_held = std::move(message);
        m_holding = true;
        return;
    }
    forward(std::move(message));
}

void DevToolsRelay::forward(QByteArray message) {
    const std::optional<DevToolsMessage::Addressing> addressing =
        DevToolsMessage::addressing(message);
    if (!addressing) {
        dropClient(invalidPayload, QStringLiteral("not a DevTools message"));
        return;
    }
    GatheredWrite out;
    const QByteArrayView body = out.hold(std::move(message));
    if (addressing->named) {
        out.append(body);
    } else {
        out.append(body.first(addressing->at));
        out.append(
            out.hold(DevToolsMessage::sessionMember(m_session) + (addressing->comma ? "," : "")));
        out.append(body.sliced(addressing->at));
    }
    toBrowser(std::move(out), true);
}

void DevToolsRelay::clientLeft() {
    m_client = nullptr;
    // The rest of a message that was going out to it is for nobody.
    if (std::exchange(m_streaming, false)) {
        m_skipping = true;
        m_in.clear();
    }
    m_held = QByteArray();
    m_holding = false;
    letSparePiecesGo();
    if (m_attachRequest != 0) {
        m_staleAttaches.insert(m_attachRequest);
        m_attachRequest = 0;
    }
    if (!m_session.isEmpty()) {
        detach(m_session);
        m_session.clear();
    }
    // Nobody is behind any more.
    resumeReading();
}

void DevToolsRelay::dropClient(quint16 closeCode, const QString& reason) {
    if (!m_client)
        return;
    WebSocketConnection* client = m_client;
    Log::line(QStringLiteral("⚠️ DevTools client dropped: ") + reason);
    clientLeft();
    client->close(closeCode, reason);
    retire(client);
}

// A connection that is closing stays until its client has closed too, a few at a time.
void DevToolsRelay::retire(WebSocketConnection* connection) {
    connection->onMessage = nullptr;
    connection->onEnded = nullptr;
    connection->onTaken = nullptr;
    m_closing.erase(std::remove(m_closing.begin(), m_closing.end(), nullptr), m_closing.end());
    m_closing.emplace_back(connection);
    while (m_closing.size() > size_t(maxClosing)) {
        if (WebSocketConnection* oldest = m_closing.front())
            delete oldest;
        m_closing.pop_front();
    }
}

void DevToolsRelay::detach(const QByteArray& session) {
    m_closedSessions.insert(session);
    m_detaches.insert(ask("Target.detachFromTarget", "{\"sessionId\":\"" + session + "\"}"),
                      session);
}
