#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QTimer>

#include <functional>
#include <list>

// The requests written on one connection whose replies name no request, in the order written,
// and the connection's pings. The server answers a connection's list requests in the order asked,
// and this queue relies on that: a reply answers the oldest request of its kind and key (for an
// integrations page, its offset) still on the queue, and the requests of its kind written before
// that one have been answered or never will be. A reply is taken for:
//   - the request it answers, when no later request of its kind and key waits;
//   - the latest request of its kind and key still on the queue and not given up, when the reply
//     replaces what is shown (a memories list, a first page) and the request it answers was not
//     given up: with a server that lost the earlier reply, this one is the later request's own.
//     The later request's own reply, when it comes, takes its place;
//   - when none of its kind and key is on the queue, the request the last reply of its kind and
//     key was taken for: a repeat, or a list the server sends of itself.
// So a later request's reply is never dropped for an earlier one's, and once every reply has come
// the latest request shows its own.
//
// A request unanswered at its deadline is overdue: whoever waits for it stops waiting. A grace
// later it is given up and keeps its place, so that its reply, should it come, answers it alone:
// until the pong of a ping written after it (a server that answers in order answers that ping
// after the late reply; a pong tells nothing about replies still due), at most one more deadline
// and grace, and not at all on a connection whose server has answered no ping, where a reply
// that comes then is the next request's.
//
// A server that answered out of order would be misread wherever two replies of one kind and key
// swap places: each is taken for the other's request.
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
    // A request will get no reply that counts: its grace ran out, or a later one of its kind was
    // answered first.
    std::function<void(Kind, Ticket)> lost;

    // Writes a request with `write` (true when the frame went out); its ticket, 0 when it was not
    // written.
    Ticket send(Kind kind, qint64 key, const std::function<bool()>& write);
    // A ping went out on the connection: the connection's own keep-alive, or one asked for here.
    void pingWritten();
    // A reply of this kind and key came; `replaces`: it replaces what is shown rather than adding
    // to it. The ticket of the request it is taken for (see above), 0 when none. A pong
    // (Kind::ping) answers the oldest ping and retires the given-up requests written before it;
    // its ticket tells which ping it answered.
    // `answers` (when given) is set to the request the reply answers in the order asked, 0 when
    // none is on the queue.
    Ticket answered(Kind kind, qint64 key = 0, bool replaces = true, Ticket* answers = nullptr);
    // The connection has gone: nothing written on it will be answered. Nobody is told, not even of
    // what a report under way had still to tell; whoever waits ends its wait on the lost
    // connection itself.
    void clear();

    // The ticket of the last request or ping written: whatever is written later has a higher one.
    Ticket lastTicket() const { return m_lastTicket; }
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    struct Entry {
        Kind kind = Kind::ping;
        qint64 key = 0;
        Ticket ticket = 0;
        QDeadlineTimer due;
        bool isOverdue = false;
        // Its wait has ended without a reply; it keeps its place for a while (see above).
        bool isGivenUp = false;
        // A reply that may be its own was taken for it.
        bool isStoodIn = false;
    };
    using Entries = std::list<Entry>;
    using Reports = std::vector<std::pair<Kind, Ticket>>;

    bool pingAfter(Entries::const_iterator entry) const;
    void append(Kind kind, qint64 key, Ticket ticket);
    void check();
    void armTimer();
    qint64 retiresAt(const Entry& entry) const;
    void report(const Reports& reports, const std::function<void(Kind, Ticket)>& to,
                quint64 clears) const;

    int m_deadlineMs;
    int m_graceMs;
    Ticket m_lastTicket = 0;
    // Counts the clears, so that a report that one interrupts stops.
    quint64 m_clears = 0;
    // The server has answered a ping on this connection.
    bool m_heardPong = false;
    // By kind and key, the request the last reply was taken for.
    QHash<std::pair<int, qint64>, Ticket> m_lastTaken;
    Entries m_entries;
    QTimer m_timer;
};
