#include "server/ChatAnswers.h"

#include <QtTest>

#include <memory>

namespace {
using Request = ChatAnswers::Request;

// The chat requests of a connection on a clock the test moves, with what they write.
struct Fixture {
    static constexpr int quietMs = 1500;

    Fixture() : clock(Clock::manual()), answers(quietMs, 10, clock.get()) {
        answers.write = [this](const Request& request) {
            written.append(request.question.text);
            return writes;
        };
        answers.writeStop = [this] { written.append(QStringLiteral("stop")); };
        answers.mayGo = [this](const Request&) {
            ++accountAsked;
            return accountReady;
        };
    }
    quint64 ask(const QString& text, std::shared_ptr<const void> hold = nullptr) {
        return answers.ask(ChatQuestion{.text = text, .hold = std::move(hold)});
    }
    // Waits until `count` frames have been written.
    bool waitForWritten(qsizetype count) {
        return QTest::qWaitFor([&] { return written.size() >= count; }, 5000);
    }

    std::unique_ptr<Clock> clock;
    ChatAnswers answers;
    QStringList written;
    bool writes = true;
    bool accountReady = true;
    int accountAsked = 0;
};
} // namespace

// One chat request in flight per connection: when the next goes out, whose each frame is, and
// what a request holds until it has ended.
class ChatAnswersTest : public QObject {
    Q_OBJECT

private slots:
    // A question asked while an answer runs stops it and goes out once it has ended, however it
    // ends: its "done", or a quiet time after the stop (or its last frame) with nothing more.
    void aQuestionWaitsUntilTheRunningAnswerHasEnded_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("its done") << "done";
        QTest::newRow("a silent stop") << "quiet";
        QTest::newRow("frames after the stop, then silence") << "frames, then quiet";
    }
    void aQuestionWaitsUntilTheRunningAnswerHasEnded() {
        QFETCH(QString, end);
        Fixture f;
        const quint64 first = f.ask("p1");
        QVERIFY(f.waitForWritten(1));
        QCOMPARE(f.answers.inFlight()->number, first);
        const quint64 second = f.ask("p2");
        QVERIFY(second > first);
        // The running answer is stopped at once; the question waits.
        QCOMPARE(f.written, (QStringList{"p1", "stop"}));
        QCOMPARE(f.answers.waiting(), 1);
        QVERIFY(f.answers.inFlight()->stopped);
        if (end == "done") {
            const std::optional<Request> ended = f.answers.done();
            QVERIFY(ended && ended->number == first && ended->stopped);
        } else {
            f.clock->advance(Fixture::quietMs - 1);
            if (end.startsWith("frames")) {
                // A frame of the stopped answer restarts its quiet time.
                QCOMPARE(f.answers.frame()->number, first);
                f.clock->advance(Fixture::quietMs - 1);
                QCOMPARE(f.answers.frame()->number, first);
                f.clock->advance(Fixture::quietMs - 1);
            }
            QTest::qWait(0);
            QCOMPARE(f.written.size(), 2);
            QVERIFY(f.answers.inFlight());
            f.clock->advance(1);
        }
        QVERIFY(f.waitForWritten(3));
        QCOMPARE(f.written.last(), QStringLiteral("p2"));
        QCOMPARE(f.answers.inFlight()->number, second);
        QVERIFY(!f.answers.inFlight()->stopped);
        // A running answer's frames say nothing about its end: no quiet time runs.
        f.clock->advance(10 * Fixture::quietMs);
        QCOMPARE(f.answers.inFlight()->number, second);
    }

    // Questions asked while one settles all go out, one after the other, in the order asked;
    // each but the last is stopped as soon as it is out, for a later question came.
    void everyQuestionGoesOutAndOnlyTheLastRuns() {
        Fixture f;
        f.ask("p1");
        QVERIFY(f.waitForWritten(1));
        f.ask("p2");
        f.ask("p3");
        QCOMPARE(f.answers.waiting(), 2);
        f.answers.done();
        QVERIFY(f.waitForWritten(4));
        QCOMPARE(f.written, (QStringList{"p1", "stop", "p2", "stop"}));
        f.answers.done();
        QVERIFY(f.waitForWritten(5));
        QCOMPARE(f.written.last(), QStringLiteral("p3"));
        QVERIFY(!f.answers.inFlight()->stopped);
        QCOMPARE(f.answers.waiting(), 0);
    }

    // A frame with none in flight is a stray. An error ends the answer for the user, not the
    // request: the rest of its answer still belongs to it, however long it is silent, until its
    // "done" or the next question's stop has settled.
    void framesBelongToTheRequestInFlight() {
        Fixture f;
        QVERIFY(!f.answers.frame());
        QVERIFY(!f.answers.fail());
        QVERIFY(!f.answers.done());
        const quint64 first = f.ask("p1");
        QVERIFY(f.waitForWritten(1));
        QCOMPARE(f.answers.fail()->number, first);
        QVERIFY(f.answers.inFlight()->failed && !f.answers.inFlight()->stopped);
        f.clock->advance(10 * Fixture::quietMs);
        QCOMPARE(f.answers.frame()->number, first);
        f.ask("p2");
        QCOMPARE(f.written, (QStringList{"p1", "stop"}));
        f.clock->advance(Fixture::quietMs);
        QVERIFY(f.waitForWritten(3));
        QCOMPARE(f.answers.lastEnded(), nullptr);
        QCOMPARE(f.answers.inFlight()->question.text, QStringLiteral("p2"));
        f.answers.done();
        QVERIFY(!f.answers.frame());
        QCOMPARE(f.answers.lastEnded()->question.text, QStringLiteral("p2"));
    }

    // A request holds what it names until it has ended: its done, its quiet time, the end of the
    // connection, or a write that failed. Others' ends let go of nothing of it.
    void aRequestHoldsItsFilesUntilItHasEnded_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("its done") << "done";
        QTest::newRow("its quiet time after a stop") << "quiet";
        QTest::newRow("the connection's end") << "clear";
        QTest::newRow("a write that failed") << "unwritten";
    }
    void aRequestHoldsItsFilesUntilItHasEnded() {
        QFETCH(QString, end);
        Fixture f;
        f.ask("p1");
        QVERIFY(f.waitForWritten(1));
        auto hold = std::make_shared<int>(1);
        const std::weak_ptr<int> held = hold;
        if (end == "unwritten")
            f.writes = false;
        f.ask("p2 with a picture", std::move(hold));
        // The earlier request's end lets go of nothing of the later one's.
        f.answers.done();
        QVERIFY(f.waitForWritten(3));
        if (end == "unwritten") {
            QVERIFY(held.expired());
            return;
        }
        QVERIFY(!held.expired());
        if (end == "done") {
            f.answers.done();
        } else if (end == "quiet") {
            f.answers.stop();
            f.clock->advance(Fixture::quietMs - 1);
            QVERIFY(!held.expired());
            f.clock->advance(1);
        } else {
            f.answers.clear();
        }
        QVERIFY(held.expired());
    }

    // A question waits for the account as well, in turn. The connection's end ends the request in
    // flight; one still waiting goes out in turn.
    void waitingForTheAccount() {
        Fixture f;
        f.accountReady = false;
        f.ask("p1");
        f.ask("p2");
        // Asked again after a poll: the account was not ready then, and nothing went out.
        QVERIFY(QTest::qWaitFor([&] { return f.accountAsked >= 2 || !f.written.isEmpty(); },
                                Patience::eventMs));
        QVERIFY(f.written.isEmpty());
        f.accountReady = true;
        QVERIFY(f.waitForWritten(2));
        QCOMPARE(f.written, (QStringList{"p1", "stop"}));
        f.answers.clear();
        QVERIFY(f.waitForWritten(3));
        QCOMPARE(f.written.last(), QStringLiteral("p2"));
        QCOMPARE(f.answers.waiting(), 0);
    }

    // A new chat leaves the requests asked so far to the chat left, which keeps its own
    // conversation for those still waiting: the one it was in, or the one its request's "done"
    // names.
    void aLeftChatKeepsItsRequestsAndConversation() {
        Fixture f;
        f.ask("p1");
        QVERIFY(f.waitForWritten(1));
        f.ask("p2");
        const quint64 left = f.answers.shownChat();
        f.answers.leave(QStringLiteral("conv-a"));
        QVERIFY(f.answers.shownChat() != left);
        QVERIFY(!f.answers.isShown(*f.answers.inFlight()));
        QCOMPARE(f.answers.leftConversation(left), std::optional<QString>("conv-a"));
        const std::optional<Request> ended = f.answers.done();
        f.answers.leftChatIsIn(ended->chat, QStringLiteral("conv-b"));
        QCOMPARE(f.answers.leftConversation(left), std::optional<QString>("conv-b"));
        QVERIFY(f.waitForWritten(3));
        QCOMPARE(f.written, (QStringList{"p1", "stop", "p2"}));
        QCOMPARE(f.answers.inFlight()->chat, left);
        f.answers.done();
        // Nothing of the left chat is outstanding: its conversation is forgotten.
        QCOMPARE(f.answers.leftConversation(left), std::nullopt);
        const quint64 shown = f.ask("p3");
        QVERIFY(f.waitForWritten(4));
        QVERIFY(f.answers.isShown(*f.answers.inFlight()));
        QVERIFY(f.answers.isNewest(*f.answers.inFlight()));
        QCOMPARE(f.answers.inFlight()->number, shown);
    }

    // Questions beyond the bound are refused, never queued without end.
    void theWaitingQuestionsAreBounded() {
        Fixture f;
        f.accountReady = false;
        for (std::size_t i = 0; i < ChatAnswers::maxWaiting; ++i)
            QVERIFY(f.ask(QStringLiteral("p%1").arg(i)) != 0);
        QCOMPARE(f.ask("one too many"), quint64(0));
    }
};

QTEST_GUILESS_MAIN(ChatAnswersTest)
#include "ChatAnswersTest.moc"
