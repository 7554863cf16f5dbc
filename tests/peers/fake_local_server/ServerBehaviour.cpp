#include "ServerBehaviour.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace {

constexpr int catalogueSize = 35;

QString tagOf(const QString& text) {
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return words.isEmpty() ? QStringLiteral("x") : words.last();
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject memory(const QString& id) {
    return QJsonObject{{"id", id},
                       {"content", "Version " + id},
                       {"category", "general"},
                       {"importance", 5},
                       {"created_at", qint64(1700000000000)},
                       {"updated_at", qint64(1700000000000)}};
}

QJsonObject integration(const QString& id) {
    return QJsonObject{{"id", id},
                       {"name", id.toUpper()},
                       {"description", "Tools for " + id},
                       {"icon", "🧩"},
                       {"connected", false}};
}

} // namespace

void ServerBehaviour::plan(const QString& type, const QJsonArray& plans) {
    QJsonArray& queued = m_plans[type];
    for (const QJsonValue plan : plans)
        queued.append(plan);
}

QJsonObject ServerBehaviour::nextPlan(const QString& type) {
    QJsonArray& queued = m_plans[type];
    if (queued.isEmpty())
        return {};
    const QJsonObject plan = queued.first().toObject();
    queued.removeFirst();
    return plan;
}

bool ServerBehaviour::take(QWebSocket* socket, const QJsonObject& frame) {
    const QString type = frame.value("type").toString();
    // A test's round trip: answered at once on the connection, after everything it sent before.
    if (type == QLatin1String("echo")) {
        send(socket, QJsonObject{{"type", "quick_actions_list"},
                                 {"actions",
                                  QJsonArray{QJsonObject{{"id", frame.value("marker").toString()},
                                                         {"name", "echo"}}}}});
        return true;
    }
    if (type == QLatin1String("ping") && m_behaviour.contains("pong")) {
        pong(socket);
        return true;
    }
    if (m_behaviour.contains("chat")) {
        if (type == QLatin1String("chat")) {
            ask(socket, frame);
            return true;
        }
        if (type == QLatin1String("stop_stream")) {
            stop(socket);
            return true;
        }
    }
    if (m_behaviour.value("lists").toObject().contains(type)) {
        list(socket, type, frame);
        return true;
    }
    return false;
}

void ServerBehaviour::forget(QWebSocket* socket) {
    m_connections.remove(socket);
}

void ServerBehaviour::later(int ms, QPointer<QWebSocket> socket, std::function<void()> work,
                            bool counted) {
    m_busy += counted ? 1 : 0;
    QTimer::singleShot(std::max(ms, 0), this, [this, socket, work = std::move(work), counted] {
        m_busy -= counted ? 1 : 0;
        if (socket && m_connections.contains(socket.data()))
            work();
    });
}

void ServerBehaviour::send(QWebSocket* socket, const QJsonObject& frame) {
    socket->sendTextMessage(compact(frame));
}

void ServerBehaviour::pong(QWebSocket* socket) {
    const QString pong = m_behaviour.value("pong").toString();
    m_connections[socket];
    if (pong == QLatin1String("never"))
        return;
    const int delay =
        pong == QLatin1String("late") ? m_behaviour.value("pongDelayMs").toInt(500) : 0;
    const QPointer<QWebSocket> guarded(socket);
    if (delay == 0) {
        send(socket, QJsonObject{{"type", "pong"}});
        return;
    }
    later(
        delay, guarded,
        [this, guarded] {
            send(guarded, QJsonObject{{"type", "pong"}});
        },
        false);
}

