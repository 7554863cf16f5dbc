#include "platform/devtools/DevToolsMessage.h"

namespace DevToolsMessage {

namespace {

constexpr QByteArrayView sessionKey = "sessionId";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the top-level "sessionId" member of an object is: its key's opening quote, its value's
// span, and the comma that separates it from its neighbour, if any.
struct Member {
    qsizetype keyBegin = -1;
    qsizetype valueBegin = -1;
    qsizetype valueEnd = -1;
    // The comma before the key (or -1), and the one after the value (or -1).
    qsizetype commaBefore = -1;
    qsizetype commaAfter = -1;
};

struct Scan {
    // Where the object's opening brace is.
    qsizetype open = -1;
    bool empty = true;
    std::optional<Member> session;
};

class Scanner {
public:
    explicit Scanner(QByteArrayView text) : m_text(text) {}

    std::optional<Scan> object() {
        Scan scan;
        skipSpace();
        if (!take('{'))
            return std::nullopt;
        scan.open = m_at - 1;
        skipSpace();
        if (take('}'))
            return atEnd() ? std::optional<Scan>(scan) : std::nullopt;
        qsizetype comma = -1;
        while (true) {
            skipSpace();
            const qsizetype keyBegin = m_at;
            if (!string())
                return std::nullopt;
            const QByteArrayView key = m_text.sliced(keyBegin + 1, m_at - keyBegin - 2);
            skipSpace();
            if (!take(':'))
                return std::nullopt;
            skipSpace();
            const qsizetype valueBegin = m_at;
            if (!value())
                return std::nullopt;
            const qsizetype valueEnd = m_at;
            scan.empty = false;
            skipSpace();
            const qsizetype next = m_at;
            const bool more = take(',');
            if (key == sessionKey) {
                // A repeated key would leave it open which one counts.
                if (scan.session)
                    return std::nullopt;
                scan.session = Member{keyBegin, valueBegin, valueEnd, comma, more ? next : -1};
            }
            if (more) {
                comma = next;
                continue;
            }
            if (!take('}'))
                return std::nullopt;
            return atEnd() ? std::optional<Scan>(scan) : std::nullopt;
        }
    }

private:
    bool atEnd() {
        skipSpace();
        return m_at == m_text.size();
    }
    void skipSpace() {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
    }
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // A string with its quotes; no raw control character (a NUL would end the message early on
    // the browser's pipe).
    bool string() {
        if (!take('"'))
            return false;
        while (m_at < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (m_at == m_text.size())
                    return false;
                ++m_at;
            }
        }
        return false;
    }
    // Any value: strings are read as strings, objects and arrays by their brackets, anything else
    // up to the next separator. The browser checks the rest.
    bool value() {
        if (m_at == m_text.size())
            return false;
        const char first = m_text[m_at];
        if (first == '"')
            return string();
        if (first == '{' || first == '[') {
            QByteArray open;
            while (m_at < m_text.size()) {
                const char c = m_text[m_at];
                if (c == '"') {
                    if (!string())
                        return false;
                    continue;
                }
                ++m_at;
                if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c))
                    return false;
                if (c == '{' || c == '[') {
                    open.append(c);
                } else if (c == '}' || c == ']') {
                    if (open.isEmpty() || open.back() != (c == '}' ? '{' : '['))
                        return false;
                    open.chop(1);
                    if (open.isEmpty())
                        return true;
                }
            }
            return false;
        }
        const qsizetype begin = m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == ',' || c == '}' || c == ']' || isSpace(c))
                break;
            if (static_cast<unsigned char>(c) < 0x20 || c == '{' || c == '[' || c == '"' ||
                c == ':')
                return false;
            ++m_at;
        }
        return m_at > begin;
    }

    QByteArrayView m_text;
    qsizetype m_at = 0;
};

// The browser writes the session last: `...,"sessionId":"<id>"}`. Its messages are read from the
// end, whatever their size; anything else is scanned whole.
std::optional<Member> sessionAtTheEnd(QByteArrayView message) {
    static constexpr QByteArrayView mark = ",\"sessionId\":\"";
    if (message.size() < mark.size() + 3 || !message.endsWith("\"}"))
        return std::nullopt;
    const qsizetype valueEnd = message.size() - 1;
    qsizetype quote = valueEnd - 2;
    while (quote >= 0 && message[quote] != '"') {
        const char c = message[quote];
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.';
        if (!plain)
            return std::nullopt;
        --quote;
    }
    const qsizetype commaBefore = quote - (mark.size() - 1);
    if (quote <= 0 || commaBefore < 1 || message.sliced(commaBefore, mark.size()) != mark ||
        valueEnd - quote < 3)
        return std::nullopt;
    return Member{commaBefore + 1, quote, valueEnd, commaBefore, -1};
}

// `fromBrowser`: the text comes from the browser, which writes well-formed messages; a message
// for the browser is always scanned whole, so that nothing malformed reaches it.
std::optional<Scan> scan(QByteArrayView message, bool fromBrowser) {
    if (const std::optional<Member> last = fromBrowser ? sessionAtTheEnd(message) : std::nullopt) {
        Scan scan;
        scan.open = 0;
        scan.empty = false;
        scan.session = last;
        return scan;
    }
    return Scanner(message).object();
}

Session sessionIn(QByteArrayView message, const Member& member) {
    Session session;
    const QByteArrayView value =
        message.sliced(member.valueBegin, member.valueEnd - member.valueBegin);
    if (value.size() < 3 || value.front() != '"' || value.back() != '"')
        session.invalid = true;
    else
        session.id = value.sliced(1, value.size() - 2).toByteArray();
    return session;
}

} // namespace

std::optional<Session> sessionOf(QByteArrayView message) {
    const std::optional<Scan> found = scan(message, true);
    if (!found)
        return std::nullopt;
    if (!found->session)
        return Session{};
    return sessionIn(message, *found->session);
}

std::optional<QByteArray> addressedTo(QByteArrayView message, QByteArrayView session) {
    const std::optional<Scan> found = scan(message, false);
    if (!found)
        return std::nullopt;
    if (found->session) {
        if (sessionIn(message, *found->session).invalid)
            return std::nullopt;
        return message.toByteArray();
    }
    const QByteArray member = "\"sessionId\":\"" + session.toByteArray() + '"';
    QByteArray addressed;
    addressed.reserve(message.size() + member.size() + 1);
    addressed.append(message.first(found->open + 1));
    addressed.append(member);
    if (!found->empty)
        addressed.append(',');
    addressed.append(message.sliced(found->open + 1));
    return addressed;
}

QByteArray withoutSession(QByteArrayView message) {
    const std::optional<Scan> found = scan(message, true);
    if (!found || !found->session)
        return message.toByteArray();
    const Member& member = *found->session;
    // The member goes with one of its commas: the one after it, or else the one before.
    qsizetype from = member.keyBegin;
    qsizetype to = member.valueEnd;
    if (member.commaAfter >= 0)
        to = member.commaAfter + 1;
    else if (member.commaBefore >= 0)
        from = member.commaBefore;
    QByteArray result;
    result.reserve(message.size() - (to - from));
    result.append(message.first(from));
    result.append(message.sliced(to));
    return result;
}

} // namespace DevToolsMessage
