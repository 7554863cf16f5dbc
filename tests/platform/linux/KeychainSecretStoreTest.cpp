#include "platform/linux/KeychainSecretStore.h"

#include <QtTest>

// Runs against a real gnome-keyring in a private D-Bus session (tests/support/with-keyring).
class KeychainSecretStoreTest : public QObject {
    Q_OBJECT
private slots:
    void storesReadsAndDeletesThroughTheKeyring() {
        const QString key = QStringLiteral("byok_lm studio_api_key");
        const QString secret = QStringLiteral("sk-test-ünïcode-0123456789");
        {
            KeychainSecretStore writer(QStringLiteral("tovix-test"));
            QVERIFY2(writer.setValue(key, secret), qPrintable(writer.lastError()));
            QCOMPARE(writer.value(key), std::optional<QString>(secret));
        }
        {
            // A fresh store has no cache: the value comes from the keyring itself.
            KeychainSecretStore reader(QStringLiteral("tovix-test"));
            QCOMPARE(reader.value(key), std::optional<QString>(secret));
            // Another service name is another namespace.
            KeychainSecretStore other(QStringLiteral("tovix-test-other"));
            QCOMPARE(other.value(key), std::nullopt);

            QVERIFY2(reader.remove(key), qPrintable(reader.lastError()));
            QCOMPARE(reader.value(key), std::nullopt);
        }
        KeychainSecretStore afterRemoval(QStringLiteral("tovix-test"));
        QCOMPARE(afterRemoval.value(key), std::nullopt);
        // Removing what is not there is not an error.
        QVERIFY(afterRemoval.remove(key));
    }

    void preloadAnswersLaterReadsFromTheKeyring() {
        const QString key = QStringLiteral("session");
        KeychainSecretStore writer(QStringLiteral("tovix-test"));
        QVERIFY(writer.setValue(key, QStringLiteral("{\"access_token\":\"a\"}")));

        KeychainSecretStore reader(QStringLiteral("tovix-test"));
        reader.preload({key});
        QCOMPARE(reader.value(key),
                 std::optional<QString>(QStringLiteral("{\"access_token\":\"a\"}")));
        QVERIFY(reader.remove(key));
    }
};

QTEST_GUILESS_MAIN(KeychainSecretStoreTest)
#include "KeychainSecretStoreTest.moc"
