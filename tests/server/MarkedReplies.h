#pragma once

// What the random-sequence tests of the panes share: the requests on the fake local server's
// wire whose answers have not reached the test yet, in order. Each answer the fake sends is
// followed by a marker message (the connection's custom quick actions become one action named by
// the marker), so once the connection has handled a marker it has handled every answer before it.
// A request answered late (FakeLocalServer::held()) has no marker until it is released.

#include "server/FakeLocalServer.h"
#include "server/WebSocketManager.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <functional>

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

// Prints how to repeat a sequence that failed.
inline auto reportSeedOnFailure(quint32 seed) {
    return qScopeGuard([seed] {
        if (QTest::currentTestFailed())
            qWarning("random sequence seed: %u (TOVIX_MODEL_SEED=%u repeats it)", seed, seed);
    });
}

template <typename Request> class MarkedReplies {
public:
    struct Entry {
        QString marker; // empty while held
        Request request;
    };

    QString newMarker() { return QStringLiteral("marker-%1").arg(++m_markers); }
    // The script step that sends the marker.
    static QJsonObject markerStep(const QString& marker) {
        return QJsonObject{
            {"send", QJsonObject{{"type", "quick_actions_list"},
                                 {"actions",
                                  QJsonArray{QJsonObject{{"id", marker}, {"name", "marker"}}}}}}};
    }

    // A request reached the server; an empty marker: it is held.
    void sent(const QString& marker, const Request& request) {
        m_wire.append(Entry{marker, request});
    }
    // The first request held, if any.
    Entry* held() {
        for (Entry& entry : m_wire) {
            if (entry.marker.isEmpty())
                return &entry;
        }
        return nullptr;
    }
    // Answers the held request with `steps` (none: never), followed by its marker; what waited
    // behind it follows.
    void release(Entry& held, QJsonArray steps, FakeLocalServer& server) {
        held.marker = newMarker();
        steps.append(markerStep(held.marker));
        server.release(steps);
    }
    // Nothing sent so far will be answered (the connection dropped).
    void clear() { m_wire.clear(); }

    // Waits until the connection has handled every marker that can come, then hands the
    // requests answered before it to `apply`, in wire order; false when they did not come.
    bool catchUp(const WebSocketManager& manager,
                 const std::function<void(const Request&)>& apply) {
        QString last;
        qsizetype answered = 0;
        for (const Entry& entry : std::as_const(m_wire)) {
            if (entry.marker.isEmpty())
                break;
            last = entry.marker;
            ++answered;
        }
        if (!last.isEmpty() &&
            !QTest::qWaitFor([&] { return manager.customQuickActions().value(0).id == last; },
                             Patience::processMs))
            return false;
        for (qsizetype i = 0; i < answered; ++i)
            apply(m_wire.takeFirst().request);
        return true;
    }

private:
    int m_markers = 0;
    QList<Entry> m_wire;
};
