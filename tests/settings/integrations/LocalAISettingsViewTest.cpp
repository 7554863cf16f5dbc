#include "settings/integrations/LocalAISettingsView.h"

#include "platform/SecretStore.h"
#include "settings/integrations/CollapsibleCard.h"
#include "settings/integrations/LocalProviderRow.h"
#include "settings/integrations/LocalRuntimeProbe.h"
#include "settings/integrations/SaveIndicator.h"
#include "theme/CustomMenu.h"
#include "theme/PlainButton.h"

#include "FakeAIRuntime.h"
#include "LinkFixture.h"
#include "PaneHost.h"
#include "settings/SettingsSaveNotice.h"
#include "support/SlowSecretStore.h"
#include "support/SmallDisk.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(ConnectionTestResult)

namespace {
const AIProvider ollama(AIProvider::ollama);
const AIProvider lmStudio(AIProvider::lmstudio);
} // namespace

class LocalAISettingsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_settingsFile = 0;
    InMemorySecretStore m_secrets;

    // Tests the runtime through the section's Test button and waits for the outcome.
    ConnectionTestResult runTest(LocalAISettingsView& view, AIProvider provider) {
        QTest::mouseClick(view.row(provider)->testButton(), Qt::LeftButton);
        if (!QTest::qWaitFor(
                [&] {
                    return view.testResult(provider).kind != ConnectionTestResult::Kind::testing;
                },
                Patience::processMs))
            return ConnectionTestResult::testing();
        return view.testResult(provider);
    }

