#include "platform/devtools/DevToolsMessage.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace DevToolsMessage {

namespace {

constexpr QByteArrayView sessionKey = "sessionId";
constexpr QByteArrayView idKey = "id";
// The longest key that can still read as one of them: every letter of "sessionId" escaped.
constexpr qsizetype longestKnownKey = 6 * sessionKey.size();

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsPlainText(char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// The first byte from `from` on that ends a run of plain string text (a quote, a backslash or a
// control character), or `end`. The text of a screenshot is most of a message: it is skipped
// sixteen bytes at a time where the processor can.
const char* plainTextEnd(const char* from, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    // A byte is a control character when the larger of it and 0x1F, unsigned, is 0x1F.
    const auto stops = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl));
    };
    // Four at a time while nothing stops the run, then one at a time to find where.
    for (; end - from >= 64; from += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(stops(from), stops(from + 16)),
                                         _mm_or_si128(stops(from + 32), stops(from + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
    for (; end - from >= 16; from += 16) {
        if (const int found = _mm_movemask_epi8(stops(from)); found != 0)
            return from + __builtin_ctz(unsigned(found));
    }
#endif
    while (from < end && !endsPlainText(*from))
        ++from;
    return from;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether a key (the text between its quotes, escapes checked) reads as `name`, an ASCII word, once
// its escapes are decoded as JSON decodes them.
bool keyReadsAs(QByteArrayView raw, QByteArrayView name) {
    if (!raw.contains('\\'))
        return raw == name;
    qsizetype matched = 0;
    for (qsizetype at = 0; at < raw.size();) {
        char32_t c = static_cast<unsigned char>(raw[at]);
        if (c != '\\') {
            ++at;
        } else {
            const char escape = raw[at + 1];
            at += 2;
            switch (escape) {
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u':
                c = 0;
                for (qsizetype i = at; i < at + 4; ++i)
                    c = c * 16 + char32_t(hexValue(raw[i]));
                at += 4;
                break;
            default:
                c = static_cast<unsigned char>(escape);
                break;
            }
        }
        // Anything beyond ASCII (a byte of a longer character, a surrogate) matches no letter of
        // the name.
        if (c >= 0x80 || matched == name.size() || char(c) != name[matched])
            return false;
        ++matched;
    }
    return matched == name.size();
}

} // namespace

bool isPlainId(QByteArrayView id) {
    if (id.isEmpty() || id.size() > 128)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-' || c == '_' || c == '.';
    });
}

// ---- Scanner -------------------------------------------------------------------------------

void Scanner::feed(QByteArrayView bytes) {
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    bool closed = false;
    while (at < size && m_state != State::broken) {
        const char c = data[at];
        const qsizetype where = m_offset + at;
        // Between tokens only white space may stand.
        const bool between = m_state != State::key && m_state != State::stringValue &&
                             m_state != State::nestedValue && m_state != State::plainValue;
        if (between && isSpace(c)) {
            ++at;
            continue;
        }
        switch (m_state) {
        case State::beforeObject:
            m_scan.open = where;
            m_state = c == '{' ? State::afterOpen : State::broken;
            ++at;
            break;
        case State::afterOpen:
            if (c == '}') {
                m_state = State::afterObject;
                ++at;
                break;
            }
            m_state = State::beforeKey;
            break;
        case State::beforeKey:
            if (c != '"') {
                m_state = State::broken;
                break;
            }
            m_member = Member{where, -1, -1, m_lastComma, -1};
            m_key.clear();
            m_keyTooLong = false;
            m_escape = Escape::none;
            m_state = State::key;
            ++at;
            break;
        case State::key:
            at = string(data, at, size, true, closed);
            if (closed) {
                m_state = State::afterKey;
                keyRead();
            }
            break;
        case State::afterKey:
            m_state = c == ':' ? State::beforeValue : State::broken;
            ++at;
            break;
        case State::beforeValue:
            m_member.valueBegin = where;
            ++at;
            if (c == '"') {
                m_escape = Escape::none;
                m_state = State::stringValue;
            } else if (c == '{' || c == '[') {
                m_brackets.assign(1, c == '{');
                m_nestedString = false;
                m_state = State::nestedValue;
            } else if (static_cast<unsigned char>(c) < 0x20 || c == ':' || c == ',' || c == '}' ||
                       c == ']') {
                m_state = State::broken;
            } else {
                m_state = State::plainValue;
            }
            break;
        case State::stringValue:
            at = string(data, at, size, false, closed);
            if (closed) {
                m_member.valueEnd = m_offset + at;
                m_state = State::afterValue;
            }
            break;
        case State::nestedValue:
            if (m_nestedString) {
                at = string(data, at, size, false, closed);
                m_nestedString = !closed;
                break;
            }
            ++at;
            if (c == '"') {
                m_nestedString = true;
                m_escape = Escape::none;
            } else if (c == '{' || c == '[') {
                m_brackets.push_back(c == '{');
            } else if (c == '}' || c == ']') {
                if (m_brackets.back() != (c == '}')) {
                    m_state = State::broken;
                    break;
                }
                m_brackets.pop_back();
                if (m_brackets.empty()) {
                    m_member.valueEnd = where + 1;
                    m_state = State::afterValue;
                }
            } else if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c)) {
                m_state = State::broken;
            }
            break;
        case State::plainValue:
            // Anything but a string or brackets, up to the next separator; the browser checks it.
            if (c == ',' || c == '}' || c == ']' || isSpace(c)) {
                m_member.valueEnd = where;
                m_state = State::afterValue;
            } else if (static_cast<unsigned char>(c) < 0x20 || c == '{' || c == '[' || c == '"' ||
                       c == ':') {
                m_state = State::broken;
            } else {
                ++at;
            }
            break;
        case State::afterValue:
            ++at;
            if (c == ',') {
                memberRead(where);
                m_lastComma = where;
                m_state = State::beforeKey;
            } else if (c == '}') {
                memberRead(-1);
                m_state = State::afterObject;
            } else {
                m_state = State::broken;
            }
            break;
        case State::afterObject:
        case State::broken:
            m_state = State::broken;
            break;
        }
    }
    m_offset += size;
}

