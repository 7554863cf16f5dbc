#pragma once

#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

// The chat requests begun on one connection, and whose answer each incoming answer frame is. The
// wire names no request, but it says where an answer begins: its first chunk is marked. Answers
// begin in the order asked, and a server may drop an earlier one without a word (on a stop, on a
// failure, or when the next request comes), so the rule is:
//
//   A marked first chunk begins the answer of the newest request. Every other frame of an answer
//   (chunks, activity, pictures, the "done") belongs to the answer that began last, or, while
//   none has begun since its "done", to the newest request.
//
// So the rest of an answer that began before a later request was asked reaches only its own
// request, whatever the server does with stops, errors and pings, and whatever it sends for the
// newest request reaches it. Where the newest request was given an earlier one's answer, the
// frames tell later: a second first chunk for it means that a server working through its requests
// one after the other began the earlier answer first, and a "done" naming a conversation of a
// chat that was left means that the answer was that chat's. The newest request then hands back
// what it showed and waits for its own answer again.
//
// What the frames cannot tell is read in order of arrival: two answers streamed at once mix in
// the newest request's turn, and a server that marks no first chunk has every frame read as the
// newest request's.
//
// The files a request names are held until a "done" lets them go, one hold per "done" in the
// order asked: a server that answers one request after the other never reads a request's files
// after that request's "done", and one that ends an answer without a "done" makes later holds
// last longer, never shorter. The connection's end lets go of all of them.
class ChatAnswers {
public:
    using Hold = std::shared_ptr<const void>;
    // Requests beyond this many are forgotten, oldest first: by then the oldest are long over.
    static constexpr std::size_t maxRequests = 64;

    // The request an answer frame belongs to.
    struct Owner {
        // 0: none (no request begun, or the frame belongs to a chat that was left).
        quint64 request = 0;
        // The newest request begun on the connection.
        bool newest = false;
        // The user stopped it: what still comes of it shows no more, though its "done" completes
        // its turn.
        bool stopped = false;
    };
    struct Reading {
        Owner owner;
        // The newest request showed another's answer: it hands it back to that request (0 when
        // that is no request of the chat shown, or one that was stopped) and waits again.
        std::optional<quint64> handBack;
    };

    // Numbers a chat request that is about to be sent, in `conversationId`; it is the newest now.
    quint64 begin(const std::optional<QString>& conversationId);
    // The request went out; `hold` is kept until a "done" or the connection's end lets it go.
    void written(quint64 number, Hold hold);
    // The request did not go out: no answer will come for it.
    void unsent(quint64 number);
    // A new chat begins: every request begun so far belongs to the chat left, and so does its
    // conversation.
    void leave(const std::optional<QString>& conversationId);
    // The user stopped the answers on their way.
    void stop();

    Reading firstChunk();
    // Any other frame of an answer but its "done".
    Owner frame() const;
    Reading done(const QString& conversationId);

    // The connection has gone: nothing written on it will be answered.
    void clear();

    bool isShownChats(quint64 number) const;
    qsizetype size() const { return qsizetype(m_requests.size()); }
    qsizetype holds() const { return qsizetype(m_holds.size()); }

private:
    struct Request {
        quint64 number = 0;
        bool written = false;
        bool left = false;
        bool stopped = false;
        // An answer began for it, as the frames read.
        bool begun = false;
        // Its "done" came, as the frames read.
        bool done = false;
    };

    Request* find(quint64 number);
    Owner ownerOf(const Request& request) const;
    Request* newest() { return m_requests.empty() ? nullptr : &m_requests.back(); }

    quint64 m_lastNumber = 0;
    quint64 m_firstShown = 1;
    // The request whose answer began last and has had no "done" since; 0 for none.
    quint64 m_open = 0;
    std::deque<Request> m_requests;
    std::deque<Hold> m_holds;
    // The conversations of chats that were left: a "done" naming one is no answer to a later chat.
    QSet<QString> m_leftConversations;
};
