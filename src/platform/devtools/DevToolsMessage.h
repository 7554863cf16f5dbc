#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// What the DevTools relay reads in a protocol message: the "sessionId" member of its top-level
// object, which says which session of the browser the message belongs to, and, in a client's
// message, the "id" member. Keys are read as JSON reads them (escapes decoded), so that no
// spelling of a key means one thing to the relay and another to the browser; values are left to
// the browser, which checks what it is sent. Nothing here copies a message: one may be hundreds
// of megabytes.
namespace DevToolsMessage {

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

// The session a message of the browser belongs to; none when the text is not one JSON object (a
// raw control character, a broken escape, unbalanced brackets or quotes, more text after the
// object) or names a session twice. The browser writes the session as the last member: a message
// that ends so is read from its end alone, so that a large one costs no more than a small one.
std::optional<Session> sessionOf(QByteArrayView message);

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

// How a client's message is addressed; none when it is not one JSON object (read whole), names
// its session wrongly or twice, or has an "id" twice or below zero, where the relay numbers its
// own requests.
std::optional<Addressing> addressing(QByteArrayView message);

// The member that names `session`.
QByteArray sessionMember(QByteArrayView session);

} // namespace DevToolsMessage
