#include "platform/linux/KeychainSecretStore.h"

#include "support/KeyringDaemon.h"
#include "support/NestedLoopWatch.h"

#include <QSignalSpy>
#include <QtTest>

using State = SecretStore::State;
using namespace std::chrono_literals;

namespace {
// Writes and waits for the keyring's answer; empty when it stored the value.
QString write(SecretStore& store, const QString& key, const std::optional<QString>& value) {
    QString result = QStringLiteral("no answer");
    bool answered = false;
    auto done = [&](const QString& error) {
        result = error;
        answered = true;
    };
    if (value)
        store.setValue(key, *value, &store, done);
    else
        store.remove(key, &store, done);
    return QTest::qWaitFor([&] { return answered; }, Patience::processMs)
               ? result
               : QStringLiteral("no answer");
}

// Counts the reads that reach the keyring.
class CountingKeychain : public KeychainSecretStore {
public:
    using KeychainSecretStore::KeychainSecretStore;
    int reads = 0;

protected:
    void startRead(const QString& key, quint64 ticket) override {
        ++reads;
        KeychainSecretStore::startRead(key, ticket);
    }
};

// Loads and waits until no key is being read any longer.
bool load(SecretStore& store, const QStringList& keys) {
    bool loaded = false;
    store.load(keys, &store, [&] { loaded = true; });
    return QTest::qWaitFor([&] { return loaded; }, Patience::processMs);
}
} // namespace

// Runs against a real gnome-keyring in a private D-Bus session (tests/support/with-keyring).
class KeychainSecretStoreTest : public QObject {
    Q_OBJECT
private slots:
    void storesReadsAndDeletesThroughTheKeyring() {
        const QString key = QStringLiteral("byok_lm studio_api_key");
        const QString secret = QStringLiteral("sk-test-ünïcode-0123456789");
        {
            KeychainSecretStore writer(QStringLiteral("tovix-test"));
            QCOMPARE(write(writer, key, secret), QString());
            QCOMPARE(writer.value(key), std::optional<QString>(secret));
        }
        {
            // A fresh store has no cache: the value comes from the keyring itself.
            KeychainSecretStore reader(QStringLiteral("tovix-test"));
            QCOMPARE(reader.state(key), State::unread);
            QVERIFY(load(reader, {key}));
            QCOMPARE(reader.value(key), std::optional<QString>(secret));
            // Another service name is another namespace.
            KeychainSecretStore other(QStringLiteral("tovix-test-other"));
            QVERIFY(load(other, {key}));
            QCOMPARE(other.state(key), State::absent);

            QCOMPARE(write(reader, key, std::nullopt), QString());
            QCOMPARE(reader.state(key), State::absent);
        }
        KeychainSecretStore afterRemoval(QStringLiteral("tovix-test"));
        QVERIFY(load(afterRemoval, {key}));
        QCOMPARE(afterRemoval.state(key), State::absent);
        // Removing what is not there is not an error.
        QCOMPARE(write(afterRemoval, key, std::nullopt), QString());
    }

    // A keyring that does not answer (stopped): the read counts as failed once its time is up,
    // nothing on this thread waits for it in a nested loop, and the answer that comes when the
    // keyring goes on again still fills the cache.
    void aKeyringThatDoesNotAnswerBlocksNothing() {
        const QString key = QStringLiteral("tovix.backend.session");
        KeychainSecretStore writer(QStringLiteral("tovix-test"));
        QCOMPARE(write(writer, key, QStringLiteral("{\"access_token\":\"a\"}")), QString());

        KeyringDaemon daemon;
        QVERIFY(daemon.isFound());
        KeychainSecretStore reader(QStringLiteral("tovix-test"));
        reader.setTimeout(300ms);
        QVERIFY(daemon.stop());
        NestedLoopWatch watch;
        bool loaded = false;
        reader.load({key}, &reader, [&] { loaded = true; });
        QCOMPARE(reader.state(key), State::reading);
        QTRY_VERIFY(loaded);
        QCOMPARE(reader.state(key), State::unreadable);
        QVERIFY(watch.ticks() > 0);
        QVERIFY(!watch.sawNestedLoop());

        QSignalSpy changed(&reader, &SecretStore::changed);
        daemon.resume();
        QTRY_COMPARE_WITH_TIMEOUT(
            reader.value(key), std::optional<QString>(QStringLiteral("{\"access_token\":\"a\"}")),
            Patience::processMs);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!watch.sawNestedLoop());
        // The keyring answers again: a loaded machine may keep it longer than the short time above.
        reader.setTimeout(std::chrono::milliseconds(Patience::processMs));
        QCOMPARE(write(reader, key, std::nullopt), QString());
    }

    // A keyring stopped for longer than its D-Bus calls may take (as one waiting at its unlock
    // prompt): the read's call runs out, which is not an answer. The key stays awaited, unknown
    // rather than empty, and is asked again until the keyring goes on and answers.
    void aReadWhoseCallRanOutIsAskedAgain() {
        const QString key = QStringLiteral("tovix.backend.session");
        const QString session = QStringLiteral("{\"access_token\":\"b\"}");
        KeychainSecretStore writer(QStringLiteral("tovix-test"));
        QCOMPARE(write(writer, key, session), QString());

        KeyringDaemon daemon;
        QVERIFY(daemon.isFound());
        CountingKeychain reader(QStringLiteral("tovix-test"));
        reader.setRetryPauses(10ms, 10ms);
        QVERIFY(daemon.stop());
        NestedLoopWatch watch;
        reader.load({key});
        // The bus ends the call at its own time limit (25 s); then the key is asked again.
        QTRY_VERIFY_WITH_TIMEOUT(reader.reads >= 2, Patience::processMs);
        QVERIFY(reader.isAwaited(key));
        QCOMPARE(reader.state(key), State::unreadable);

        daemon.resume();
        QTRY_COMPARE_WITH_TIMEOUT(reader.value(key), std::optional<QString>(session),
                                  Patience::processMs);
        QVERIFY(!reader.isAwaited(key));
        QVERIFY(!watch.sawNestedLoop());
        reader.setTimeout(std::chrono::milliseconds(Patience::processMs));
        QCOMPARE(write(reader, key, std::nullopt), QString());
    }
};

QTEST_GUILESS_MAIN(KeychainSecretStoreTest)
#include "KeychainSecretStoreTest.moc"
