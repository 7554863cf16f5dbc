#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

// What the DevTools relay reads in a protocol message: the "sessionId" member of its top-level
// object, which says which session of the browser the message belongs to, and, in a client's
// message, the "id" member. Keys are read as JSON reads them (escapes decoded), so that no
// spelling of a key means one thing to the relay and another to the browser, and a message that
// names either twice is not one the relay passes, from either side: which of the two counts is
// the reader's choice. Values are left to the browser, which checks what it is sent. Nothing
// here copies a message: one may be hundreds of megabytes, and it is read in one pass that skips
// the text of strings at the speed of a memory scan.
namespace DevToolsMessage {

// Session ids as the browser makes them; anything else is not put into a message.
bool isPlainId(QByteArrayView id);

// Where a top-level member is, in bytes from the start of the message: its key's opening quote,
// its value's span, and the commas that separate it from its neighbours (-1 when none).
struct Member {
    qsizetype keyBegin = -1;
    qsizetype valueBegin = -1;
    qsizetype valueEnd = -1;
    qsizetype commaBefore = -1;
    qsizetype commaAfter = -1;
};

// The top-level object of a message: where it opens, whether it has members, and where its
// session and id members are.
struct Scan {
    qsizetype open = -1;
    bool empty = true;
    std::optional<Member> session;
    std::optional<Member> id;
};

// Reads one message, whole or as it comes, in order.
class Scanner {
public:
    void feed(QByteArrayView bytes);
    // Whether what has come cannot begin one object that names its session and id once each.
    bool isBroken() const { return m_state == State::broken; }
    // Whether a top-level key naming the session has been read.
    bool hasSession() const { return m_scan.session.has_value() || m_sessionKey; }
    // How much has been read.
    qsizetype size() const { return m_offset; }
    // What was read, once the message is whole; none when it is not one JSON object (a raw
    // control character, a broken escape, unbalanced brackets or quotes, more text after the
    // object) or names its session or its id twice.
    std::optional<Scan> finish() const;

private:
    enum class State {
        beforeObject,
        afterOpen,
        beforeKey,
        key,
        afterKey,
        beforeValue,
        stringValue,
        nestedValue,
        plainValue,
        afterValue,
        afterObject,
        broken,
    };
    // Where a string stands between two pieces: in plain text, just after a backslash, or in a
    // \u escape (m_hexDigits into it).
    enum class Escape { none, backslash, unicode };

    qsizetype string(const char* data, qsizetype at, qsizetype size, bool keepKey, bool& closed);
    void keyRead();
    void memberRead(qsizetype commaAfter);

    State m_state = State::beforeObject;
    qsizetype m_offset = 0;
    Escape m_escape = Escape::none;
    int m_hexDigits = 0;
    // The key being read, raw, while it could still name the session or the id.
    QByteArray m_key;
    bool m_keyTooLong = false;
    bool m_sessionKey = false;
    bool m_idKey = false;
    // Within a value of objects and arrays: the open brackets (true for a brace), and whether a
    // string of it is being read.
    std::vector<bool> m_brackets;
    bool m_nestedString = false;
    Member m_member;
    qsizetype m_lastComma = -1;
    Scan m_scan;
};

struct Session {
    // The member's value as written, without its quotes; empty when the message has no such
    // member (it belongs to the browser's own first session).
    QByteArray id;
    // Whether the member is there but holds no string, or an empty one.
    bool invalid = false;
    // The span that removing the member takes away, one of its commas with it; empty when none.
    qsizetype from = 0;
    qsizetype to = 0;
};

// The session a message of the browser belongs to; none when it is no clean object (see
// Scanner::finish()).
std::optional<Session> sessionOf(QByteArrayView message);

// The same for a message that went on as it came, once `scan` has read all of it: `tail` is its
// last bytes, which begin `tailStart` bytes into it, and the span is counted in the tail. None
// also when the member, with the comma that goes with it, is not all in the tail.
std::optional<Session> sessionOf(const Scan& scan, QByteArrayView tail, qsizetype tailStart);

// Takes the session member that sessionOf() found out of `message`, in place.
void removeSession(QByteArray& message, const Session& session);

// Where a client's message for the browser is given the client's session: the member goes in at
// `at`, followed by a comma unless the object is empty. A message that names a session of its
// own goes unchanged (`named`).
struct Addressing {
    bool named = false;
    qsizetype at = 0;
    bool comma = false;
};

// How a client's message is addressed; none when it is no clean object, names its session
// wrongly, or has an id below zero, where the relay numbers its own requests.
std::optional<Addressing> addressing(QByteArrayView message);

// The member that names `session`.
QByteArray sessionMember(QByteArrayView session);

} // namespace DevToolsMessage
