#pragma once

#include <QDeadlineTimer>
#include <QTimer>

#include <functional>
#include <list>

// The requests written on one connection whose replies name no request, in the order written.
// The server answers one connection's requests in the order it received them, and this queue
// relies on that: a reply answers the oldest request still waiting for a reply of its kind and
// key (for an integrations page, its offset). A request whose reply never comes would then take
// the reply of the next one, so pings mark points in the stream: when a ping's "pong" arrives,
// every request written before that ping has been answered or never will be, and is given up.
// A ping goes out before a request while another of its kind and key still waits, so that the
// earlier one is settled before the later one's reply can come, and after a request whose
// deadline has passed, so that it is given up within a round trip. A request still waiting a
// grace after its deadline is given up in any case, so a server that does not answer pings
// holds nothing for ever.
//
// A server that answered out of order would be misread only where its replies overtake a pong:
// a request answered after a later ping's pong counts as lost, and its reply is then taken for
// the next request of its kind and key, or for none.
class ReplyQueue {
public:
    enum class Kind { ping, integrationsPage, memoriesList };
    // Numbers every request written, from 1, for the life of the queue; 0 is no request.
    using Ticket = quint64;

    ReplyQueue(int deadlineMs, int graceMs);

    // Writes a ping, which the writer reports with pingWritten(); set by the connection.
    std::function<void()> sendPing;
    // A request's deadline has passed: whoever waits for it stops waiting. Its reply is still told
    // apart should it come.
    std::function<void(Kind, Ticket)> overdue;
    // A request will get no reply: a ping written after it was answered first, or its grace ran
    // out.
    std::function<void(Kind, Ticket)> lost;

    // Writes a request with `write` (true when the frame went out), after a ping when another
    // request of its kind and key still waits with no ping behind it; its ticket, 0 when it was
    // not written.
    Ticket send(Kind kind, qint64 key, const std::function<bool()>& write);
    // A ping went out on the connection: the connection's own keep-alive, or one asked for here.
    void pingWritten();
    // A reply of this kind and key came: the ticket of the request it answers, 0 when none waits.
    // A pong (Kind::ping) also gives up every request written before its ping.
    Ticket answered(Kind kind, qint64 key = 0);
    // The connection has gone: nothing written on it will be answered. Nobody is told; whoever
    // waits ends its wait on the lost connection itself.
    void clear();

    bool isWaiting(Ticket ticket) const;
    qsizetype size() const { return qsizetype(m_entries.size()); }

private:
    struct Entry {
        Kind kind = Kind::ping;
        qint64 key = 0;
        Ticket ticket = 0;
        QDeadlineTimer due;
        bool isOverdue = false;
    };
    using Entries = std::list<Entry>;

    bool needsPingBefore(Kind kind, qint64 key) const;
    bool pingAfter(Entries::const_iterator entry) const;
    void append(Kind kind, qint64 key, Ticket ticket);
    void check();
    void armTimer();

    int m_deadlineMs;
    int m_graceMs;
    Ticket m_lastTicket = 0;
    Entries m_entries;
    QTimer m_timer;
};
