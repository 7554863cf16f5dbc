#pragma once

// How the stand-in server answers when a test asks it to behave like a server that handles each
// message on its own, on real timers: chat answers streamed chunk by chunk, stops acted on at once
// or late, with or without a final "done", a second chat request queued, cancelling the first
// silently or streamed beside it, pongs at once, late or never, and list replies each on its own
// delay, in the order asked or each in a task of its own, lost, duplicated or unreadable. It counts
// the chat requests that come while an earlier answer on their connection still runs.
//
// Behaviour (the "behaviour" object of the script, or a "__behaviour" control frame):
//   "pong":  "now" (default) | "late" (after "pongDelayMs", default 500) | "never"
//   "chat":  {"firstMs": 80, "chunkMs": 40, "chunks": 4,     the timing and length of an answer
//             "stopDelayMs": 0,                               how long a stop takes to act
//             "stopEnd": "done" | "silent",                   what a stopped answer ends with
//             "second": "queue" | "cancel" | "beside",        what a chat request does to the
//                                                             answers on their way
//             "isFirst": "once" | "rounds" | "never"}         which chunks are marked first: the
//                                                             answer's, each model round's (every
//                                                             other chunk), or none
//   "lists": {"<request type>": {"delayMs": N,                for list_memories and
//                                "order": "asked" | "own"}}   list_composio_integrations: replies
//                                                             in the order asked, or each when its
//                                                             own delay is up
// A frame {"type":"echo","marker":M} is answered at once with a quick-actions list whose one
// action has the id M: a client's round trip, which shows that the server has had every frame the
// client sent before it.
// Plans (a "__plan" control frame {"for": "<type>", "plans": [...]}) shape the next requests of a
// type, one each, before the behaviour's defaults:
//   chat:  {"chunks": N, "firstMs": N, "end": "done" | "error" | "credits" | "errorThenDone" |
//           "creditsThenDone" | "nothing", "unrelatedErrorAfter": K}
//   lists: {"delayMs": N, "fate": "reply" | "lost" | "duplicate" | "unreadable" | "failed"}
//
// An answer names its request: the last word of the request's "text" is its tag, each chunk is
// "<tag>.<i> ", its "done" names the request's conversation (or "conv-<tag>" for a new one),
// "a-<tag>" and "u-<tag>". The n-th memories list (counted over the server's life) holds the one
// memory "v<n>"; an integrations page of a search holds "<search or all>:<i>" of 35.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWebSocket;

class ServerBehaviour : public QObject {
public:
    explicit ServerBehaviour(QObject* parent = nullptr) : QObject(parent) {}

    void configure(const QJsonObject& behaviour) { m_behaviour = behaviour; }
    void plan(const QString& type, const QJsonArray& plans);
    // Answers the frame when the behaviour covers its type; false when the script should.
    bool take(QWebSocket* socket, const QJsonObject& frame);
    // Timers still to fire: answers, stops and replies on their way. Late pongs are not counted:
    // a server answers pings in a task of its own, and a client keeps pinging, so a server whose
    // pongs come late always has one on its way; nothing a client is owed waits for one.
    int busy() const { return m_busy; }
    int overlaps() const { return m_overlaps; }
    void forget(QWebSocket* socket);

private:
    struct Answer {
        QString tag;
        QString conversation;
        int chunks = 0;
        int firstMs = 0;
        QString end;
        int unrelatedErrorAfter = 0;
        int sent = 0;
        bool started = false;
        bool over = false;
    };
    using AnswerPtr = std::shared_ptr<Answer>;
    struct Reply {
        bool ready = false;
        QStringList frames;
    };
    struct Connection {
        QList<AnswerPtr> answers;
        QHash<QString, QList<std::shared_ptr<Reply>>> outboxes;
    };

    QJsonObject chat() const { return m_behaviour.value("chat").toObject(); }
    QJsonObject nextPlan(const QString& type);
    // Runs `work` after `ms` while the connection lasts; `counted` timers keep the server busy.
    void later(int ms, QPointer<QWebSocket> socket, std::function<void()> work,
               bool counted = true);
    void send(QWebSocket* socket, const QJsonObject& frame);

    void pong(QWebSocket* socket);
    void ask(QWebSocket* socket, const QJsonObject& frame);
    void start(QWebSocket* socket, const AnswerPtr& answer);
    void step(QWebSocket* socket, const AnswerPtr& answer);
    void finish(QWebSocket* socket, const AnswerPtr& answer, const QString& end);
    void stop(QWebSocket* socket);
    void list(QWebSocket* socket, const QString& type, const QJsonObject& frame);
    QStringList listReply(const QString& type, const QJsonObject& frame, const QString& fate);
    void flush(QWebSocket* socket, const QString& type);

    QJsonObject m_behaviour;
    QHash<QString, QJsonArray> m_plans;
    QHash<QWebSocket*, Connection> m_connections;
    QHash<QString, int> m_counts;
    int m_busy = 0;
    int m_overlaps = 0;
};
