#include "platform/BoundedReply.h"

#include <QNetworkReply>
#include <QVariant>

namespace {
constexpr const char* exceededProperty = "tovixReplyTooLarge";

void abortAsTooLarge(QNetworkReply* reply) {
    if (reply->property(exceededProperty).toBool())
        return;
    reply->setProperty(exceededProperty, true);
    reply->abort();
}
} // namespace

namespace BoundedReply {
void limit(QNetworkReply* reply, qint64 maxBytes) {
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            abortAsTooLarge(reply);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64) {
                         if (received > maxBytes)
                             abortAsTooLarge(reply);
                     });
}

bool exceeded(const QNetworkReply* reply) {
    return reply->property(exceededProperty).toBool();
}
} // namespace BoundedReply
