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

// The requests on one connection whose replies name no request: which request a reply is taken
// for, and when one is given up and leaves.
class ReplyQueueTest : public QObject {
    Q_OBJECT

    // The server has answered a ping on this connection.
    static void hearPong(Fixture& f) {
        f.queue.pingWritten();
        QVERIFY(f.queue.answered(Kind::ping) != 0);
    }

private slots:
    // A reply answers the oldest request of its kind and key; with none of them on the queue it
    // repeats the last reply of its kind and key, and before any, it answers nothing. No ping
    // goes out for any of it.
    void repliesAnswerTheOldestOfTheirKindAndKey() {
        Fixture f;
        QCOMPARE(f.queue.answered(Kind::memoriesList), Ticket(0));
        const Ticket list = f.send(Kind::memoriesList);
        const Ticket first = f.send(Kind::integrationsPage, 0);
        const Ticket further = f.send(Kind::integrationsPage, 10);
        QVERIFY(list && first && further);
        QVERIFY(list < first && first < further);
        QCOMPARE(f.queue.answered(Kind::memoriesList), list);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 0), first);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 10, false), further);
        QCOMPARE(f.queue.answered(Kind::memoriesList), list);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 10, false), further);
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

    // A reply that replaces what is shown, answering an earlier request while a later one of its
    // kind and key waits, stands in for the later one: the earlier reply may have been lost. The
    // later one's own reply takes its place when it comes; a reply that adds to what is shown
    // answers only its own request. Pongs change none of it.
    void replyStandsInForTheLatestRequest_data() {
        QTest::addColumn<bool>("replaces");
        QTest::addColumn<bool>("pongFirst");
        QTest::newRow("a list") << true << false;
        QTest::newRow("a list, after a pong") << true << true;
        QTest::newRow("a further page") << false << false;
    }
    void replyStandsInForTheLatestRequest() {
        QFETCH(bool, replaces);
        QFETCH(bool, pongFirst);
        Fixture f;
        const Kind kind = replaces ? Kind::memoriesList : Kind::integrationsPage;
        const Ticket earlier = f.send(kind, 10);
        f.queue.pingWritten();
        if (pongFirst)
            QVERIFY(f.queue.answered(Kind::ping) != 0);
        const Ticket later = f.send(kind, 10);
        QCOMPARE(f.queue.answered(kind, 10, replaces), replaces ? later : earlier);
        QCOMPARE(f.queue.answered(kind, 10, replaces), later);
        QCOMPARE(f.queue.answered(kind, 10, replaces), later);
        QVERIFY(f.lost.isEmpty());
    }

    // A request stood in for had a reply: it is never reported overdue or given up, and leaves
    // the queue quietly when its time is up; the next request's reply is then that request's own.
    void standInIsNeitherOverdueNorLost() {
        Fixture f(20, 20);
        f.send(Kind::memoriesList);
        const Ticket later = f.send(Kind::memoriesList);
        QCOMPARE(f.queue.answered(Kind::memoriesList), later);
        QCOMPARE(f.queue.size(), 1);
        QTRY_COMPARE(f.queue.size(), 0);
        QVERIFY(f.overdue.isEmpty());
        QVERIFY(f.lost.isEmpty());
        const Ticket next = f.send(Kind::memoriesList);
        QCOMPARE(f.queue.answered(Kind::memoriesList), next);
    }

    // A reply tells that the requests of its kind written before its own have been answered or
    // never will be (the server answers in order): they are given up, whatever their key.
    void replyRetiresTheEarlierRequestsOfItsKind() {
        Fixture f;
        const Ticket firstPage = f.send(Kind::integrationsPage, 0);
        const Ticket list = f.send(Kind::memoriesList);
        const Ticket further = f.send(Kind::integrationsPage, 10);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 10, false), further);
        QCOMPARE(f.lost, QList<Ticket>{firstPage});
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 0), Ticket(0));
        QCOMPARE(f.queue.answered(Kind::memoriesList), list);
    }

    // A request past its deadline is reported overdue; its reply, when it comes, still answers
    // it. A grace later it is given up, and keeps its place so that its reply answers it alone:
    // until the pong of a ping written after it (one goes out), or one more deadline and grace.
    void givenUpRequestKeepsItsPlace_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("keptPlace");
        QTest::newRow("its reply comes before the pong") << "reply" << true;
        QTest::newRow("the pong comes first") << "pong" << false;
        QTest::newRow("no pong, its time runs out") << "time" << false;
    }
    void givenUpRequestKeepsItsPlace() {
        QFETCH(QString, then);
        QFETCH(bool, keptPlace);
        Fixture f(20, 20);
        hearPong(f);
        f.pingsGoOut = then != "time";
        const Ticket given = f.send(Kind::memoriesList);
        QTRY_COMPARE(f.lost, QList<Ticket>{given});
        QCOMPARE(f.overdue, QList<Ticket>{given});
        QCOMPARE(f.pings, 1);
        if (then == "time")
            QTRY_COMPARE(f.queue.size(), 0);
        const Ticket next = f.send(Kind::memoriesList);
        if (then == "pong")
            QVERIFY(f.queue.answered(Kind::ping) != 0);
        // A reply now is the given-up one's when it kept its place, the next one's otherwise.
        QCOMPARE(f.queue.answered(Kind::memoriesList), keptPlace ? given : next);
        if (keptPlace)
            QCOMPARE(f.queue.answered(Kind::memoriesList), next);
        QCOMPARE(f.lost, QList<Ticket>{given}); // told once
    }

    // On a connection whose server has answered no ping, a given-up request leaves at once: a
    // reply that comes then is the next request's, and no ping goes out for it.
    void withoutPongsAGivenUpRequestLeavesAtOnce() {
        Fixture f(20, 20);
        const Ticket given = f.send(Kind::integrationsPage, 0);
        QTRY_COMPARE(f.lost, QList<Ticket>{given});
        QCOMPARE(f.queue.size(), 0);
        QCOMPARE(f.pings, 0);
        const Ticket next = f.send(Kind::integrationsPage, 0);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 0), next);
    }

    // A pong answers the oldest ping however late it comes: it retires what was given up before
    // its own ping, never what was written after it.
    void latePongSettlesItsOwnPing() {
        Fixture f(20, 20);
        hearPong(f);
        f.pingsGoOut = false;
        const Ticket late = f.queue.lastTicket() + 1;
        f.queue.pingWritten();
        const Ticket before = f.send(Kind::memoriesList);
        QTRY_COMPARE(f.lost, QList<Ticket>{before});
        f.queue.pingWritten();
        const Ticket after = f.send(Kind::integrationsPage, 10);
        QCOMPARE(f.queue.answered(Kind::ping), late);
        QCOMPARE(f.queue.size(), 3);
        QCOMPARE(f.queue.answered(Kind::ping), late + 2);
        QCOMPARE(f.queue.size(), 1);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, 10, false), after);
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
        Fixture f(20, clearedBy == "ping" ? 20 : 60000);
        hearPong(f);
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
        QCOMPARE(f.overdue.value(0), first);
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