// Reads the text of a string from `at`, keeping it when it is a key: to the end of the bytes, or
// past its closing quote (`closed`). A raw control character (a NUL would end the message early on
// the browser's pipe) or a broken escape breaks the message.
qsizetype Scanner::string(const char* data, qsizetype at, qsizetype size, bool keepKey,
                          bool& closed) {
    closed = false;
    const auto keep = [&](qsizetype from, qsizetype to) {
        if (!keepKey || m_keyTooLong)
            return;
        if (m_key.size() + (to - from) > longestKnownKey) {
            m_keyTooLong = true;
            m_key.clear();
            return;
        }
        m_key.append(data + from, to - from);
    };
    while (at < size) {
        if (m_escape == Escape::backslash) {
            const char escape = data[at];
            if (escape == 'u') {
                m_escape = Escape::unicode;
                m_hexDigits = 0;
            } else if (QByteArrayView("\"\\/bfnrt").contains(escape)) {
                m_escape = Escape::none;
            } else {
                m_state = State::broken;
                return at;
            }
            keep(at, at + 1);
            ++at;
            continue;
        }
        if (m_escape == Escape::unicode) {
            if (hexValue(data[at]) < 0) {
                m_state = State::broken;
                return at;
            }
            keep(at, at + 1);
            ++at;
            if (++m_hexDigits == 4)
                m_escape = Escape::none;
            continue;
        }
        const qsizetype stop = plainTextEnd(data + at, data + size) - data;
        keep(at, stop);
        at = stop;
        if (at == size)
            break;
        const char c = data[at];
        if (c == '"') {
            closed = true;
            return at + 1;
        }
        if (c != '\\') {
            m_state = State::broken;
            return at;
        }
        keep(at, at + 1);
        m_escape = Escape::backslash;
        ++at;
    }
    return at;
}

void Scanner::keyRead() {
    m_sessionKey = !m_keyTooLong && keyReadsAs(m_key, sessionKey);
    m_idKey = !m_keyTooLong && !m_sessionKey && keyReadsAs(m_key, idKey);
    // A repeated key would leave it open which one counts.
    if ((m_sessionKey && m_scan.session) || (m_idKey && m_scan.id))
        m_state = State::broken;
}

void Scanner::memberRead(qsizetype commaAfter) {
    m_scan.empty = false;
    m_member.commaAfter = commaAfter;
    if (m_sessionKey)
        m_scan.session = m_member;
    else if (m_idKey)
        m_scan.id = m_member;
    m_sessionKey = false;
    m_idKey = false;
}

std::optional<Scan> Scanner::finish() const {
    if (m_state != State::afterObject)
        return std::nullopt;
    return m_scan;
}

// ---- what is read of a message -------------------------------------------------------------

std::optional<Session> sessionOf(QByteArrayView message) {
    Scanner scanner;
    scanner.feed(message);
    const std::optional<Scan> scan = scanner.finish();
    if (!scan)
        return std::nullopt;
    return sessionOf(*scan, message, 0);
}

std::optional<Session> sessionOf(const Scan& scan, QByteArrayView tail, qsizetype tailStart) {
    if (!scan.session)
        return Session{};
    const Member& member = *scan.session;
    // The member goes with one of its commas: the one after it, or else the one before.
    qsizetype from = member.keyBegin;
    qsizetype to = member.valueEnd;
    if (member.commaAfter >= 0)
        to = member.commaAfter + 1;
    else if (member.commaBefore >= 0)
        from = member.commaBefore;
    if (from < tailStart || to - tailStart > tail.size())
        return std::nullopt;
    Session session;
    const QByteArrayView value =
        tail.sliced(member.valueBegin - tailStart, member.valueEnd - member.valueBegin);
    if (value.size() < 3 || value.front() != '"' || value.back() != '"')
        session.invalid = true;
    else
        session.id = value.sliced(1, value.size() - 2).toByteArray();
    session.from = from - tailStart;
    session.to = to - tailStart;
    return session;
}

void removeSession(QByteArray& message, const Session& session) {
    if (session.to > session.from)
        message.remove(session.from, session.to - session.from);
}

std::optional<Addressing> addressing(QByteArrayView message) {
    Scanner scanner;
    scanner.feed(message);
    const std::optional<Scan> scan = scanner.finish();
    if (!scan)
        return std::nullopt;
    if (scan->id && message[scan->id->valueBegin] == '-')
        return std::nullopt;
    if (scan->session) {
        const Member& member = *scan->session;
        const QByteArrayView value =
            message.sliced(member.valueBegin, member.valueEnd - member.valueBegin);
        if (value.size() < 3 || value.front() != '"')
            return std::nullopt;
        return Addressing{true, 0, false};
    }
    return Addressing{false, scan->open + 1, !scan->empty};
}

QByteArray sessionMember(QByteArrayView session) {
    return "\"sessionId\":\"" + session.toByteArray() + '"';
}

} // namespace DevToolsMessage
