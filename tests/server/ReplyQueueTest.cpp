#include "server/ReplyQueue.h"

#include <QtTest>

#include <memory>

namespace {
using Kind = ReplyQueue::Kind;
using Ticket = ReplyQueue::Ticket;

// A queue whose pings are written at once, with what it reports.
struct Fixture {
    explicit Fixture(int deadlineMs = 60000, int graceMs = 60000) : queue(deadlineMs, graceMs) {
        queue.sendPing = [this] {
            ++pings;
            if (pingsGoOut)
                queue.pingWritten();
        };
        queue.overdue = [this](Kind, Ticket ticket) { overdue.append(ticket); };
        queue.lost = [this](Kind, Ticket ticket) { lost.append(ticket); };
    }
    Ticket send(Kind kind, qint64 key = 0) {
        return queue.send(kind, key, [] { return true; });
    }

    ReplyQueue queue;
    bool pingsGoOut = true;
    int pings = 0;
    QList<Ticket> overdue;
    QList<Ticket> lost;
};
} // namespace

// The requests on one connection whose replies name no request: which request a reply answers,
// and when one is given up.
class ReplyQueueTest : public QObject {
    Q_OBJECT

private slots:
    // A reply answers the oldest request still waiting for its kind and key; one that answers
    // nothing known gives 0.
    void repliesAnswerTheOldestOfTheirKindAndKey() {
        Fixture f;
        const Ticket list = f.send(Kind::memoriesList);
        const Ticket first = f.send(Kind::integrationsPage, 0);
        const Ticket further = f.send(Kind::integrationsPage, 10);
        QVERIFY(list && first && further);
        QVERIFY(list < first && first < further);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 10), further);
        QCOMPARE(f.queue.answered(Kind::memoriesList), list);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 0), first);
        QCOMPARE(f.queue.answered(Kind::memoriesList), Ticket(0));
        QCOMPARE(f.pings, 0);
        QCOMPARE(f.queue.size(), 0);
        QVERIFY(f.lost.isEmpty());
    }

    // A request that was not written waits for nothing.
    void unwrittenRequestHasNoTicket() {
        Fixture f;
        QCOMPARE(f.queue.send(Kind::memoriesList, 0, [] { return false; }), Ticket(0));
        QCOMPARE(f.queue.size(), 0);
        QCOMPARE(f.queue.answered(Kind::memoriesList), Ticket(0));
    }

    // A ping goes out before a request exactly when another of its kind and key still waits.
    void pingGoesBeforeARequestWhoseLikeStillWaits_data() {
        QTest::addColumn<int>("earlierKind");
        QTest::addColumn<qint64>("earlierKey");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("laterKind");
        QTest::addColumn<qint64>("laterKey");
        QTest::addColumn<int>("pings");
        const int list = int(Kind::memoriesList);
        const int page = int(Kind::integrationsPage);
        QTest::newRow("list after a waiting list") << list << 0ll << "" << list << 0ll << 1;
        QTest::newRow("list after a waiting list and a ping")
            << list << 0ll << "ping" << list << 0ll << 0;
        QTest::newRow("list after an answered list") << list << 0ll << "answer" << list << 0ll << 0;
        QTest::newRow("first page after a waiting first page")
            << page << 0ll << "" << page << 0ll << 1;
        QTest::newRow("first page after a waiting further page")
            << page << 10ll << "" << page << 0ll << 0;
        QTest::newRow("page after a waiting list") << list << 0ll << "" << page << 0ll << 0;
    }
    void pingGoesBeforeARequestWhoseLikeStillWaits() {
        QFETCH(int, earlierKind);
        QFETCH(qint64, earlierKey);
        QFETCH(QString, then);
        QFETCH(int, laterKind);
        QFETCH(qint64, laterKey);
        QFETCH(int, pings);
        Fixture f;
        f.send(Kind(earlierKind), earlierKey);
        if (then == "answer")
            f.queue.answered(Kind(earlierKind), earlierKey);
        else if (then == "ping")
            f.queue.pingWritten();
        QStringList order;
        f.queue.sendPing = [&] {
            order << "ping";
            f.queue.pingWritten();
        };
        f.queue.send(Kind(laterKind), laterKey, [&] {
            order << "request";
            return true;
        });
        QCOMPARE(order.count("ping"), pings);
        QCOMPARE(order.last(), QStringLiteral("request"));
    }

    // A pong gives up every request written before its ping: the reply that comes next is the
    // next request's, not the lost one's.
    void pongGivesUpWhatWasWrittenBeforeItsPing() {
        Fixture f;
        const Ticket lostList = f.send(Kind::memoriesList);
        const Ticket otherKind = f.send(Kind::integrationsPage, 0);
        const Ticket next = f.send(Kind::memoriesList); // a ping goes first
        QCOMPARE(f.pings, 1);
        QCOMPARE(f.queue.answered(Kind::ping), Ticket(otherKind + 1));
        QCOMPARE(f.lost, (QList<Ticket>{lostList, otherKind}));
        QCOMPARE(f.queue.answered(Kind::memoriesList), next);
        QCOMPARE(f.queue.size(), 0);
    }

    // A reply that comes after its deadline, before the pong of the ping sent behind it, still
    // answers its own request; the pong then gives up nothing.
    void lateReplyStillAnswersItsOwnRequest() {
        Fixture f(20);
        const Ticket list = f.send(Kind::memoriesList);
        QTRY_COMPARE(f.overdue, QList<Ticket>{list});
        QCOMPARE(f.pings, 1);
        QCOMPARE(f.queue.answered(Kind::memoriesList), list);
        QVERIFY(f.queue.answered(Kind::ping) != 0);
        QVERIFY(f.lost.isEmpty());
        QCOMPARE(f.queue.size(), 0);
    }

    // An overdue request gets a ping behind it, and its pong gives it up.
    void overdueRequestIsGivenUpByThePongBehindIt() {
        Fixture f(20);
        const Ticket page = f.send(Kind::integrationsPage, 10);
        QTRY_COMPARE(f.overdue, QList<Ticket>{page});
        QCOMPARE(f.pings, 1);
        QVERIFY(f.queue.isWaiting(page));
        f.queue.answered(Kind::ping);
        QCOMPARE(f.lost, QList<Ticket>{page});
        QVERIFY(!f.queue.isWaiting(page));
        // A ping already behind it is enough.
        Fixture g(20);
        const Ticket list = g.send(Kind::memoriesList);
        g.queue.pingWritten();
        QTRY_COMPARE(g.overdue, QList<Ticket>{list});
        QCOMPARE(g.pings, 0);
    }

    // When no pong comes either, an overdue request is given up a grace after its deadline. That
    // ends its wait, not its place: its reply, should it come after all, is dropped rather than
    // taken for the next request of its kind, and the pong of a ping behind it settles it quietly.
    void graceEndsTheWaitNotTheMatching() {
        Fixture f(20, 20);
        f.pingsGoOut = false;
        const Ticket given = f.send(Kind::memoriesList);
        QTRY_COMPARE(f.lost, QList<Ticket>{given});
        QCOMPARE(f.overdue, QList<Ticket>{given});
        QVERIFY(!f.queue.isWaiting(given));
        const Ticket next = f.send(Kind::memoriesList); // a ping goes first
        QCOMPARE(f.pings, 2);
        QCOMPARE(f.queue.answered(Kind::memoriesList), Ticket(0));
        QCOMPARE(f.queue.answered(Kind::memoriesList), next);

        // Never answered: the pong behind it settles it, and the reply after that is the next's.
        Fixture g(20, 20);
        g.pingsGoOut = false;
        const Ticket unanswered = g.send(Kind::integrationsPage, 10);
        QTRY_COMPARE(g.lost, QList<Ticket>{unanswered});
        g.queue.pingWritten();
        const Ticket later = g.send(Kind::integrationsPage, 10);
        QVERIFY(g.queue.answered(Kind::ping) != 0);
        QCOMPARE(g.lost, QList<Ticket>{unanswered}); // told once
        QCOMPARE(g.queue.answered(Kind::integrationsPage, 10), later);
        QCOMPARE(g.queue.size(), 0);
    }

    // A pong answers the oldest ping however late it comes: it settles what was written before
    // its own ping, never what was written after it.
    void latePongSettlesItsOwnPing() {
        Fixture f(20, 20);
        f.pingsGoOut = false;
        const Ticket late = f.queue.lastTicket() + 1;
        f.queue.pingWritten();
        const Ticket before = f.send(Kind::memoriesList);
        // By the time the request is given up, the ping before it has waited as long.
        QTRY_COMPARE(f.lost, QList<Ticket>{before});
        const Ticket due = f.send(Kind::integrationsPage, 10);
        f.queue.pingWritten();
        QCOMPARE(f.queue.answered(Kind::ping), late);
        QVERIFY(f.queue.isWaiting(due));
        QCOMPARE(f.lost, QList<Ticket>{before});
        // The next pong is the second ping's: now the request before it is settled.
        QCOMPARE(f.queue.answered(Kind::ping), late + 3);
        QCOMPARE(f.lost, (QList<Ticket>{before, due}));
        QCOMPARE(f.queue.size(), 0);
    }

    // A connection lost while the queue reports (the ping behind an overdue request could not be
    // written, or whoever is told ends the connection) leaves nothing more to report.
    void clearWhileReportingEndsTheReport_data() {
        QTest::addColumn<QString>("clearedBy");
        QTest::newRow("the ping behind it") << "ping";
        QTest::newRow("the first report") << "report";
    }
    void clearWhileReportingEndsTheReport() {
        QFETCH(QString, clearedBy);
        Fixture f(20, 60000);
        if (clearedBy == "ping") {
            f.queue.sendPing = [&] {
                ++f.pings;
                f.queue.clear();
            };
        } else {
            f.queue.overdue = [&](Kind, Ticket ticket) {
                f.overdue.append(ticket);
                f.queue.clear();
            };
        }
        const Ticket first = f.send(Kind::memoriesList);
        f.send(Kind::integrationsPage, 0);
        QTRY_COMPARE(f.queue.size(), 0);
        QCOMPARE(f.overdue, clearedBy == "ping" ? QList<Ticket>{} : QList<Ticket>{first});
        QVERIFY(f.lost.isEmpty());
    }

    // A server that answers no ping cannot make the queue grow for ever: beyond its bound the
    // oldest goes, and a request still waited for is given up.
    void queueIsBounded() {
        Fixture f;
        const Ticket oldest = f.send(Kind::memoriesList);
        for (qsizetype i = 0; i < ReplyQueue::maxEntries; ++i)
            f.queue.pingWritten();
        QCOMPARE(f.queue.size(), ReplyQueue::maxEntries);
        QCOMPARE(f.lost, QList<Ticket>{oldest});
        QCOMPARE(f.queue.answered(Kind::memoriesList), Ticket(0));
    }

    // A lost connection forgets everything without telling anyone; tickets keep growing.
    void clearForgetsQuietly() {
        Fixture f(20);
        const Ticket before = f.send(Kind::memoriesList);
        f.queue.clear();
        QCOMPARE(f.queue.size(), 0);
        // The request after it goes past its deadline later: only it is reported.
        const Ticket after = f.send(Kind::memoriesList);
        QVERIFY(after > before);
        QCOMPARE(f.pings, 0);
        QTRY_COMPARE(f.overdue, QList<Ticket>{after});
        QVERIFY(f.lost.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ReplyQueueTest)
#include "ReplyQueueTest.moc"