// A chat request: queued behind the answers on their way, cancelling them silently, or answered
// beside them.
void ServerBehaviour::ask(QWebSocket* socket, const QJsonObject& frame) {
    const QJsonObject plan = nextPlan(QStringLiteral("chat"));
    auto answer = std::make_shared<Answer>();
    answer->tag = tagOf(frame.value("text").toString());
    answer->conversation =
        frame.value("conversationId").toString(QStringLiteral("conv-") + answer->tag);
    answer->chunks = plan.value("chunks").toInt(chat().value("chunks").toInt(4));
    answer->firstMs = plan.value("firstMs").toInt(chat().value("firstMs").toInt(80));
    answer->end = plan.value("end").toString(QStringLiteral("done"));
    answer->unrelatedErrorAfter = plan.value("unrelatedErrorAfter").toInt(0);
    Connection& connection = m_connections[socket];
    if (!connection.answers.isEmpty())
        ++m_overlaps;
    const QString second = chat().value("second").toString(QStringLiteral("queue"));
    if (second == QLatin1String("cancel")) {
        for (const AnswerPtr& earlier : std::as_const(connection.answers))
            earlier->over = true;
        connection.answers.clear();
    }
    connection.answers.append(answer);
    if (second != QLatin1String("queue") || connection.answers.size() == 1)
        start(socket, answer);
}

void ServerBehaviour::start(QWebSocket* socket, const AnswerPtr& answer) {
    answer->started = true;
    const QPointer<QWebSocket> guarded(socket);
    later(answer->firstMs, guarded, [this, guarded, answer] { step(guarded, answer); });
}

void ServerBehaviour::step(QWebSocket* socket, const AnswerPtr& answer) {
    if (answer->over)
        return;
    if (answer->sent == answer->chunks) {
        finish(socket, answer, answer->end);
        return;
    }
    const int index = ++answer->sent;
    QJsonObject chunk{{"type", "chunk"},
                      {"text", QStringLiteral("%1.%2 ").arg(answer->tag).arg(index)}};
    const QString marked = chat().value("isFirst").toString(QStringLiteral("once"));
    if ((index == 1 && marked == QLatin1String("once")) ||
        (index % 2 == 1 && marked == QLatin1String("rounds"))) {
        chunk.insert("isFirst", true);
        chunk.insert("timeToFirstChunkMs", answer->firstMs);
    }
    send(socket, chunk);
    if (index == answer->unrelatedErrorAfter)
        send(socket,
             QJsonObject{{"type", "error"}, {"error", "Failed to connect MCP server 'files'"}});
    const QPointer<QWebSocket> guarded(socket);
    later(chat().value("chunkMs").toInt(40), guarded,
          [this, guarded, answer] { step(guarded, answer); });
}

// The answer is over: it ends with `end`, and in a queue the next answer begins.
void ServerBehaviour::finish(QWebSocket* socket, const AnswerPtr& answer, const QString& end) {
    answer->over = true;
    const QJsonObject done{{"type", "done"},
                           {"conversationId", answer->conversation},
                           {"messageId", "a-" + answer->tag},
                           {"userMessageId", "u-" + answer->tag},
                           {"tokenCount", answer->sent},
                           {"durationMs", 100}};
    const QJsonObject error{{"type", "error"}, {"error", answer->tag + " failed"}};
    const QJsonObject credits{{"type", "credits_exhausted"}, {"message", "No credits left."}};
    if (end.startsWith(QLatin1String("error")))
        send(socket, error);
    if (end.startsWith(QLatin1String("credits")))
        send(socket, credits);
    if (end == QLatin1String("done") || end.endsWith(QLatin1String("ThenDone")))
        send(socket, done);
    Connection& connection = m_connections[socket];
    connection.answers.removeAll(answer);
    if (!connection.answers.isEmpty() && !connection.answers.first()->started)
        start(socket, connection.answers.first());
}

