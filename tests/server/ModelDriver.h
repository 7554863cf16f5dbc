#pragma once

// What the random-sequence model tests (chat, memories, integrations) share: the fixed table of
// seeds, the local server's behaviour drawn from one matrix for each seed, the log of the frames
// the connection received (to know which came before which step), and the loop that steps and
// checks a model. The fake local server answers on timers of its own (see ServerBehaviour.h), so
// each seed's steps meet its frames wherever they fall; a model's checks hold however they fall.

#include "server/FakeLocalServer.h"
#include "server/WebSocketManager.h"
#include "support/Patience.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>
#include <QWebSocket>

#include <functional>
#include <utility>

// The seeds of a random-sequence test, one data row each (column "seed"). CI runs a fixed table,
// the same every run: the seeds that once found a fault (`found`), then 1 to `count`.
// TOVIX_MODEL_SEED=<n> runs that seed alone; TOVIX_MODEL_SEED=random runs `count` fresh ones
// instead, for exploring, never as a gate: a failing row names its seed, which then joins `found`.
inline void addModelSeeds(const QList<quint32>& found, int count) {
    QTest::addColumn<quint32>("seed");
    const QString chosen = qEnvironmentVariable("TOVIX_MODEL_SEED");
    bool given = false;
    const quint32 one = chosen.toUInt(&given);
    QList<quint32> seeds;
    if (given) {
        seeds = {one};
    } else if (chosen == QLatin1String("random")) {
        for (int i = 0; i < count; ++i)
            seeds.append(QRandomGenerator::global()->generate());
    } else {
        seeds = found;
        for (int i = 1; i <= count; ++i) {
            if (!seeds.contains(quint32(i)))
                seeds.append(quint32(i));
        }
    }
    for (const quint32 seed : std::as_const(seeds))
        QTest::addRow("seed %u", seed) << seed;
}

// How the local server behaves for one seed: pongs at once, late or never; a stop acted on at
// once or late, ending with a "done" or silently; a second chat request queued, cancelling the
// answer on its way, or answered beside it; the first chunk of an answer marked, of each model
// round, or never; list replies on a delay of their own (each request's drawn by its model around
// `listDelayMs`), in the order asked or each as soon as its delay is up.
struct ServerMatrix {
    QString pong;
    int stopDelayMs = 0;
    QString stopEnd;
    QString second;
    int listDelayMs = 0;
    QString isFirst;
    QString listOrder;

    static ServerMatrix draw(quint32 seed) {
        QRandomGenerator random(seed ^ 0x5eed5eedu);
        static const QStringList pongs{"now", "late", "never"};
        static const QStringList ends{"done", "silent"};
        static const QStringList seconds{"queue", "cancel", "beside"};
        ServerMatrix matrix;
        matrix.pong = pongs.at(int(random.bounded(3)));
        matrix.stopDelayMs = random.bounded(2) ? 150 : 0;
        matrix.stopEnd = ends.at(int(random.bounded(2)));
        matrix.second = seconds.at(int(random.bounded(3)));
        matrix.listDelayMs = int(random.bounded(4)) * 40;
        static const QStringList marks{"once", "rounds", "never"};
        static const QStringList orders{"asked", "own"};
        matrix.isFirst = marks.at(int(random.bounded(3)));
        matrix.listOrder = orders.at(int(random.bounded(2)));
        return matrix;
    }

    // The behaviour, with list replies for the request types given.
    QJsonObject behaviour(const QStringList& listTypes = {}) const {
        QJsonObject lists;
        for (const QString& type : listTypes)
            lists.insert(type, QJsonObject{{"delayMs", listDelayMs}, {"order", listOrder}});
        return QJsonObject{{"pong", pong},
                           {"pongDelayMs", 300},
                           {"chat", QJsonObject{{"firstMs", 30},
                                                {"chunkMs", 15},
                                                {"chunks", 4},
                                                {"stopDelayMs", stopDelayMs},
                                                {"stopEnd", stopEnd},
                                                {"second", second},
                                                {"isFirst", isFirst}}},
                           {"lists", lists}};
    }

    QString describe() const {
        return QStringLiteral("pongs %1, stop acted on %2 %3, second request %4, first chunk "
                              "marked %5, lists %6 ms answered %7")
            .arg(pong, stopDelayMs ? QStringLiteral("late") : QStringLiteral("at once"),
                 stopEnd == QLatin1String("done") ? QStringLiteral("with a done")
                                                  : QStringLiteral("silently"),
                 second, isFirst)
            .arg(listDelayMs)
            .arg(listOrder == QLatin1String("own") ? QStringLiteral("each on its own")
                                                   : QStringLiteral("in the order asked"));
    }
};

