#include "platform/devtools/DevToolsMessage.h"

namespace DevToolsMessage {

namespace {

constexpr QByteArrayView sessionKey = "sessionId";
constexpr QByteArrayView idKey = "id";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isPlainIdCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_' || c == '.';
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

// The four hex digits of a \u escape at `at`; -1 when they are not.
int escapedUnit(QByteArrayView text, qsizetype at) {
    if (at + 4 > text.size())
        return -1;
    int unit = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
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
                c = char32_t(escapedUnit(raw, at));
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

// Where a top-level member is: its key's opening quote, its value's span, and the comma that
// separates it from its neighbour, if any.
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
    std::optional<Member> id;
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
            const Member member{keyBegin, valueBegin, valueEnd, comma, more ? next : -1};
            // A repeated key would leave it open which one counts.
            std::optional<Member>* found = keyReadsAs(key, sessionKey) ? &scan.session
                                           : keyReadsAs(key, idKey)    ? &scan.id
                                                                       : nullptr;
            if (found && *found)
                return std::nullopt;
            if (found)
                *found = member;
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
    // A string with its quotes and well-formed escapes; no raw control character (a NUL would end
    // the message early on the browser's pipe).
    bool string() {
        if (!take('"'))
            return false;
        while (m_at < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (m_at == m_text.size())
                return false;
            const char escape = m_text[m_at++];
            if (escape == 'u') {
                if (escapedUnit(m_text, m_at) < 0)
                    return false;
                m_at += 4;
            } else if (!QByteArrayView("\"\\/bfnrt").contains(escape)) {
                return false;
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
        if (!isPlainIdCharacter(message[quote]))
            return std::nullopt;
        --quote;
    }
    const qsizetype commaBefore = quote - (mark.size() - 1);
    if (quote <= 0 || commaBefore < 1 || message.sliced(commaBefore, mark.size()) != mark ||
        valueEnd - quote < 3)
        return std::nullopt;
    return Member{commaBefore + 1, quote, valueEnd, commaBefore, -1};
}

} // namespace

std::optional<Session> sessionOf(QByteArrayView message) {
    std::optional<Member> member = sessionAtTheEnd(message);
    if (!member) {
        const std::optional<Scan> scan = Scanner(message).object();
        if (!scan)
            return std::nullopt;
        if (!scan->session)
            return Session{};
        member = scan->session;
    }
    Session session;
    const QByteArrayView value =
        message.sliced(member->valueBegin, member->valueEnd - member->valueBegin);
    if (value.size() < 3 || value.front() != '"' || value.back() != '"')
        session.invalid = true;
    else
        session.id = value.sliced(1, value.size() - 2).toByteArray();
    // The member goes with one of its commas: the one after it, or else the one before.
    session.from = member->keyBegin;
    session.to = member->valueEnd;
    if (member->commaAfter >= 0)
        session.to = member->commaAfter + 1;
    else if (member->commaBefore >= 0)
        session.from = member->commaBefore;
    return session;
}

void removeSession(QByteArray& message, const Session& session) {
    if (session.to > session.from)
        message.remove(session.from, session.to - session.from);
}

std::optional<Addressing> addressing(QByteArrayView message) {
    const std::optional<Scan> scan = Scanner(message).object();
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
