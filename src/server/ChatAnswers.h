#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

// The chat requests begun on one connection, the answers that came for them, and whose answer
// each incoming frame is. The wire names no request, but it says where an answer begins: its
// first chunk is marked. A server answers requests in the order asked, and may drop one without
// a word (on a stop, on a failure, or when the next request comes), so the rule is:
//
//   Answers belong to requests in the order both came, each to the latest request it can: the
//   newest answer to the newest request, every earlier answer to a request before the next
//   answer's, and none to a request asked after it began.
//
// Every other frame of an answer (chunks, activity, pictures, its "done") follows the answer that
// began last; with none running, it is the newest request's. So the rest of an answer that began
// before a later request was asked reaches only its own request, whatever the server does with
// stops, errors and pings, and what the server sends for the newest request always reaches it.
// Where the newest request was given an earlier one's answer (a server that works through its
// requests one after the other began that first), the frames tell later: another answer begins,
// or a "done" names the conversation of a chat that was left. The answers then move back to the
// requests they belong to, and the newest request waits for its own again.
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
    // Requests and answers beyond this many are forgotten, oldest first: by then they are long
    // over.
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
    // What request `from` showed was the answer of request `to`: 0 when that is a request the chat
    // shown does not show (one of a chat that was left, or one that was stopped).
    struct Move {
        quint64 from = 0;
        quint64 to = 0;
        // The answer had its "done".
        bool done = false;
    };
    struct Reading {
        Owner owner;
        // Answers that move back to the requests they belong to, the earliest first.
        QList<Move> moves;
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
    // The request `number` as an owner of frames: none when it is unknown or of a left chat.
    Owner ownerOf(quint64 number) const;
    qsizetype size() const { return qsizetype(m_requests.size()); }
    qsizetype holds() const { return qsizetype(m_holds.size()); }

private:
    struct Request {
        quint64 number = 0;
        bool written = false;
        bool left = false;
        bool stopped = false;
    };
    struct Answer {
        quint64 owner = 0;
        bool done = false;
    };

    qsizetype indexOf(quint64 number) const;
    const Request* find(quint64 number) const;
    // Gives a new answer to `latest`, the latest request it can belong to, and moves the earlier
    // answers back as far as they must; false (and nothing moved) when they cannot make room.
    bool place(Answer answer, quint64 latest, QList<Move>* moves);
    void keepBounded();

    quint64 m_lastNumber = 0;
    quint64 m_firstShown = 1;
    std::deque<Request> m_requests;
    // The answers that began, in order; the last runs until its "done".
    std::deque<Answer> m_answers;
    bool m_lastAnswerRuns = false;
    std::deque<Hold> m_holds;
    // The conversations of chats that were left: a "done" naming one is no answer to a later chat.
    QSet<QString> m_leftConversations;
};
