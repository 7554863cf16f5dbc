#include "server/ReplyQueue.h"

#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(ReplyQueue::Fit)

namespace {
using Kind = ReplyQueue::Kind;
using Ticket = ReplyQueue::Ticket;
using Fit = ReplyQueue::Fit;

// A queue on a clock the test moves, with what it writes and reports.
struct Fixture {
    static constexpr int deadlineMs = 30000;

    Fixture() : clock(Clock::manual()), queue(deadlineMs, clock.get()) {
        queue.givenUp = [this](Kind, Ticket ticket) { givenUp.append(ticket); };
        queue.replaced = [this](Kind, Ticket ticket) { replaced.append(ticket); };
    }
    // Sends a request whose write records its name (and succeeds unless `writes` is false).
    Ticket send(Kind kind, const QString& name, Fit fit = {}, bool writes = true) {
        return queue.send(kind, fit, [this, name, writes] {
            if (writes)
                written.append(name);
            return writes;
        });
    }
    // Lets the queue send what waits once a reply has been handled.
    bool waitForWritten(qsizetype count) {
        return QTest::qWaitFor([&] { return written.size() >= count; }, 5000);
    }

    std::unique_ptr<Clock> clock;
    ReplyQueue queue;
    QStringList written;
    QList<Ticket> givenUp;
    QList<Ticket> replaced;
};
} // namespace

