#pragma once

#include "server/ReplyQueue.h"

#include <deque>
#include <memory>

// The chat requests written on one connection whose answers may still come, oldest first, and
// whom the answer frames that come now belong to. An answer ("chunk", "activity" and
// "image_generated" frames, then "done") names no request; the server answers chat requests one
// after the other, in the order asked, so its frames belong to the oldest request not settled yet,
// and its "done" settles that request.
//
// A stop, an "error" or a "credits_exhausted" ends the answer for the chat, but whether the server
// still writes some of it (the rest of its chunks, a final "done") nobody can tell: an "error" need
// not even be about that answer. Such a request is in doubt, and a ping written after it marks the
// point: until that ping's pong comes, frames still belong to it (and reach no chat); the pong
// settles it. A request answered as usual is settled by its "done" alone, since a pong does not
// end a stream that is still going. A ping also goes out before a chat request while an earlier one
// is not settled, so that the earlier one's end is marked before the later one's answer begins.
// So the tail of an earlier answer never reaches a newer chat, and a newer request's answer is
// never taken for an earlier one's tail.
//
// A server that wrote the tail of an answer in doubt after that pong (out of order) would have the
// tail taken for the next request written after the ping, and dropped when none is on its way.
class ChatAnswers {
public:
    using Hold = std::shared_ptr<const void>;
    using Ticket = ReplyQueue::Ticket;
    // Requests beyond this many are let go, oldest first: by then the oldest are long over.
    static constexpr std::size_t maxRequests = 64;

    // Whom the answer frames that come now belong to.
    enum class Owner {
        // No request is on its way: the frame answers nothing and is dropped.
        none,
        // A request of the chat shown, whose answer runs.
        shown,
        // A request of the chat shown whose answer has ended for the chat (stopped or failed).
        ended,
        // A request of a chat that has been left.
        left,
    };

    // Numbers a chat request that is about to be sent; later requests get higher numbers.
    quint64 nextNumber() { return ++m_lastNumber; }
    // A new chat begins: the requests numbered so far belong to the chat that was left.
    void leave() { m_firstShown = m_lastNumber + 1; }
    bool isShownChats(quint64 number) const { return number >= m_firstShown; }

    // Any written request is not settled: a ping should go before the next one.
    bool hasUnsettled() const { return !m_requests.empty(); }
    // The request numbered `number` went out; `stamp` is the ticket of the last request or ping
    // written before it on the connection. `hold` is kept until the request is settled.
    void written(quint64 number, Ticket stamp, Hold hold);

    Owner owner() const;
    // The request whose answer runs is its chat's last one: a "done" for it, also after a stop or a
    // failure, completes the chat's last turn.
    bool isAnsweringTheLast() const;

    // A "done" came: the request it belongs to is settled.
    void done();
    // No request is on its way, and the last one the chat shown asked for was completed by its
    // "done" as it ran: a frame that comes now can only be a late part of that answer.
    bool isAfterTheShownCompletion() const;
    // An "error" or "credits_exhausted" came: the answer under way has ended for the chat and is in
    // doubt. True when a ping should now mark the point.
    bool failed();
    // Stop: every answer on its way has ended for the chat and is in doubt. True when a ping
    // should now mark the point.
    bool stopped();
    // The pong of the ping `ping` came: the requests in doubt written before it are settled.
    void settleBefore(Ticket ping);
    // The connection has gone: nothing on it will be answered.
    void clear() {
        m_requests.clear();
        m_completedRunning = 0;
    }

    qsizetype size() const { return qsizetype(m_requests.size()); }

private:
    struct Request {
        quint64 number = 0;
        Ticket stamp = 0;
        Hold hold;
        // Its answer has ended for the chat: stopped, or failed.
        bool ended = false;
        // Whether the server still writes some of its answer is unknown: a pong settles it.
        bool inDoubt = false;
    };

    quint64 m_lastNumber = 0;
    quint64 m_firstShown = 1;
    // The request the last "done" settled, when its answer still ran for its chat.
    quint64 m_completedRunning = 0;
    std::deque<Request> m_requests;
};
