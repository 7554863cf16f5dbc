#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The one thing the DevTools relay reads in a protocol message: the "sessionId" member of its
// top-level object, which says which session of the browser the message belongs to. Messages are
// read as text, without decoding their values: the browser itself checks what it is sent.
namespace DevToolsMessage {

struct Session {
    // The member's value as written, without its quotes; empty when the message has no such
    // member (it belongs to the browser's own first session).
    QByteArray id;
    // Whether the member is there but holds no string, or an empty one.
    bool invalid = false;
};

// The session a message of the browser belongs to; none when the text is not one JSON object (a
// raw control character, unbalanced brackets or quotes, more text after the object). The browser
// writes the session as the last member: a message that ends so is read from its end alone, so
// that a large one costs no more than a small one.
std::optional<Session> sessionOf(QByteArrayView message);

// A message for the browser, addressed to `session` when it names no session of its own, else
// unchanged; none when it is not one JSON object (read whole) or names its session wrongly.
std::optional<QByteArray> addressedTo(QByteArrayView message, QByteArrayView session);

// A message of the browser without its "sessionId" member (unchanged when it has none or is not
// an object).
QByteArray withoutSession(QByteArrayView message);

} // namespace DevToolsMessage
