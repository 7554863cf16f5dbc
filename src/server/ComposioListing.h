#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// The hosted-integrations listing that the connection pages through: its search, its page size,
// how far its pages have arrived, and the page requests on the wire. A reply names its offset but
// not the search it answers, so no two requests for one offset are on the wire at once: a request
// whose offset is still awaited (a page of an earlier search) is held until that reply comes, its
// deadline passes or the connection drops. A reply then answers the one request of its offset,
// and its page is taken only by the listing that asked for it. Every first page asked for (a
// search, a retry, the reload after an account change) starts a new listing.
class ComposioListing {
public:
    struct Request {
        qint64 limit = 0;
        qint64 offset = 0;
        std::optional<QString> query;
    };
    enum class Verdict { replace, append, drop };

    explicit ComposioListing(int deadlineMs);

    // Sends one request now; set by the connection.
    std::function<void(const Request&)> send;
    // Called whenever isWaiting() may have changed.
    std::function<void()> waitingChanged;

    // Asks for a page; an offset of 0 (or less) starts a new listing of the query.
    void ask(qint64 limit, qint64 offset, const std::optional<QString>& query);
    // Judges a reply by its offset and frees that offset for a request held for it. A `failed`
    // reply's page does not count as arrived.
    Verdict answered(qint64 offset, bool failed);
    // The connection has gone: nothing sent on it will be answered, and nothing held is sent.
    void connectionLost();

    // A page of the shown listing is asked for, not answered and not past its deadline.
    bool isWaiting() const;
    qint64 limit() const { return m_limit; }
    // The page after the last that arrived without an error.
    qint64 nextOffset() const { return m_loadedEnd; }
    const std::optional<QString>& query() const { return m_query; }

private:
    struct Sent {
        quint64 listing = 0;
        qint64 offset = 0;
        QDeadlineTimer due;
    };

    bool isOnWire(qint64 offset) const;
    void sendNow(const Request& request);
    void sendHeld(qint64 offset);
    void expire();
    void armTimer();
    void notify() const;

    int m_deadlineMs;
    quint64 m_listing = 0;
    std::optional<QString> m_query;
    qint64 m_limit = 10;
    qint64 m_loadedEnd = 0;
    // At most one per offset.
    QList<Sent> m_onWire;
    // Requests past their deadline, kept so that a late reply is still judged by its listing.
    QList<Sent> m_overdue;
    // Requests of the shown listing whose offset is still awaited.
    QList<Request> m_held;
    QTimer m_timer;
};
