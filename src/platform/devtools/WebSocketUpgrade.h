#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads the opening request of a WebSocket connection to the DevTools relay. Only a request for
// the relay's one path is answered at all: any other request line is closed unanswered, so that
// nobody learns anything of the relay without its secret path. A request for the path that is no
// plain WebSocket upgrade (header lines as HTTP/1.1 writes them, with exactly one Host), or that
// comes from a web page (it carries an Origin header, which the local server's client never
// sends), is refused with an HTTP status.
namespace WebSocketUpgrade {

inline constexpr qsizetype maxHeadBytes = 8 * 1024;

struct Reading {
    enum class Verdict { incomplete, unanswered, refused, accepted };
    Verdict verdict = Verdict::incomplete;
    // What to write back: the refusal or the switch of protocols.
    QByteArray answer;
    // The size of the request head; what follows it belongs to the connection's first frames.
    qsizetype headSize = 0;
};

// Reads `received`, the first bytes of a connection, for a request for `path`.
Reading read(QByteArrayView received, QByteArrayView path);

// Compares in a time that does not depend on where the texts first differ.
bool sameSecret(QByteArrayView a, QByteArrayView b);

} // namespace WebSocketUpgrade
