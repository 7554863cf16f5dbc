#pragma once

#include <QtGlobal>

class QNetworkReply;

// Caps what a network reply may bring: a reply whose announced length or received data passes
// `maxBytes` is aborted at once, so that an endless or huge answer cannot fill the memory. The
// reply then finishes as aborted, and exceeded() tells why.
namespace BoundedReply {
void limit(QNetworkReply* reply, qint64 maxBytes);
bool exceeded(const QNetworkReply* reply);
} // namespace BoundedReply
