#include "platform/SecretStore.h"

#include "support/NestedLoopWatch.h"
#include "support/SlowSecretStore.h"

#include <QSignalSpy>
#include <QtTest>

using State = SecretStore::State;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SecretStore::State)

// The cache in front of the keyring, driven by a keyring that answers late or not at all.
class SecretStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Reads return at once; the keyring's answers fill the cache and are announced, while the
    // interface thread goes on with its own work and never runs a nested event loop.
    void loadingWaitsForNothing() {
        SlowSecretStore store(40);
        store.contents.insert("a", "1");
        QSignalSpy changed(&store, &SecretStore::changed);
        NestedLoopWatch watch;
        bool loaded = false;
        QObject context;
        store.load({"a", "b"}, &context, [&] { loaded = true; });
        QCOMPARE(store.state("a"), State::reading);
        QCOMPARE(store.value("a"), std::nullopt);
        QVERIFY(!loaded);

        QTRY_VERIFY(loaded);
        QCOMPARE(store.state("a"), State::present);
        QCOMPARE(store.value("a"), std::optional<QString>("1"));
        QCOMPARE(store.state("b"), State::absent);
        QVERIFY(changed.size() >= 4); // each key: reading, then its answer
        QVERIFY(watch.ticks() > 0);
        QVERIFY(!watch.sawNestedLoop());

        // Known keys are not asked for again.
        const int reads = store.reads();
        bool again = false;
        store.load({"a", "b"}, &context, [&] { again = true; });
        QVERIFY(!again); // never inside the call
        QTRY_VERIFY(again);
        QCOMPARE(store.reads(), reads);
    }

    // A failed read leaves the key unknown, not empty; only a later load asks again.
    void aFailedReadIsUnknownUntilAskedAgain() {
        SlowSecretStore store;
        store.contents.insert("a", "1");
        store.unreadable.insert("a");
        bool loaded = false;
        store.load({"a"}, &store, [&] { loaded = true; });
        QTRY_VERIFY(loaded);
        QCOMPARE(store.state("a"), State::unreadable);
        QCOMPARE(store.value("a"), std::nullopt);
        QVERIFY(!SecretStore::isKnown(store.state("a")));
        QCOMPARE(store.reads(), 1);

        store.unreadable.clear();
        loaded = false;
        store.load({"a"}, &store, [&] { loaded = true; });
        QTRY_VERIFY(loaded);
        QCOMPARE(store.reads(), 2);
        QCOMPARE(store.value("a"), std::optional<QString>("1"));
    }

    // A keyring that does not answer in time: whoever waits goes on; the answer, when it comes,
    // still reaches the cache.
    void aLateAnswerStillCounts() {
        SlowSecretStore store;
        store.setTimeout(30ms);
        store.contents.insert("session", "s");
        store.hold();
        bool loaded = false;
        QString writeError;
        store.load({"session"}, &store, [&] { loaded = true; });
        store.setValue("key", "k", &store, [&](const QString& error) { writeError = error; });
        QTRY_VERIFY(loaded);
        QTRY_VERIFY(!writeError.isEmpty());
        QCOMPARE(store.state("session"), State::unreadable);
        QCOMPARE(store.state("key"), State::unread);
        // Still awaited: loading again does not queue a second read behind the first.
        store.load({"session"});
        QCOMPARE(store.reads(), 1);

        QSignalSpy changed(&store, &SecretStore::changed);
        store.release();
        QTRY_COMPARE(store.value("key"), std::optional<QString>("k"));
        QCOMPARE(store.value("session"), std::optional<QString>("s"));
        QCOMPARE(changed.size(), 2);
    }

    // A read that the keyring's own call gave up on (its time limit ran out, as for a keyring at
    // its unlock prompt) is not an answer: the key stays awaited and unknown, never empty, and is
    // asked again, however often it times out, until the keyring answers; then the cache and every
    // listener learn the value. Nobody waits meanwhile, nothing runs a nested loop.
    void aReadThatTimedOutIsAskedAgainUntilAnswered() {
        SlowSecretStore store;
        store.setRetryPauses(1ms, 4ms);
        store.contents.insert("session", "s");
        store.hold();
        NestedLoopWatch watch;
        bool loaded = false;
        store.load({"session"}, &store, [&] { loaded = true; });
        QCOMPARE(store.reads(), 1);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QTRY_COMPARE(store.waitingReads(), 1);
            QCOMPARE(store.reads(), attempt);
            store.timeOutWaitingReads();
            QVERIFY(store.isAwaited("session"));
            QCOMPARE(store.state("session"), State::unreadable);
            QCOMPARE(store.value("session"), std::nullopt);
        }
        // Whoever loaded it went on at the first time-out; loading again asks nothing new.
        QTRY_VERIFY(loaded);
        QTRY_COMPARE(store.reads(), 4);
        store.load({"session"});
        QCOMPARE(store.reads(), 4);

        QSignalSpy changed(&store, &SecretStore::changed);
        store.release();
        QTRY_COMPARE(store.value("session"), std::optional<QString>("s"));
        QVERIFY(!store.isAwaited("session"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(watch.ticks() > 0);
        QVERIFY(!watch.sawNestedLoop());
    }

    // The keyring's answer ends the asking, whatever it is: a refusal leaves the key unknown and
    // no longer awaited; an answer that it holds nothing makes it known to be absent.
    void askingAgainEndsWithTheKeyringsAnswer_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("holdsIt");
        QTest::addColumn<State>("state");
        QTest::newRow("refused") << true << true << State::unreadable;
        QTest::newRow("nothing kept") << false << false << State::absent;
        QTest::newRow("kept") << false << true << State::present;
    }
    void askingAgainEndsWithTheKeyringsAnswer() {
        QFETCH(bool, refused);
        QFETCH(bool, holdsIt);
        QFETCH(State, state);
        SlowSecretStore store;
        store.setRetryPauses(1ms, 1ms);
        if (holdsIt)
            store.contents.insert("key", "k");
        store.hold();
        store.load({"key"});
        store.timeOutWaitingReads();
        QTRY_COMPARE(store.reads(), 2);
        if (refused)
            store.unreadable.insert("key");
        store.release();
        QTRY_VERIFY(!store.isAwaited("key"));
        QCOMPARE(store.state("key"), state);
        QCOMPARE(store.reads(), 2);
    }

    // The pause before asking again doubles with each time-out in a row, up to its limit.
    void thePauseBeforeAskingAgainGrowsToALimit_data() {
        QTest::addColumn<int>("timeOuts");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("first") << 1 << 1000;
        QTest::newRow("second") << 2 << 2000;
        QTest::newRow("fifth") << 5 << 16000;
        QTest::newRow("sixth, at the limit") << 6 << 30000;
        QTest::newRow("many") << 1000 << 30000;
    }
    void thePauseBeforeAskingAgainGrowsToALimit() {
        QFETCH(int, timeOuts);
        QFETCH(int, pauseMs);
        QCOMPARE(SecretStore::retryPause(timeOuts, 1s, 30s), std::chrono::milliseconds(pauseMs));
    }

    // Writes reach the cache once the keyring confirms them, in the order they were made.
    void writesCountOnceConfirmed() {
        SlowSecretStore store(10);
        store.contents.insert("a", "old");
        store.hold();
        store.load({"a"});
        store.setValue("a", "new");
        QStringList answers;
        store.remove("a", &store, [&](const QString& error) { answers.append(error); });
        QCOMPARE(store.state("a"), State::reading);
        store.release();
        QTRY_COMPARE(answers, QStringList{QString()});
        QCOMPARE(store.state("a"), State::absent);
        QVERIFY(!store.contents.contains("a"));

        // A callback whose context is gone is dropped.
        auto* context = new QObject;
        bool called = false;
        store.setValue("b", "1", context, [&](const QString&) { called = true; });
        delete context;
        QTRY_COMPARE(store.value("b"), std::optional<QString>("1"));
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    // The shared store is the one installed, else the default; with neither installed no keyring
    // is reached, and nothing is taken to be empty or said to be stored.
    void theSharedStoreIsTheInstalledOneElseTheDefault() {
        bool loaded = false;
        SecretStore::shared().load({"a"}, &m_context, [&] { loaded = true; });
        QTRY_VERIFY(loaded);
        QCOMPARE(SecretStore::shared().state("a"), State::unreadable);
        QStringList answers;
        SecretStore::shared().setValue("a", "1", &m_context,
                                       [&](const QString& error) { answers.append(error); });
        QTRY_COMPARE(answers.size(), 1);
        QVERIFY(!answers[0].isEmpty());
        QCOMPARE(SecretStore::shared().state("a"), State::unreadable);

        InMemorySecretStore keyring;
        InMemorySecretStore installed;
        SecretStore::setDefault(&keyring);
        QCOMPARE(&SecretStore::shared(), &keyring);
        SecretStore::setShared(&installed);
        QCOMPARE(&SecretStore::shared(), &installed);
        SecretStore::setShared(nullptr);
        QCOMPARE(&SecretStore::shared(), &keyring);
        SecretStore::setDefault(nullptr);
        QVERIFY(&SecretStore::shared() != &keyring);
    }

private:
    QObject m_context;
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "SecretStoreTest.moc"
