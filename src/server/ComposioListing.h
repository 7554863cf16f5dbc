#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// The hosted-integrations listing that the connection pages through: its search, its page size,
// how far its pages have arrived, and the page requests on the wire. A reply names its offset but
// not the search it answers. The server answers a connection's requests for one offset in the
// order they were asked, so a reply answers the oldest request for its offset still on the wire,
// also one past its deadline: a late page of an earlier search is never taken for the new
// search's, and requests go out at once, without waiting for an earlier one of the same offset.
// Every first page asked for (a search, a retry, the reload after an account change) starts a new
// listing; a page is taken only by the listing that asked for it, or, for a first page, by one
// with the same search and page size, which gets the same page.
class ComposioListing {
public:
    struct Request {
        qint64 limit = 0;
        qint64 offset = 0;
        std::optional<QString> query;
    };
    enum class Verdict { replace, append, drop };

    explicit ComposioListing(int deadlineMs);

    // Sends one request now; set by the connection. True when it was written.
    std::function<bool(const Request&)> send;
    // Called whenever isWaiting() may have changed.
    std::function<void()> waitingChanged;

    // Asks for a page; an offset of 0 (or less) starts a new listing of the query.
    void ask(qint64 limit, qint64 offset, const std::optional<QString>& query);
    // Judges a reply by its offset and by the request it answers. A `failed` reply's page does
    // not count as arrived.
    Verdict answered(qint64 offset, bool failed);
    // The connection has gone: nothing sent on it will be answered.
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
        Request request;
        QDeadlineTimer due;
        // Someone waits for it: not answered, not past its deadline.
        bool awaited = true;
    };

    bool isShownListing(const Sent& sent) const;
    void expire();
    void armTimer();
    void notify() const;

    int m_deadlineMs;
    quint64 m_listing = 0;
    std::optional<QString> m_query;
    qint64 m_limit = 10;
    qint64 m_loadedEnd = 0;
    // Every request not yet answered, oldest first; those past their deadline stay, so that their
    // late replies are still told apart.
    QList<Sent> m_onWire;
    QTimer m_timer;
};
