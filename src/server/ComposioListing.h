#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The hosted-integrations listing that the connection pages through: its search, its page size,
// how far its pages have arrived, and its page requests not yet settled. Every first page asked
// for (a search, a retry, the reload after an account change) starts a new listing; a higher
// offset asks for a further page of the shown one. The connection keeps one page request in
// flight and the newest one waiting (see ReplyQueue), and tells which request a reply answers: a
// page is taken only by the listing that asked for it. A reply that answers no request, or one of
// an earlier listing, is dropped, and what is shown stays.
class ComposioListing {
public:
    using Ticket = quint64;
    struct Request {
        qint64 limit = 0;
        qint64 offset = 0;
        std::optional<QString> query;
    };
    enum class Verdict { replace, append, drop };

    // Sends one request, now or once its turn comes; set by the connection. Its ticket, 0 when it
    // could not be written.
    std::function<Ticket(const Request&)> send;
    // Called whenever isWaiting() may have changed.
    std::function<void()> waitingChanged;
    // The shown listing's first page will not come: its request got no reply by its deadline or
    // could not be written, or (`dropped`) the connection went.
    std::function<void(bool dropped)> firstPageLost;

    // Asks for a page; an offset of 0 (or less) starts a new listing of the query.
    void ask(qint64 limit, qint64 offset, const std::optional<QString>& query);
    // Judges a reply that answers the request `ticket` (0: none). A `failed` reply's page does not
    // count as arrived.
    Verdict answered(Ticket ticket, bool failed);
    // The request got no reply by its deadline, or could not be written: nobody waits for it any
    // more, though a late reply of it is still judged should the connection take it for it.
    void givenUp(Ticket ticket);
    // The request was replaced by a newer one before it went out: no reply will come for it.
    void replaced(Ticket ticket);
    // The connection has gone: nothing sent on it will be answered.
    void connectionLost();

    // A page of the shown listing is asked for, not answered and not given up.
    bool isWaiting() const;
    // The offset that `ticket` asked for; absent for a request not sent here or already settled.
    std::optional<qint64> offsetOf(Ticket ticket) const;
    qint64 limit() const { return m_limit; }
    // The page after the last that arrived without an error.
    qint64 nextOffset() const { return m_loadedEnd; }
    const std::optional<QString>& query() const { return m_query; }

private:
    struct Sent {
        Ticket ticket = 0;
        quint64 listing = 0;
        Request request;
        // Someone waits for it: not given up.
        bool awaited = true;
    };

    QList<Sent>::iterator find(Ticket ticket);
    bool awaitsFirstPage() const;
    void notify() const;

    quint64 m_listing = 0;
    std::optional<QString> m_query;
    qint64 m_limit = 10;
    qint64 m_loadedEnd = 0;
    // The requests not yet answered: the one in flight, the one waiting, and a given-up one whose
    // late reply may still come. Bounded by the connection's one in flight and one waiting.
    QList<Sent> m_sent;
};