// A stop acts on the answers being streamed (in a queue, the one at its head), at once or late,
// and ends each with a "done" or with nothing.
void ServerBehaviour::stop(QWebSocket* socket) {
    Connection& connection = m_connections[socket];
    const bool queued =
        chat().value("second").toString(QStringLiteral("queue")) == QLatin1String("queue");
    QList<AnswerPtr> running;
    for (const AnswerPtr& answer : std::as_const(connection.answers)) {
        if (answer->started)
            running.append(answer);
        if (queued)
            break;
    }
    const QString end = chat().value("stopEnd").toString(QStringLiteral("done"));
    const int delay = chat().value("stopDelayMs").toInt(0);
    const QPointer<QWebSocket> guarded(socket);
    for (const AnswerPtr& answer : std::as_const(running)) {
        const auto act = [this, guarded, answer, end] {
            if (!answer->over)
                finish(guarded, answer,
                       end == QLatin1String("done") ? QStringLiteral("done")
                                                    : QStringLiteral("nothing"));
        };
        if (delay == 0)
            act();
        else
            later(delay, guarded, act);
    }
}

// A list request is answered on its own delay; in the order asked, never before the earlier ones of
// its type, or each as soon as its own delay is up.
void ServerBehaviour::list(QWebSocket* socket, const QString& type, const QJsonObject& frame) {
    const QJsonObject plan = nextPlan(type);
    const QJsonObject defaults = m_behaviour.value("lists").toObject().value(type).toObject();
    const int delay = plan.value("delayMs").toInt(defaults.value("delayMs").toInt(0));
    auto reply = std::make_shared<Reply>();
    reply->frames = listReply(type, frame, plan.value("fate").toString(QStringLiteral("reply")));
    if (defaults.value("order").toString() == QLatin1String("own")) {
        const QPointer<QWebSocket> guarded(socket);
        later(delay, guarded, [guarded, reply] {
            for (const QString& text : std::as_const(reply->frames))
                guarded->sendTextMessage(text);
        });
        return;
    }
    m_connections[socket].outboxes[type].append(reply);
    const QPointer<QWebSocket> guarded(socket);
    later(delay, guarded, [this, guarded, type, reply] {
        reply->ready = true;
        flush(guarded, type);
    });
}

QStringList ServerBehaviour::listReply(const QString& type, const QJsonObject& frame,
                                       const QString& fate) {
    const int number = ++m_counts[type];
    if (fate == QLatin1String("lost"))
        return {};
    QJsonObject reply;
    if (type == QLatin1String("list_memories")) {
        QJsonObject entry = memory(QStringLiteral("v%1").arg(number));
        if (fate == QLatin1String("unreadable"))
            entry.remove("importance");
        reply =
            QJsonObject{{"type", "memories_list"}, {"memories", QJsonArray{entry}}, {"total", 1}};
    } else {
        const QString search = frame.value("query").toString();
        const int offset = frame.value("offset").toInt();
        const int limit = frame.value("limit").toInt(10);
        QJsonArray items;
        if (fate != QLatin1String("failed")) {
            for (int i = offset; i < std::min(offset + limit, catalogueSize); ++i)
                items.append(integration((search.isEmpty() ? QStringLiteral("all") : search) + ':' +
                                         QString::number(i)));
        }
        if (fate == QLatin1String("unreadable") && !items.isEmpty()) {
            QJsonObject broken = items.first().toObject();
            broken.insert("name", 5);
            items.replace(0, broken);
        }
        reply = QJsonObject{{"type", "composio_integrations"},
                            {"configured", true},
                            {"offset", offset},
                            {"limit", limit},
                            {"total", catalogueSize},
                            {"hasMore", offset + limit < catalogueSize},
                            {"integrations", items}};
        if (fate == QLatin1String("failed"))
            reply.insert("error", "Composio is not configured");
    }
    const QString text = compact(reply);
    return fate == QLatin1String("duplicate") ? QStringList{text, text} : QStringList{text};
}

void ServerBehaviour::flush(QWebSocket* socket, const QString& type) {
    QList<std::shared_ptr<Reply>>& outbox = m_connections[socket].outboxes[type];
    while (!outbox.isEmpty() && outbox.first()->ready) {
        for (const QString& text : std::as_const(outbox.first()->frames))
            socket->sendTextMessage(text);
        outbox.removeFirst();
    }
}
