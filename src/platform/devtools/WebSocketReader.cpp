#include "platform/devtools/WebSocketReader.h"

#include <QtEndian>

#include <algorithm>

using namespace WebSocketFrames;

namespace {

// The size of the UTF-8 sequence that `lead` begins; 0 for a byte that begins none (a
// continuation, or one no sequence begins with).
int sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Where the last character of `text` that may still be cut off begins: a sequence whose lead is
// among the last three bytes and whose end has not come. The size of `text` when none is.
qsizetype cutOffAt(QByteArrayView text) {
    for (qsizetype back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        return sequenceLength(byte) > back ? text.size() - back : text.size();
    }
    return text.size();
}

} // namespace

WebSocketReader::WebSocketReader(qsizetype maxMessageBytes) : m_maxMessageBytes(maxMessageBytes) {}

qsizetype WebSocketReader::read(QByteArrayView bytes, Event& event) {
    event = Event{};
    qsizetype at = 0;
    while (!m_done) {
        if (!m_frame) {
            const std::optional<Header> header = readHeader(bytes.sliced(at));
            if (!header)
                break;
            at += header->size;
            if (const std::optional<quint16> code = refusal(*header)) {
                fail(event, *code);
                return at;
            }
            begin(*header);
            if (header->length == 0) {
                if (frameDone(event))
                    return at;
                continue;
            }
        }
        const qsizetype available = bytes.size() - at;
        if (available <= 0)
            break;
        const auto taken =
            qsizetype(std::min<quint64>(m_frame->length - m_frameRead, quint64(available)));
        const bool control = m_frame->opcode >= WebSocketFrames::close;
        QByteArray& into = control ? m_control : m_message;
        const qsizetype from = into.size();
        into.append(bytes.data() + at, taken);
        unmask(into.data() + from, taken, m_frame->mask, m_frameRead);
        m_frameRead += quint64(taken);
        at += taken;
        // Text that is not UTF-8 is refused as it comes, not once the message is whole.
        if (!control && !checkText(false)) {
            fail(event, invalidPayload);
            return at;
        }
        if (m_frameRead == m_frame->length && frameDone(event))
            return at;
    }
    return at;
}

// The code to close with when a frame may not come now; none when it may.
std::optional<quint16> WebSocketReader::refusal(const Header& header) const {
    // A client masks every frame; no extension is spoken; a length has its highest bit clear.
    if (header.reserved || !header.masked || header.length >> 63 != 0)
        return protocolError;
    if (header.opcode >= WebSocketFrames::close) {
        if ((header.opcode != WebSocketFrames::close && header.opcode != ping &&
             header.opcode != pong) ||
            !header.final || header.length > quint64(maxControlPayload))
            return protocolError;
        return std::nullopt;
    }
    const bool starts = header.opcode == text || header.opcode == binary;
    if ((header.opcode == continuation && m_messageOpcode == 0) ||
        (starts && m_messageOpcode != 0) || (!starts && header.opcode != continuation))
        return protocolError;
    // The browser's pipe takes text only.
    if (header.opcode == binary)
        return unsupportedData;
    if (header.length > quint64(m_maxMessageBytes - m_message.size()))
        return messageTooBig;
    return std::nullopt;
}

void WebSocketReader::begin(const Header& header) {
    m_frame = header;
    m_frameRead = 0;
    if (header.opcode >= WebSocketFrames::close) {
        m_control.clear();
        return;
    }
    if (header.opcode == text) {
        m_messageOpcode = header.opcode;
        m_message = QByteArray();
        m_checked = 0;
        // A message in one frame is read into a buffer of its size, so that it is never copied
        // while it grows.
        if (header.final)
            m_message.reserve(qsizetype(header.length));
    }
}

// Checks the text that has come since the last check, up to a character that may still be cut
// off; when `whole`, up to the end, which must not cut one.
bool WebSocketReader::checkText(bool whole) {
    const QByteArrayView unchecked = QByteArrayView(m_message).sliced(m_checked);
    const qsizetype end = whole ? unchecked.size() : cutOffAt(unchecked);
    if (!unchecked.first(end).isValidUtf8())
        return false;
    m_checked += end;
    return true;
}

// Whether a frame that has come whole completes something.
bool WebSocketReader::frameDone(Event& event) {
    const Header frame = *m_frame;
    m_frame.reset();
    switch (frame.opcode) {
    case ping:
        event.kind = Event::Kind::ping;
        event.payload = std::exchange(m_control, QByteArray());
        return true;
    case pong:
        event.kind = Event::Kind::pong;
        event.payload = std::exchange(m_control, QByteArray());
        return true;
    case WebSocketFrames::close: {
        m_done = true;
        if (m_control.isEmpty()) {
            event.kind = Event::Kind::close;
            event.code = noStatus;
            return true;
        }
        const quint16 code =
            m_control.size() >= 2 ? qFromBigEndian<quint16>(m_control.constData()) : 0;
        if (m_control.size() < 2 || !isValidCloseCode(code))
            return fail(event, protocolError);
        if (!QByteArrayView(m_control).sliced(2).isValidUtf8())
            return fail(event, invalidPayload);
        event.kind = Event::Kind::close;
        event.code = code;
        return true;
    }
    default:
        break;
    }
    if (!frame.final)
        return false;
    if (!checkText(true))
        return fail(event, invalidPayload);
    event.kind = Event::Kind::message;
    event.payload = std::exchange(m_message, QByteArray());
    m_messageOpcode = 0;
    m_checked = 0;
    return true;
}

bool WebSocketReader::fail(Event& event, quint16 code) {
    m_done = true;
    m_frame.reset();
    m_message = QByteArray();
    m_control = QByteArray();
    event.kind = Event::Kind::failed;
    event.payload = QByteArray();
    event.code = code;
    return true;
}
