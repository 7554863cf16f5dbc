#pragma once

#include "models/FileAttachmentRequest.h"
#include "platform/Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// What one chat request asks: the fields of its "chat" frame, and what it holds while it runs.
struct ChatQuestion {
    QString text;
    QList<FileAttachmentRequest> files;
    std::optional<QString> conversationId;
    // Asked in the conversation its chat was in: it goes out in the conversation its chat is in
    // when it is written (an earlier request's "done" may have named it meanwhile).
    bool followsChat = false;
    std::optional<QStringList> integrations;
    std::optional<QString> systemPrompt;
    bool fastMode = false;
    std::optional<QString> userId;
    bool zeroDataRetention = false;
    // Kept until the request has ended, so that the files it names stay while the server may
    // still read them.
    std::shared_ptr<const void> hold;
    // The clock's time until which it waits for the account to be ready.
    qint64 accountDeadlineMs = 0;
};

// The chat requests of one connection. No request names its answer on the wire and a stop names
// no stream, so a server that keeps the protocol answers one chat request at a time. Here at most
// one is in flight: from the moment it is written until its "done", the connection's end, or, once
// it was stopped, until its answer has settled (its "done", or a quiet time with no frame). An
// error need not be about the answer (an MCP server that failed to start), so it ends the answer
// for the user but not the request: its rest still shows, and the next question stops it. Every
// answer frame belongs to the request in flight; a frame with none in flight is the stray tail of
// a stopped answer.
//
// Requests asked while one is in flight wait, in the order asked, and go out one after the other.
// A question asked while another answer runs stops that answer: the one in flight at once, and
// one still waiting as soon as it has gone out (it is never dropped: the server keeps every
// question asked).
//
// Every request belongs to the chat it was asked in; a new chat leaves the earlier ones' requests
// to their own chats, whose answers then show nowhere.
class ChatAnswers : public QObject {
    Q_OBJECT
public:
    struct Request {
        quint64 number = 0;
        quint64 chat = 0;
        ChatQuestion question;
        // Its answer shows no more: the user stopped it, or a later question came.
        bool stopped = false;
        // An error or a lack of credits ended its answer for the user; what still comes of it
        // shows, for an error need not be about the answer.
        bool failed = false;
    };

    // More waiting requests than this are refused: far more than anyone types while an answer
    // settles.
    static constexpr std::size_t maxWaiting = 32;

    // `quietMs`: how long a stopped answer may stay silent before it counts as over.
    // `pollMs`: how often a request that waits for the account looks again.
    ChatAnswers(int quietMs, int pollMs, Clock* clock = nullptr, QObject* parent = nullptr);

    // Whether the request may go out now; set by the connection (false while it waits for the
    // account, until its deadline).
    std::function<bool(const Request&)> mayGo;
    // Writes the request; false when it did not go out. Set by the connection.
    std::function<bool(const Request&)> write;
    // Writes a stop for the answer in flight. Set by the connection.
    std::function<void()> writeStop;

    // Numbers a new request and queues it; it goes out once nothing is in flight. An answer
    // running now is stopped. 0 when too many wait already.
    quint64 ask(ChatQuestion question);
    // The user stopped the answers: the one in flight, and every waiting one once it has gone out.
    void stop();
    // A new chat begins: every request asked so far belongs to the chat left, which was in
    // `conversationId`.
    void leave(const std::optional<QString>& conversationId);

    // A frame of the answer in flight came (not its "done"): the request it belongs to, null for a
    // stray frame. A stopped answer's quiet time starts again.
    const Request* frame();
    // An error or a lack of credits came: the request in flight whose answer it ends for the user
    // (null when none is in flight). The request stays in flight until its "done" or a stop.
    const Request* fail();
    // A "done" came: the request it ends, which is no longer in flight (none for a stray one).
    std::optional<Request> done();
    // A left chat's request ended with a "done" in `conversationId`: its chat's later requests go
    // out in that conversation.
    void leftChatIsIn(quint64 chat, const QString& conversationId);
    // The connection has gone: nothing written on it will be answered. A request still waiting
    // goes out in turn, on the next connection if one is back in time.
    void clear();

    const Request* inFlight() const { return m_inFlight ? &*m_inFlight : nullptr; }
    // The request that ended last, while no other has gone out since (what it held is gone).
    const Request* lastEnded() const { return m_lastEnded ? &*m_lastEnded : nullptr; }
    quint64 shownChat() const { return m_chat; }
    bool isShown(const Request& request) const { return request.chat == m_chat; }
    // No later request of its chat was asked.
    bool isNewest(const Request& request) const { return request.number == m_lastNumber; }
    // The conversation of a left chat, for its requests that go out later.
    std::optional<QString> leftConversation(quint64 chat) const {
        return m_leftConversations.value(chat);
    }
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }

private:
    void settleLater();
    void end();
    void pump();

    int m_quietMs;
    int m_pollMs;
    quint64 m_lastNumber = 0;
    quint64 m_chat = 1;
    std::optional<Request> m_inFlight;
    std::optional<Request> m_lastEnded;
    std::deque<Request> m_waiting;
    QHash<quint64, std::optional<QString>> m_leftConversations;
    // Ends a stopped answer that stays silent.
    ClockTimer m_quiet;
    // Writes the next request once the one in flight has ended, outside of whatever ended it.
    QTimer m_pump;
};