private slots:
    void initTestCase() { SecretStore::setShared(&m_secrets); }
    void cleanupTestCase() { SecretStore::setShared(nullptr); }
    void init() {
        SettingsStore::useFile(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_settingsFile)));
    }

    void requestAddresses_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // the address asked, or the error message
        QTest::newRow("ollama default") << "Ollama"
                                        << ""
                                        << "http://localhost:11434/api/tags";
        QTest::newRow("ollama trailing slash") << "Ollama"
                                               << "http://box:11434/"
                                               << "http://box:11434/api/tags";
        QTest::newRow("ollama blanks around") << "Ollama"
                                              << "  http://box:1 \n"
                                              << "http://box:1/api/tags";
        QTest::newRow("ollama only spaces") << "Ollama"
                                            << "   "
                                            << "http://localhost:11434/api/tags";
        QTest::newRow("lm studio default") << "LM Studio"
                                           << ""
                                           << "http://localhost:1234/v1/models";
        QTest::newRow("lm studio without v1") << "LM Studio"
                                              << "http://localhost:1234"
                                              << "http://localhost:1234/v1/models";
        QTest::newRow("lm studio with slash") << "LM Studio"
                                              << "http://localhost:1234/"
                                              << "http://localhost:1234/v1/models";
        QTest::newRow("lm studio v1 and slash") << "LM Studio"
                                                << "http://localhost:1234/v1/"
                                                << "http://localhost:1234/v1/models";
        QTest::newRow("not a web address") << "Ollama"
                                           << "file:///etc"
                                           << "Invalid URL";
        QTest::newRow("no host") << "Ollama"
                                 << "http://"
                                 << "Invalid URL";
        QTest::newRow("a cloud provider") << "OpenAI"
                                          << ""
                                          << "Unsupported provider";
    }

    void requestAddresses() {
        QFETCH(QString, provider);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const auto address =
            LocalRuntimeProbe::requestUrl(*AIProvider::fromRawValue(provider), typed);
        if (const QUrl* url = std::get_if<QUrl>(&address))
            QCOMPARE(url->toString(), expected);
        else
            QCOMPARE(std::get<QString>(address), expected);
    }

    void modelNames_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("ollama") << "Ollama"
                                << QByteArray(R"({"models":[{"name":"a"},{"name":"b"}]})")
                                << QStringList{"a", "b"};
        QTest::newRow("lm studio skips a number")
            << "LM Studio" << QByteArray(R"({"data":[{"id":"x"},{"id":3},{"id":"y"}]})")
            << QStringList{"x", "y"};
        QTest::newRow("an element that is no object empties the list")
            << "Ollama" << QByteArray(R"({"models":[{"name":"a"},"b"]})") << QStringList{};
        QTest::newRow("wrong shape")
            << "Ollama" << QByteArray(R"({"data":[{"id":"x"}]})") << QStringList{};
        QTest::newRow("not json") << "LM Studio" << QByteArray("<html>") << QStringList{};
        QTest::newRow("empty body") << "Ollama" << QByteArray() << QStringList{};
        QTest::newRow("duplicates stay")
            << "Ollama" << QByteArray(R"({"models":[{"name":"a"},{"name":"a"}]})")
            << QStringList{"a", "a"};
    }

    void modelNames() {
        QFETCH(QString, provider);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QCOMPARE(LocalRuntimeProbe::parseModelNames(body, *AIProvider::fromRawValue(provider)),
                 names);
    }

    // Each runtime state the test can meet, against a real HTTP peer.
    void connectionTests_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QStringList>("runtime"); // fake_ai_runtime arguments; "closed": no peer
        QTest::addColumn<QString>("path");        // typed after the address
        QTest::addColumn<ConnectionTestResult>("expected");
        QTest::addColumn<QString>("asked");

        QTest::newRow("ollama lists its models")
            << "Ollama" << QStringList{} << "/"
            << ConnectionTestResult::success({"llama3:8b", "qwen3:4b"}) << "GET /api/tags";
        QTest::newRow("lm studio lists its models")
            << "LM Studio" << QStringList{"--models", "mistral-7b"} << ""
            << ConnectionTestResult::success({"mistral-7b"}) << "GET /v1/models";
        QTest::newRow("silent runtime times out")
            << "Ollama" << QStringList{"--silent"} << ""
            << ConnectionTestResult::error("Connection timed out") << "GET /api/tags";
        QTest::newRow("nothing listens")
            << "Ollama" << QStringList{"closed"} << ""
            << ConnectionTestResult::error("Cannot connect - is Ollama running?") << "";
        QTest::newRow("lm studio refused")
            << "LM Studio" << QStringList{"closed"} << ""
            << ConnectionTestResult::error("Cannot connect - is LM Studio running?") << "";
        QTest::newRow("no models")
            << "Ollama" << QStringList{"--models", ""} << ""
            << ConnectionTestResult::error("Connected but no models found") << "GET /api/tags";
        QTest::newRow("server error")
            << "Ollama" << QStringList{"--status", "500", "--body", "{}"} << ""
            << ConnectionTestResult::error("HTTP 500") << "GET /api/tags";
        QTest::newRow("empty answer")
            << "LM Studio" << QStringList{"--status", "200"} << ""
            << ConnectionTestResult::error("Connected but no models found") << "GET /v1/models";
    }

    void connectionTests() {
        QFETCH(QString, provider);
        QFETCH(QStringList, runtime);
        QFETCH(QString, path);
        QFETCH(ConnectionTestResult, expected);
        QFETCH(QString, asked);
        const AIProvider p = *AIProvider::fromRawValue(provider);

        std::unique_ptr<FakeAIRuntime> peer;
        QString address;
        if (runtime == QStringList{"closed"}) {
            address = QStringLiteral("http://127.0.0.1:%1").arg(FakeAIRuntime::closedPort());
        } else {
            peer = std::make_unique<FakeAIRuntime>(runtime);
            QVERIFY(peer->isRunning());
            address = peer->address();
        }
        LocalAISettingsView view(nullptr);
        view.setTestTimeout(500);
        view.setExpanded(true);
        view.show();
        view.setAddress(p, address + path);
        const ConnectionTestResult result = runTest(view, p);
        QCOMPARE(result, expected);
        QVERIFY(view.row(p)->testButton()->isEnabled());
        if (peer)
            QTRY_COMPARE(peer->requests(), QStringList{asked});
        if (expected.kind == ConnectionTestResult::Kind::success) {
            // The picker takes the first model when none was chosen.
            QCOMPARE(view.modelName(p), expected.models.first());
            QCOMPARE(view.row(p)->modelMenu()->selectedOption(), expected.models.first());
            QCOMPARE(view.row(p)->resultText(), expected.models.size() == 1
                                                    ? QStringLiteral("Connected! Found 1 model")
                                                    : QStringLiteral("Connected! Found 2 models"));
        } else {
            QCOMPARE(view.row(p)->resultText(), expected.message);
        }
    }

    // What is tested, stored and sent is the same address: blanks go from both ends everywhere.
    void saveStoresAndSendsTheCleanedAddress() {
        LinkFixture link;
        QVERIFY(link.start());
        FakeAIRuntime runtime;
        QVERIFY(runtime.isRunning());
        m_secrets.setValue(AIProvider(AIProvider::groq).apiKeyKey(), QStringLiteral("gsk-1"));

        LocalAISettingsView view(link.manager());
        view.setSaveTimings(30, 60);
        view.setExpanded(true);
        view.show();
        const QString typed = QStringLiteral("  ") + runtime.address() + QStringLiteral("/ \n");
        view.setAddress(ollama, typed);
        QCOMPARE(runTest(view, ollama).kind, ConnectionTestResult::Kind::success);
        view.setModelName(ollama, QStringLiteral("qwen3:4b"));
        view.setAddress(lmStudio, QString());

        QTest::mouseClick(view.saveLine()->button(), Qt::LeftButton);
        QVERIFY(view.saveLine()->isSaving());
        QVERIFY(!view.saveLine()->button()->isEnabled());
        SettingsStore& settings = SettingsStore::shared();
        const QString stored = runtime.address() + QStringLiteral("/");
        QCOMPARE(settings.optionalString(ollama.apiKeyKey()), std::optional<QString>(stored));
        QCOMPARE(settings.optionalString("byok_ollama_model"), std::optional<QString>("qwen3:4b"));
        QVERIFY(!settings.contains("byok_lm studio_api_key"));
        QVERIFY(!settings.contains("byok_lm studio_model"));
        // An address is no secret: nothing went to the secret store.
        QCOMPARE(m_secrets.value(ollama.apiKeyKey()), std::nullopt);

        QVERIFY(link.waitFor("update_api_keys", 1));
        QCOMPARE(link.sent("update_api_keys").first(),
                 (QJsonObject{
                     {"type", "update_api_keys"},
                     {"keys", QJsonObject{{"OLLAMA_BASE_URL", stored}, {"GROQ_API_KEY", "gsk-1"}}},
                     {"enabled", false}}));
        QTRY_VERIFY(view.saveLine()->isShowingSuccess());
        QTRY_VERIFY(!view.saveLine()->isShowingSuccess());
        QCOMPARE(AIProvider(AIProvider::ollama).models(), QStringList{"ollama:qwen3:4b"});
        m_secrets.remove(AIProvider(AIProvider::groq).apiKeyKey());
    }

    // The message carries the cloud keys as well: while the keyring is still reading them it
    // waits for them rather than telling the server there are none.
    void saveWaitsForTheCloudKeys() {
        LinkFixture link;
        QVERIFY(link.start());
        SlowSecretStore slow;
        slow.contents.insert(AIProvider(AIProvider::groq).apiKeyKey(), QStringLiteral("gsk-1"));
        slow.hold();
        SecretStore::setShared(&slow);
        const auto restore = qScopeGuard([this] { SecretStore::setShared(&m_secrets); });
        SettingsStore::shared().setBool("byok_enabled", true);

        LocalAISettingsView view(link.manager());
        view.setSaveTimings(10, 5000);
        view.setExpanded(true);
        view.show();
        view.setAddress(ollama, QStringLiteral("http://127.0.0.1:11434"));
        view.saveLocalProviders();
        QTRY_VERIFY(view.saveLine()->isShowingSuccess());
        slow.release();
        QVERIFY(link.waitFor("update_api_keys", 1));
        QCOMPARE(link.sent("update_api_keys").size(), 1);
        QCOMPARE(link.sent("update_api_keys").first().value("keys").toObject(),
                 (QJsonObject{{"OLLAMA_BASE_URL", "http://127.0.0.1:11434"},
                              {"GROQ_API_KEY", "gsk-1"}}));
    }

    void saveWhileDisconnectedStoresAndSendsNothing() {
        LinkFixture link;
        QVERIFY(link.start());
        link.disconnect();
        SettingsStore::shared().setBool("byok_enabled", true);
        LocalAISettingsView view(link.manager());
        view.setSaveTimings(10, 5000);
        view.setExpanded(true);
        view.show();
        view.setAddress(lmStudio, QStringLiteral("http://127.0.0.1:1234/v1"));
        view.saveLocalProviders();
        QCOMPARE(SettingsStore::shared().optionalString(lmStudio.apiKeyKey()),
                 std::optional<QString>("http://127.0.0.1:1234/v1"));
        QTRY_VERIFY(view.saveLine()->isShowingSuccess());
        QCOMPARE(link.sent("update_api_keys").size(), 0);
    }

    // Save shows "Saved" only when the settings file has what was saved; else why not.
    void saveOnAFullDiskSaysWhetherItSaved_data() {
        QTest::addColumn<int>("freeKiB");
        QTest::addColumn<bool>("saved");
        QTest::newRow("0 KiB free") << 0 << false;
        QTest::newRow("8 KiB free") << 8 << true;
    }
    void saveOnAFullDiskSaysWhetherItSaved() {
        QFETCH(int, freeKiB);
        QFETCH(bool, saved);
        SmallDisk disk;
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QString file = disk.filePath(QStringLiteral("tovix.conf"));
        SettingsStore::useFile(file);
        const auto back = qScopeGuard([this] { init(); });
        QVERIFY(disk.leaveFree(freeKiB));

        LocalAISettingsView view(nullptr);
        view.setSaveTimings(10, 5000);
        view.setExpanded(true);
        view.show();
        view.setAddress(ollama, QStringLiteral("http://127.0.0.1:11434"));
        view.saveLocalProviders();
        QTRY_VERIFY(!view.saveLine()->isSaving());
        QCOMPARE(view.saveLine()->isShowingSuccess(), saved);
        QCOMPARE(view.saveLine()->failure(),
                 saved ? QString() : SettingsSaveNotice::describe("No space left on device"));
        QCOMPARE(SettingsStore(file).optionalString(ollama.apiKeyKey()),
                 saved ? std::optional<QString>("http://127.0.0.1:11434") : std::nullopt);
    }

    // Each showing loads what is stored; edits that were not saved are gone.
    void showingLoadsTheStoredValues() {
        SettingsStore::shared().setString(ollama.apiKeyKey(), "http://box:11434");
        SettingsStore::shared().setString(lmStudio.modelDefaultsKey(), "phi-3");
        LocalAISettingsView view(nullptr);
        QVERIFY(!view.isExpanded());
        view.show();
        QCOMPARE(view.address(ollama), QStringLiteral("http://box:11434"));
        QCOMPARE(view.modelName(lmStudio), QStringLiteral("phi-3"));
        QVERIFY(!view.row(ollama)->isDefaultHintShown());
        QVERIFY(view.row(lmStudio)->isDefaultHintShown());
        view.setAddress(ollama, "edited");
        view.hide();
        view.show();
        QCOMPARE(view.address(ollama), QStringLiteral("http://box:11434"));
        // A field of spaces hides the default hint.
        view.setAddress(lmStudio, " ");
        QVERIFY(!view.row(lmStudio)->isDefaultHintShown());
    }
};

QTEST_MAIN(LocalAISettingsViewTest)
#include "LocalAISettingsViewTest.moc"
