#pragma once

#include <QDeadlineTimer>
#include <QTimer>

#include <functional>
#include <list>

// The requests written on one connection whose replies name no request, in the order written.
// The server answers one connection's requests in the order it received them, and this queue
// relies on that: a reply answers the oldest request still on the queue of its kind and key (for
// an integrations page, its offset). A request whose reply never comes would then take the reply
// of the next one, so pings mark points in the stream: when a ping's "pong" arrives, every request
// written before that ping has been answered or never will be, and is settled. Pongs come in the
// order of their pings, so a pong answers the oldest ping on the queue, however long it waited.
// A ping goes out before a request while another of its kind and key is still on the queue with no
// ping behind it, so that the earlier one is settled before the later one's reply can come, and
// after a request whose deadline has passed, so that it is settled within a round trip.
//
// A request still unanswered a grace after its deadline is given up: whoever waits for it is told.
// It keeps its place until a pong settles it, so that its reply, should it come after all, is
// known for what it is and dropped, never taken for a later request's. The grace ends the wait,
// not the matching.
//
// A server that answered out of order would be misread wherever two replies of one kind and key
// swap places, each taken for the other's request, and wherever a reply comes after the pong of a
// ping written behind its request: it is then taken for a later request of its kind and key, or
// dropped when none is on the queue.
class ReplyQueue {
public:
    enum class Kind { ping, integrationsPage, memoriesList };
    // Numbers every request and ping written, from 1, for the life of the queue; 0 is none.
    using Ticket = quint64;
    // The most requests and pings kept: a server that never answers pings cannot make the queue
    // grow without bound. Beyond it the oldest is forgotten (and, while waited for, given up).
    static constexpr qsizetype maxEntries = 256;

    ReplyQueue(int deadlineMs, int graceMs);

    // Writes a ping, which the writer reports with pingWritten(); set by the connection.
    std::function<void()> sendPing;
    // A request's deadline has passed: whoever waits for it stops waiting. Its reply is still told
    // apart should it come.
    std::function<void(Kind, Ticket)> overdue;
    // A request will get no reply that counts: a ping written after it was answered first, or its
    // grace ran out.
    std::function<void(Kind, Ticket)> lost;

    // Writes a request with `write` (true when the frame went out), after a ping when another
    // request of its kind and key is on the queue with no ping behind it; its ticket, 0 when it
    // was not written.
    Ticket send(Kind kind, qint64 key, const std::function<bool()>& write);
    // A ping went out on the connection: the connection's own keep-alive, or one asked for here.
    void pingWritten();
    // A reply of this kind and key came: the ticket of the request it answers, or 0 when it
    // answers none that is waited for (none is on the queue, or the one it answers was given
    // up): such a reply is dropped. A pong (Kind::ping) answers the oldest ping, given up or not,
    // and settles every request written before it; its ticket tells which ping it answered.
    Ticket answered(Kind kind, qint64 key = 0);
    // The connection has gone: nothing written on it will be answered. Nobody is told, not even of
    // what a report under way had still to tell; whoever waits ends its wait on the lost
    // connection itself.
    void clear();

    // The ticket of the last request or ping written: whatever is written later has a higher one.
    Ticket lastTicket() const { return m_lastTicket; }
    // The request is on the queue and not given up.
    bool isWaiting(Ticket ticket) const;
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    struct Entry {
        Kind kind = Kind::ping;
        qint64 key = 0;
        Ticket ticket = 0;
        QDeadlineTimer due;
        bool isOverdue = false;
        // Its wait has ended without a reply; it stays as a marker until a pong settles it.
        bool isGivenUp = false;
    };
    using Entries = std::list<Entry>;
    using Reports = std::vector<std::pair<Kind, Ticket>>;

    bool needsPingBefore(Kind kind, qint64 key) const;
    bool pingAfter(Entries::const_iterator entry) const;
    void append(Kind kind, qint64 key, Ticket ticket);
    void check();
    void armTimer();
    void report(const Reports& reports, const std::function<void(Kind, Ticket)>& to,
                quint64 clears) const;

    int m_deadlineMs;
    int m_graceMs;
    Ticket m_lastTicket = 0;
    // Counts the clears, so that a report that one interrupts stops.
    quint64 m_clears = 0;
    Entries m_entries;
    QTimer m_timer;
};
