#include "platform/BoundedReply.h"

#include <QNetworkReply>
#include <QTimer>

BoundedReply* BoundedReply::attach(QNetworkReply* reply, qint64 maxBytes, int timeoutMs) {
    return new BoundedReply(reply, maxBytes, timeoutMs);
}

BoundedReply::Overrun BoundedReply::overrunOf(const QNetworkReply* reply) {
    const auto* guard =
        reply ? reply->findChild<BoundedReply*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return guard ? guard->m_overrun : Overrun::none;
}

BoundedReply::BoundedReply(QNetworkReply* reply, qint64 maxBytes, int timeoutMs)
    : QObject(reply), m_reply(reply), m_maxBytes(maxBytes) {
    // The network thread stops reading from the socket once this much waits unread, so an owner
    // that reads only at the end never holds much more than the cap.
    constexpr qint64 slack = 64 * 1024;
    if (m_reply->readBufferSize() == 0 || m_reply->readBufferSize() > maxBytes + slack)
        m_reply->setReadBufferSize(maxBytes + slack);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid())
            check(announced.toLongLong());
    });
    // Counted as the body arrives, whether or not the owner reads it as it comes.
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { check(received); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { check(m_reply->bytesAvailable()); });
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] { cut(Overrun::time); });
    connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(timeoutMs);
}

void BoundedReply::check(qint64 bytes) {
    if (bytes > m_maxBytes)
        cut(Overrun::size);
}

void BoundedReply::cut(Overrun why) {
    if (m_overrun != Overrun::none || m_reply->isFinished())
        return;
    m_overrun = why;
    m_reply->abort();
}
