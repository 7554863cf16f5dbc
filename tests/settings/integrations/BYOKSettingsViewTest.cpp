#include "settings/integrations/BYOKSettingsView.h"

#include "platform/linux/KeychainSecretStore.h"
#include "settings/integrations/CollapsibleCard.h"
#include "settings/integrations/ProviderKeyRow.h"
#include "settings/integrations/SaveIndicator.h"
#include "theme/PlainButton.h"
#include "theme/ToggleSwitch.h"

#include "LinkFixture.h"
#include "server/StdoutCapture.h"
#include "support/KeyringDaemon.h"
#include "support/SlowSecretStore.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

// Runs against a real gnome-keyring in a private D-Bus session (tests/support/with-keyring):
// the section keeps the keys in the process's keyring store, as the application does. Some cases
// play a keyring that answers late, with a stand-in or by stopping the real one.
namespace {
using namespace std::chrono_literals;
const AIProvider openai(AIProvider::openai);
const AIProvider anthropic(AIProvider::anthropic);
const AIProvider google(AIProvider::google);
const AIProvider groq(AIProvider::groq);

// What the keyring itself holds, read past the application's cache.
std::optional<QString> inKeyring(AIProvider provider) {
    KeychainSecretStore fresh;
    bool loaded = false;
    fresh.load({provider.apiKeyKey()}, &fresh, [&] { loaded = true; });
    if (!QTest::qWaitFor([&] { return loaded; }, Patience::processMs))
        return QStringLiteral("(no answer)");
    return fresh.value(provider.apiKeyKey());
}

// Saves through the application's store and waits until the keyring confirmed it.
bool storeKey(AIProvider provider, const QString& value) {
    bool ok = false;
    bool answered = false;
    provider.saveKey(value, nullptr, [&](const QString& error) {
        ok = error.isEmpty();
        answered = true;
    });
    return QTest::qWaitFor([&] { return answered; }, Patience::processMs) && ok;
}

// Installs a store for one test, the keyring's again when it ends.
struct SharedStore {
    explicit SharedStore(SecretStore& store) { SecretStore::setShared(&store); }
    ~SharedStore() { SecretStore::setShared(nullptr); }
};
} // namespace

class BYOKSettingsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_settingsPath;
    std::unique_ptr<LinkFixture> m_link;
    // The process's keyring store, as the application installs it.
    KeychainSecretStore m_keyring;

    void save(BYOKSettingsView& view) {
        QTest::mouseClick(view.saveLine()->button(), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        m_settingsPath = m_dir.filePath("settings.ini");
        SettingsStore::useFile(m_settingsPath);
        SecretStore::setDefault(&m_keyring);
    }
    void cleanupTestCase() { SecretStore::setDefault(nullptr); }
    void init() {
        m_link = std::make_unique<LinkFixture>();
        QVERIFY(m_link->start());
    }
    void cleanup() {
        m_link.reset();
        for (AIProvider provider : AIProvider::keyBasedProviders())
            QVERIFY(storeKey(provider, QString()));
        SettingsStore::shared().remove("byok_enabled");
        SettingsStore::shared().remove("byok_ollama_api_key");
    }

    // Keys go to the keyring and to the server, and never to a log line or the settings file.
    void keysAreKeptInTheKeyringAndSent() {
        SettingsStore::shared().setString("byok_ollama_api_key", "http://localhost:11434");
        BYOKSettingsView view(m_link->manager());
        view.setSaveTimings(20, 5000);
        view.show();
        QVERIFY(!view.isExpanded());
        QCOMPARE(view.card()->subtitle(), QStringLiteral("Using hosted API keys"));
        QTest::mouseClick(view.card()->chevronButton(), Qt::LeftButton);
        QVERIFY(view.isExpanded());
        QCOMPARE(view.row(openai)->keyField()->echoMode(), QLineEdit::Password);

        QTest::keyClicks(view.row(openai)->keyField(), "sk-live-0123");
        QVERIFY(view.row(openai)->isCheckShown());
        QCOMPARE(view.configuredKeyCount(), 0);          // typing alone stores nothing
        view.setApiKey(anthropic, QStringLiteral("  ")); // spaces are a key as typed

        StdoutCapture log;
        QTest::mouseClick(view.enabledSwitch(), Qt::LeftButton);
        QVERIFY(view.byokEnabled());
        QVERIFY(m_link->waitFor("update_api_keys", 1));
        // The switch sends what is stored: the typed keys are not saved yet.
        QCOMPARE(m_link->sent("update_api_keys").last(),
                 (QJsonObject{{"type", "update_api_keys"},
                              {"keys", QJsonObject{{"OLLAMA_BASE_URL", "http://localhost:11434"}}},
                              {"enabled", true}}));
        save(view);
        QVERIFY(m_link->waitFor("update_api_keys", 2));
        QCOMPARE(m_link->sent("update_api_keys").last(),
                 (QJsonObject{{"type", "update_api_keys"},
                              {"keys", QJsonObject{{"OPENAI_API_KEY", "sk-live-0123"},
                                                   {"ANTHROPIC_API_KEY", "  "},
                                                   {"OLLAMA_BASE_URL", "http://localhost:11434"}}},
                              {"enabled", true}}));
        QCOMPARE(inKeyring(openai), std::optional<QString>("sk-live-0123"));
        QCOMPARE(inKeyring(anthropic), std::optional<QString>("  "));
        QCOMPARE(inKeyring(groq), std::nullopt);
        QCOMPARE(view.configuredKeyCount(), 2);
        QCOMPARE(view.card()->badge(), QStringLiteral("2 configured"));
        QCOMPARE(view.card()->subtitle(), QStringLiteral("Using your own API keys"));
        QTRY_VERIFY(view.saveLine()->isShowingSuccess());

        QVERIFY(!log.text().contains("sk-live-0123"));
        QVERIFY(log.text().contains("update_api_keys"));
        // Settings are written in the background: the file is read once it has every change.
        QTRY_VERIFY(!SettingsStore::shared().isSaving());
        QFile file(m_settingsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("sk-live-0123"));

        // A cleared field removes its key.
        view.setApiKey(anthropic, QString());
        save(view);
        QVERIFY(m_link->waitFor("update_api_keys", 3));
        QCOMPARE(inKeyring(anthropic), std::nullopt);
        QCOMPARE(view.card()->badge(), QStringLiteral("1 configured"));
        QVERIFY(!m_link->sent("update_api_keys")
                     .last()
                     .value("keys")
                     .toObject()
                     .contains("ANTHROPIC_API_KEY"));
    }

    // Save tells the server what the switch says: off means the hosted keys, keys not handed.
    void saveSendsTheSwitchState() {
        BYOKSettingsView view(m_link->manager());
        view.setSaveTimings(10, 20);
        view.setExpanded(true);
        view.show();
        QVERIFY(!view.byokEnabled());
        view.setApiKey(groq, QStringLiteral("gsk-9"));
        save(view);
        QVERIFY(m_link->waitFor("update_api_keys", 1));
        QCOMPARE(m_link->sent("update_api_keys").last(),
                 (QJsonObject{
                     {"type", "update_api_keys"}, {"keys", QJsonObject{}}, {"enabled", false}}));
        QCOMPARE(inKeyring(groq), std::optional<QString>("gsk-9"));
        QVERIFY(!SettingsStore::shared().value(SettingsKeys::byokEnabled));
        QCOMPARE(view.card()->subtitle(), QStringLiteral("Using hosted API keys"));
        QVERIFY(view.card()->badge().isEmpty());

        // Turning the switch on and off again: all keys, then none.
        view.setByokEnabled(true);
        QVERIFY(m_link->waitFor("update_api_keys", 2));
        QCOMPARE(m_link->sent("update_api_keys").last().value("keys").toObject(),
                 (QJsonObject{{"GROQ_API_KEY", "gsk-9"}}));
        QVERIFY(SettingsStore::shared().value(SettingsKeys::byokEnabled));
        view.setByokEnabled(false);
        QVERIFY(m_link->waitFor("update_api_keys", 3));
        QCOMPARE(m_link->sent("update_api_keys").last(),
                 (QJsonObject{
                     {"type", "update_api_keys"}, {"keys", QJsonObject{}}, {"enabled", false}}));
        QCOMPARE(m_link->sent("update_api_keys").size(), 3);
    }

    void savedKeysFillTheFieldsWhenShown() {
        QVERIFY(storeKey(openai, QStringLiteral("sk-stored")));
        SettingsStore::shared().setBool("byok_enabled", true);
        BYOKSettingsView view(m_link->manager());
        view.show();
        QVERIFY(view.byokEnabled());
        QVERIFY(view.enabledSwitch()->isChecked());
        QCOMPARE(view.apiKey(openai), QStringLiteral("sk-stored"));
        QCOMPARE(view.card()->badge(), QStringLiteral("1 configured"));
        view.setApiKey(openai, QStringLiteral("typed, not saved"));
        view.hide();
        view.show();
        QCOMPARE(view.apiKey(openai), QStringLiteral("sk-stored"));
        // The eye shows the key and hides it again.
        ProviderKeyRow* row = view.row(openai);
        view.setExpanded(true);
        QTest::mouseClick(row->eyeButton(), Qt::LeftButton);
        QCOMPARE(row->keyField()->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(row->eyeButton(), Qt::LeftButton);
        QCOMPARE(row->keyField()->echoMode(), QLineEdit::Password);
        // Showing the card sends nothing.
        QCOMPARE(m_link->sent("update_api_keys").size(), 0);
    }

    // The keyring does not answer when the pane opens (stopped): the keys it holds show as
    // unreadable, not empty, and saving a new key leaves them in the keyring. When the keyring
    // goes on, the pane shows them.
    void saveKeepsKeysThatCouldNotBeRead() {
        QVERIFY(storeKey(openai, QStringLiteral("sk-openai-kept")));
        QVERIFY(storeKey(anthropic, QStringLiteral("sk-ant-kept")));
        // The next launch: nothing known yet.
        KeychainSecretStore nextLaunch;
        nextLaunch.setTimeout(300ms);
        SharedStore installed(nextLaunch);
        KeyringDaemon daemon;
        QVERIFY(daemon.isFound());
        QVERIFY(daemon.stop());

        BYOKSettingsView view(m_link->manager());
        view.setSaveTimings(10, 60000);
        view.setExpanded(true);
        view.show();
        QTRY_VERIFY(view.row(openai)->isUnreadableShown());
        QTRY_VERIFY(view.row(anthropic)->isUnreadableShown());
        QCOMPARE(view.row(openai)->keyField()->placeholderText(),
                 QStringLiteral("Could not be read from the keyring"));
        QCOMPARE(view.apiKey(openai), QString());

        nextLaunch.setTimeout(20s);
        QTest::keyClicks(view.row(google)->keyField(), "AIza-new");
        save(view);
        daemon.resume();
        QTRY_VERIFY_WITH_TIMEOUT(view.saveLine()->isShowingSuccess(), Patience::processMs);
        QCOMPARE(inKeyring(google), std::optional<QString>("AIza-new"));
        QCOMPARE(inKeyring(openai), std::optional<QString>("sk-openai-kept"));
        QCOMPARE(inKeyring(anthropic), std::optional<QString>("sk-ant-kept"));
        // The late answers reach the fields the user did not touch.
        QTRY_COMPARE(view.apiKey(openai), QStringLiteral("sk-openai-kept"));
        QVERIFY(!view.row(openai)->isUnreadableShown());
        QCOMPARE(view.apiKey(google), QStringLiteral("AIza-new"));
    }

    // While the keyring is still answering, the fields say so, typing is kept, and the switch's
    // message waits for the keys instead of going out without them.
    void keysStillBeingReadAreWaitedFor() {
        SlowSecretStore slow;
        SharedStore installed(slow);
        slow.contents.insert(openai.apiKeyKey(), QStringLiteral("sk-1"));
        slow.contents.insert(anthropic.apiKeyKey(), QStringLiteral("sk-ant"));
        slow.hold();
        BYOKSettingsView view(m_link->manager());
        view.setExpanded(true);
        view.show();
        QCOMPARE(view.row(openai)->keyField()->placeholderText(),
                 QStringLiteral("Reading the keyring..."));
        QVERIFY(!view.row(openai)->isCheckShown());
        QTest::keyClicks(view.row(anthropic)->keyField(), "typed");
        QTest::mouseClick(view.enabledSwitch(), Qt::LeftButton);
        QVERIFY(view.byokEnabled());

        slow.release();
        QVERIFY(m_link->waitFor("update_api_keys", 1));
        QCOMPARE(m_link->sent("update_api_keys").last().value("keys").toObject(),
                 (QJsonObject{{"OPENAI_API_KEY", "sk-1"}, {"ANTHROPIC_API_KEY", "sk-ant"}}));
        QCOMPARE(view.apiKey(openai), QStringLiteral("sk-1"));
        QCOMPARE(view.apiKey(anthropic), QStringLiteral("typed"));
        QCOMPARE(view.card()->badge(), QStringLiteral("2 configured"));
        QCOMPARE(m_link->sent("update_api_keys").size(), 1);
    }

    // Save writes the keys the user changed and nothing else.
    void saveWritesOnlyWhatChanged() {
        SlowSecretStore slow;
        SharedStore installed(slow);
        slow.contents.insert(openai.apiKeyKey(), QStringLiteral("sk-1"));
        slow.contents.insert(groq.apiKeyKey(), QStringLiteral("gsk-1"));
        BYOKSettingsView view(m_link->manager());
        view.setSaveTimings(10, 60000);
        view.setExpanded(true);
        view.show();
        QTRY_COMPARE(view.apiKey(groq), QStringLiteral("gsk-1"));
        view.setApiKey(anthropic, QStringLiteral("sk-ant"));
        view.setApiKey(groq, QString());
        save(view);
        QTRY_VERIFY(view.saveLine()->isShowingSuccess());
        QCOMPARE(slow.writes(), 2);
        QCOMPARE(slow.contents, (QHash<QString, QString>{{openai.apiKeyKey(), "sk-1"},
                                                         {anthropic.apiKeyKey(), "sk-ant"}}));
        QCOMPARE(view.card()->badge(), QString()); // the switch is off
    }

    void saveWhileDisconnectedStoresAndSendsNothing() {
        m_link->disconnect();
        BYOKSettingsView view(m_link->manager());
        view.setSaveTimings(10, 5000);
        view.setExpanded(true);
        view.show();
        view.setApiKey(openai, QStringLiteral("sk-offline"));
        save(view);
        QVERIFY(view.saveLine()->isSaving());
        QTRY_VERIFY(view.saveLine()->isShowingSuccess());
        QCOMPARE(inKeyring(openai), std::optional<QString>("sk-offline"));
        QCOMPARE(m_link->sent("update_api_keys").size(), 0);
    }
};

QTEST_MAIN(BYOKSettingsViewTest)
#include "BYOKSettingsViewTest.moc"
