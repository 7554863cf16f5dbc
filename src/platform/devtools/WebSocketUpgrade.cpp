#include "platform/devtools/WebSocketUpgrade.h"

#include <QCryptographicHash>
#include <QList>

#include <algorithm>

namespace WebSocketUpgrade {

namespace {

constexpr QByteArrayView endOfHead = "\r\n\r\n";
constexpr QByteArrayView protocolKey = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

Reading refuse(QByteArrayView status, qsizetype headSize) {
    return Reading{Reading::Verdict::refused,
                   "HTTP/1.1 " + status.toByteArray() +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                   headSize};
}

// Whether a comma-separated header value holds `token`, in any case.
bool hasToken(const QByteArray& value, QByteArrayView token) {
    const QList<QByteArray> items = value.split(',');
    return std::any_of(items.begin(), items.end(), [token](const QByteArray& item) {
        return item.trimmed().compare(token, Qt::CaseInsensitive) == 0;
    });
}

// Whether `name` is a header name: one or more of the characters HTTP allows in a token.
bool isToken(QByteArrayView name) {
    static constexpr QByteArrayView others = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               others.contains(c);
    });
}

} // namespace

bool sameSecret(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

Reading read(QByteArrayView received, QByteArrayView path) {
    const qsizetype end = received.indexOf(endOfHead);
    if (end < 0 || end + endOfHead.size() > maxHeadBytes) {
        if (received.size() > maxHeadBytes || end >= 0)
            return Reading{Reading::Verdict::unanswered, {}, 0};
        return Reading{};
    }
    const qsizetype headSize = end + endOfHead.size();
    // Each line with its CR; after the last LF, nothing.
    QList<QByteArray> lines = received.first(end + 2).toByteArray().split('\n');
    lines.removeLast();

    // "GET <path> HTTP/1.1", and nothing else, for the one path.
    const QByteArray requestLine = lines.first();
    const QList<QByteArray> parts =
        requestLine.chopped(requestLine.endsWith('\r') ? 1 : 0).split(' ');
    const bool forPath = parts.size() == 3 && parts.at(0) == "GET" && parts.at(2) == "HTTP/1.1";
    if (!sameSecret(forPath ? QByteArrayView(parts.at(1)) : QByteArrayView(), path) ||
        !requestLine.endsWith('\r'))
        return Reading{Reading::Verdict::unanswered, {}, 0};

    QByteArray host;
    QByteArray upgrade;
    QByteArray connection;
    QByteArray version;
    QByteArray key;
    bool malformed = false;
    bool fromAPage = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Every line ends with CR LF; a folded or nameless one is not read, nor one whose name is
        // no token (white space before the colon would let two readers see two names).
        if (!line.endsWith('\r') || colon <= 0 || !isToken(line.first(colon))) {
            malformed = true;
            continue;
        }
        const QByteArray name = line.first(colon).toLower();
        const QByteArray value = line.sliced(colon + 1).chopped(1).trimmed();
        QByteArray* field = name == "host"                    ? &host
                            : name == "upgrade"               ? &upgrade
                            : name == "connection"            ? &connection
                            : name == "sec-websocket-version" ? &version
                            : name == "sec-websocket-key"     ? &key
                                                              : nullptr;
        if (name == "origin")
            fromAPage = true;
        if (!field)
            continue;
        // A field given twice would leave it open which one counts.
        if (!field->isNull())
            malformed = true;
        *field = value.isNull() ? QByteArray("") : value;
    }
    if (fromAPage)
        return refuse("403 Forbidden", headSize);
    const QByteArray nonce = QByteArray::fromBase64(key, QByteArray::AbortOnBase64DecodingErrors);
    // A request carries exactly one Host.
    if (malformed || host.isNull() || !hasToken(upgrade, "websocket") ||
        !hasToken(connection, "upgrade") || version != "13" || nonce.size() != 16)
        return refuse("400 Bad Request", headSize);

    const QByteArray accept =
        QCryptographicHash::hash(key + protocolKey.toByteArray(), QCryptographicHash::Sha1)
            .toBase64();
    return Reading{Reading::Verdict::accepted,
                   "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                       accept + "\r\n\r\n",
                   headSize};
}

} // namespace WebSocketUpgrade