// Every frame a connection received, in order, across its reconnects: a model notes where the log
// stood at each of its steps, and so knows which frames came before which step. Frames are logged
// once the connection has handled them.
class FrameLog : public QObject {
public:
    explicit FrameLog(WebSocketManager& manager) : m_manager(manager) {
        QObject::connect(&manager, &WebSocketManager::isConnectedChanged, this,
                         [this](bool connected) {
                             if (connected)
                                 hook();
                         });
        hook();
    }

    qsizetype size() const { return m_frames.size(); }
    const QList<QJsonObject>& frames() const { return m_frames; }
    // Waits until `count` more frames than `from` have come; false when they did not.
    bool waitFor(qsizetype from, qsizetype count) {
        return QTest::qWaitFor([&] { return size() >= from + count; }, Patience::processMs);
    }

private:
    void hook() {
        for (QWebSocket* socket : m_manager.findChildren<QWebSocket*>()) {
            if (m_hooked.contains(socket))
                continue;
            m_hooked.append(socket);
            QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                             [this](const QString& text) {
                                 m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
                             });
        }
    }

    WebSocketManager& m_manager;
    QList<QPointer<QWebSocket>> m_hooked;
    QList<QJsonObject> m_frames;
};

// Waits until the connection has written what it was about to (a chat request whose turn came, a
// list request that waited for a reply) and the server has had all of it: an echo written after
// them comes back.
inline bool allWritten(WebSocketManager& manager) {
    const auto pending = [&] {
        const ChatAnswers& chat = manager.chatRequests();
        const ReplyQueue& lists = manager.listRequests();
        bool waiting = chat.waiting() > 0 && !chat.inFlight();
        for (const auto kind : {ReplyQueue::Kind::integrationsPage, ReplyQueue::Kind::memoriesList})
            waiting = waiting || (lists.waiting(kind) && !lists.inFlight(kind));
        return waiting && manager.isConnected();
    };
    if (!QTest::qWaitFor([&] { return !pending(); }, Patience::processMs))
        return false;
    if (!manager.isConnected())
        return true;
    static int echoes = 0;
    const QString marker = QStringLiteral("echo-%1").arg(++echoes);
    if (!manager.sendObject(QJsonObject{{"type", "echo"}, {"marker", marker}}, "echo"))
        return false;
    return QTest::qWaitFor([&] { return manager.customQuickActions().value(0).id == marker; },
                           Patience::processMs);
}

// Waits until the server has had everything the connection wrote, has nothing more on its way
// that the connection is owed (answers, their ends, list replies; a late pong is owed nothing),
// and the connection has handled all it sent. What the server sent may make the connection write
// more (a request that waited for an answer to end): so once more, until the server has received
// nothing but pings between two rounds besides the second round's own echo (which comes after all
// the connection wrote before it).
inline bool settle(FakeLocalServer& server, WebSocketManager& manager) {
    static int settled = 0;
    if (!allWritten(manager))
        return false;
    int received = server.received();
    for (int round = 0; round < 64; ++round) {
        if (!server.idle())
            return false;
        const QString marker = QStringLiteral("settled-%1").arg(++settled);
        server.send(
            QJsonObject{{"type", "quick_actions_list"},
                        {"actions", QJsonArray{QJsonObject{{"id", marker}, {"name", "settled"}}}}});
        if (!QTest::qWaitFor([&] { return manager.customQuickActions().value(0).id == marker; },
                             Patience::processMs))
            return false;
        if (!allWritten(manager))
            return false;
        const int before = std::exchange(received, server.received());
        if (received <= before + 1)
            return true;
    }
    return false;
}

// Runs a model for `steps` steps, checking it after each, then lets the server finish and checks
// what is left. A model has step(), check(), settle() and `lastStep`. A failure names the seed,
// the server's behaviour and the step.
template <typename Model>
void runModel(Model& model, quint32 seed, const ServerMatrix& matrix, int steps) {
    const auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning("random sequence seed: %u (TOVIX_MODEL_SEED=%u repeats it); server: %s; "
                     "last step: %s",
                     seed, seed, qPrintable(matrix.describe()), qPrintable(model.lastStep));
    });
    for (int step = 0; step < steps; ++step) {
        model.step();
        if (QTest::currentTestFailed())
            return;
        model.check();
        if (QTest::currentTestFailed())
            return;
    }
    model.lastStep = QStringLiteral("the end");
    QVERIFY2(model.settle(), "the server did not settle");
    model.check();
}
