#include "platform/SecretStore.h"

#include "support/NestedLoopWatch.h"
#include "support/SlowSecretStore.h"

#include <QSignalSpy>
#include <QtTest>

using State = SecretStore::State;
using namespace std::chrono_literals;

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
