#pragma once

#include <QObject>

class QNetworkReply;

// Keeps one network reply within a size and a time: the reply is aborted as soon as its announced
// length (Content-Length) or the data received so far pass `maxBytes`, or when it has not finished
// within `timeoutMs` from now, however slowly data keeps coming. The guard lives as a child of the
// reply; the reply's owner asks overrunOf() why an aborted reply ended.
class BoundedReply : public QObject {
    Q_OBJECT
public:
    enum class Overrun { none, size, time };

    static BoundedReply* attach(QNetworkReply* reply, qint64 maxBytes, int timeoutMs);
    // Why the guard cut `reply` short; none when it did not (or the reply has no guard).
    static Overrun overrunOf(const QNetworkReply* reply);

private:
    BoundedReply(QNetworkReply* reply, qint64 maxBytes, int timeoutMs);
    void check(qint64 bytes);
    void cut(Overrun why);

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
    Overrun m_overrun = Overrun::none;
};
