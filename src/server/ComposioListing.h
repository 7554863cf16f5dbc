#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The hosted-integrations listing that the connection pages through: its search, its page size,
// how far its pages have arrived, and its page requests, on the wire or answered while it is
// shown. A reply names its offset and page size but not the search it answers; the connection
// tells which request a reply is taken for (see ReplyQueue), and the listing judges it: a page is
// taken only by the listing that asked for it, or, for a first page, by one with the same search
// and page size, which gets the same page; a page of another size is refused. A reply taken for no
// request judged here is dropped, and so is a failure of a page of the same search that the shown
// listing already has: what is shown stays. A first page of another search, standing in for the
// shown listing's own, shows, but the listing's own failure still says so. Every first page asked
// for (a search, a retry, the reload after an account change) starts a new listing, and requests
// go out at once, without waiting for an earlier one.
class ComposioListing {
public:
    using Ticket = quint64;
    struct Request {
        qint64 limit = 0;
        qint64 offset = 0;
        std::optional<QString> query;
    };
    enum class Verdict { replace, append, drop };

    // Sends one request now; set by the connection. Its ticket, 0 when it was not written.
    std::function<Ticket(const Request&)> send;
    // Called whenever isWaiting() may have changed.
    std::function<void()> waitingChanged;
    // The shown listing's first page will not come: its request went past its deadline or got no
    // reply, or (`dropped`) the connection went.
    std::function<void(bool dropped)> firstPageLost;

    // Asks for a page; an offset of 0 (or less) starts a new listing of the query.
    void ask(qint64 limit, qint64 offset, const std::optional<QString>& query);
    // Judges a reply taken for the request `ticket` (0: for none; see ReplyQueue) by that request
    // and by the reply's offset and page size; `inOrder` is the request it answers in the order
    // asked (0: none), which for a reply standing in for a later request tells whether it is a
    // page of the same search. A `failed` reply's page does not count as arrived.
    Verdict answered(Ticket ticket, qint64 offset, bool failed,
                     std::optional<qint64> limit = std::nullopt, Ticket inOrder = 0);
    // The request's deadline has passed: nobody waits for it any more, though its reply is still
    // judged should it come.
    void overdue(Ticket ticket);
    // The request will get no reply.
    void lost(Ticket ticket);
    // The connection has gone: nothing sent on it will be answered.
    void connectionLost();

    // A page of the shown listing is asked for, not answered and not past its deadline.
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
        // Someone waits for it: not answered, not past its deadline.
        bool awaited = true;
        // A reply was taken for it.
        bool answered = false;
    };

    bool isShownListing(const Sent& sent) const;
    bool isAwaitedFirstPage(const Sent& sent) const;
    bool awaitsFirstPage() const;
    void settle(QList<Sent>::iterator sent, bool remove);
    void notify() const;

    quint64 m_listing = 0;
    std::optional<QString> m_query;
    qint64 m_limit = 10;
    qint64 m_loadedEnd = 0;
    // The offsets of the shown listing whose pages arrived without an error.
    QSet<qint64> m_arrived;
    // Every request not given up, oldest first: the shown listing's answered ones too.
    QList<Sent> m_sent;
};