// The list requests of one connection: one of a kind in flight, the newest waiting, and which
// request a reply answers.
class ReplyQueueTest : public QObject {
    Q_OBJECT

private slots:
    // A reply answers the request in flight of its kind; the newest waiting request goes out once
    // the reply has been handled, and the one it replaced never goes out. Kinds do not wait for
    // each other.
    void oneOfAKindInFlightAndTheNewestWaits() {
        Fixture f;
        const Ticket first = f.send(Kind::memoriesList, "first");
        const Ticket page = f.send(Kind::integrationsPage, "page");
        const Ticket second = f.send(Kind::memoriesList, "second");
        const Ticket third = f.send(Kind::memoriesList, "third");
        QVERIFY(first && page && second && third);
        QVERIFY(first < page && page < second && second < third);
        QCOMPARE(f.written, (QStringList{"first", "page"}));
        QCOMPARE(f.queue.inFlight(Kind::memoriesList), first);
        QCOMPARE(f.queue.waiting(Kind::memoriesList), third);
        QCOMPARE(f.replaced, QList<Ticket>{second});

        QCOMPARE(f.queue.answered(Kind::memoriesList, {}), first);
        // Not before the reply has been handled.
        QCOMPARE(f.written.size(), 2);
        QVERIFY(f.waitForWritten(3));
        QCOMPARE(f.written.last(), QStringLiteral("third"));
        QCOMPARE(f.queue.answered(Kind::memoriesList, {}), third);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, {}), page);
        QVERIFY(f.givenUp.isEmpty());
    }

    // A reply with none in flight answers nothing: one sent twice, or sent unasked. So does one
    // that does not fit the page in flight (another offset or page size); it leaves that request
    // in flight.
    void aReplyThatFitsNoRequestInFlightAnswersNothing_data() {
        QTest::addColumn<Fit>("request");
        QTest::addColumn<Fit>("reply");
        QTest::addColumn<bool>("answers");
        QTest::newRow("the page asked for") << Fit{10, 10} << Fit{10, 10} << true;
        QTest::newRow("a reply naming no page size") << Fit{10, 10} << Fit{10, {}} << true;
        QTest::newRow("another offset") << Fit{10, 10} << Fit{0, 10} << false;
        QTest::newRow("another page size") << Fit{0, 10} << Fit{0, 20} << false;
    }
    void aReplyThatFitsNoRequestInFlightAnswersNothing() {
        QFETCH(Fit, request);
        QFETCH(Fit, reply);
        QFETCH(bool, answers);
        Fixture f;
        QCOMPARE(f.queue.answered(Kind::integrationsPage, reply), Ticket(0));
        const Ticket ticket = f.send(Kind::integrationsPage, "page", request);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, reply), answers ? ticket : Ticket(0));
        QCOMPARE(f.queue.inFlight(Kind::integrationsPage), answers ? Ticket(0) : ticket);
        // Sent twice: the second finds none in flight.
        if (answers)
            QCOMPARE(f.queue.answered(Kind::integrationsPage, reply), Ticket(0));
    }

    // A reply sent twice in a row finds none in flight, also while a newer request waits: the
    // newer one goes out only after the reply has been handled.
    void aReplySentTwiceIsNotTheWaitingRequestsOwn() {
        Fixture f;
        const Ticket first = f.send(Kind::memoriesList, "first");
        f.send(Kind::memoriesList, "second");
        QCOMPARE(f.queue.answered(Kind::memoriesList, {}), first);
        QCOMPARE(f.queue.answered(Kind::memoriesList, {}), Ticket(0));
        QVERIFY(f.waitForWritten(2));
    }

    // At its deadline the request in flight is given up and the waiting one goes out. A reply
    // after that answers the request in flight; with none in flight, a reply that fits the newest
    // request, given up, is its own, late, and only until anything is asked after it.
    void aRequestGivenUpAtItsDeadline() {
        Fixture f;
        const Ticket first = f.send(Kind::integrationsPage, "first", {0, 10});
        const Ticket second = f.send(Kind::integrationsPage, "second", {0, 10});
        f.clock->advance(Fixture::deadlineMs - 1);
        QVERIFY(f.givenUp.isEmpty());
        f.clock->advance(1);
        QCOMPARE(f.givenUp, QList<Ticket>{first});
        QCOMPARE(f.written, (QStringList{"first", "second"}));
        QCOMPARE(f.queue.inFlight(Kind::integrationsPage), second);

        // The newest, given up in turn: its late reply is its own, once.
        f.clock->advance(Fixture::deadlineMs);
        QCOMPARE(f.givenUp, (QList<Ticket>{first, second}));
        QCOMPARE(f.queue.answered(Kind::integrationsPage, {10, 10}), Ticket(0));
        QCOMPARE(f.queue.answered(Kind::integrationsPage, {0, 10}), second);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, {0, 10}), Ticket(0));

        // Asked for after a given-up one: its late reply is no longer taken.
        const Ticket third = f.send(Kind::integrationsPage, "third", {0, 10});
        f.clock->advance(Fixture::deadlineMs);
        const Ticket fourth = f.send(Kind::integrationsPage, "fourth", {0, 10});
        QCOMPARE(f.queue.inFlight(Kind::integrationsPage), fourth);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, {0, 10}), fourth);
        QCOMPARE(f.queue.answered(Kind::integrationsPage, {0, 10}), Ticket(0));
        QVERIFY(f.givenUp.contains(third));
    }

    // A request that cannot be written now has no ticket; one that cannot be written when its
    // turn comes is given up, and the next request goes out at once.
    void aRequestThatCannotBeWritten() {
        Fixture f;
        QCOMPARE(f.send(Kind::memoriesList, "refused", {}, false), Ticket(0));
        QCOMPARE(f.queue.inFlight(Kind::memoriesList), Ticket(0));
        const Ticket first = f.send(Kind::memoriesList, "first");
        const Ticket refused = f.send(Kind::memoriesList, "refused later", {}, false);
        QVERIFY(refused != 0);
        QCOMPARE(f.queue.answered(Kind::memoriesList, {}), first);
        QVERIFY(QTest::qWaitFor([&] { return f.givenUp.contains(refused); }, 5000));
        QCOMPARE(f.queue.inFlight(Kind::memoriesList), Ticket(0));
        QVERIFY(f.send(Kind::memoriesList, "next") != 0);
        QCOMPARE(f.written.last(), QStringLiteral("next"));
    }

    // The connection's end: nothing in flight or waiting, no deadline left, nobody told.
    void clearForgetsEverything() {
        Fixture f;
        f.send(Kind::memoriesList, "first");
        f.send(Kind::memoriesList, "second");
        f.queue.clear();
        f.clock->advance(10 * Fixture::deadlineMs);
        QTest::qWait(0);
        QCOMPARE(f.written, QStringList{"first"});
        QVERIFY(f.givenUp.isEmpty());
        QCOMPARE(f.queue.answered(Kind::memoriesList, {}), Ticket(0));
        QVERIFY(f.send(Kind::memoriesList, "after") != 0);
        QCOMPARE(f.written.last(), QStringLiteral("after"));
    }
};

QTEST_GUILESS_MAIN(ReplyQueueTest)
#include "ReplyQueueTest.moc"
