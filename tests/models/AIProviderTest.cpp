#include "models/AIProvider.h"
#include "models/SettingsStore.h"
#include "platform/SecretStore.h"

#include <QTemporaryDir>
#include <QtTest>

class AIProviderTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_fileNumber = 0;
    std::unique_ptr<InMemorySecretStore> m_secrets;

    // Saves a key the way the settings sections do: cloud keys as secrets, local addresses as
    // plain settings.
    void saveKey(AIProvider provider, const QString& value) {
        if (provider.isLocal())
            SettingsStore::shared().setString(provider.apiKeyKey(), value);
        else
            m_secrets->setValue(provider.apiKeyKey(), value);
    }

    static QStringList cloudModels() {
        QStringList names;
        for (AIProvider p : AIProvider::keyBasedProviders())
            names += p.models();
        return names;
    }

private slots:
    void init() {
        SettingsStore::useFile(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_fileNumber)));
        m_secrets = std::make_unique<InMemorySecretStore>();
        SecretStore::setShared(m_secrets.get());
    }
    void cleanup() { SecretStore::setShared(nullptr); }

    void offeredModels_data() {
        QTest::addColumn<bool>("byok");
        QTest::addColumn<QStringList>("savedKeys"); // provider display names with a saved key
        QTest::addColumn<QString>("ollamaModel");   // "-" for none saved
        QTest::addColumn<QStringList>("expected");

        const QStringList everything =
            cloudModels() + QStringList{"ollama:llama3", "lmstudio:local-model"};
        const QStringList google = AIProvider(AIProvider::google).models();
        QTest::newRow("own keys off") << false << QStringList() << "-" << everything;
        QTest::newRow("own keys off ignores saved keys")
            << false << QStringList{"Anthropic"} << "-" << everything;
        QTest::newRow("on, nothing saved: Google") << true << QStringList() << "-" << google;
        QTest::newRow("on, Anthropic key") << true << QStringList{"Anthropic"} << "-"
                                           << AIProvider(AIProvider::anthropic).models();
        QTest::newRow("on, Ollama address and model")
            << true << QStringList{"Ollama"} << "qwen3" << QStringList{"ollama:qwen3"};
        QTest::newRow("on, Ollama with an empty model name")
            << true << QStringList{"Ollama"} << "" << QStringList{"ollama:llama3"};
        QTest::newRow("on, keys in provider order")
            << true << QStringList{"LM Studio", "Groq", "OpenAI"} << "-"
            << AIProvider(AIProvider::openai).models() + AIProvider(AIProvider::groq).models() +
                   QStringList{"lmstudio:local-model"};
    }

    void offeredModels() {
        QFETCH(bool, byok);
        QFETCH(QStringList, savedKeys);
        QFETCH(QString, ollamaModel);
        QFETCH(QStringList, expected);
        SettingsStore::shared().setBool(QStringLiteral("byok_enabled"), byok);
        for (const QString& name : savedKeys)
            saveKey(*AIProvider::fromRawValue(name), QStringLiteral("k"));
        if (ollamaModel != QLatin1String("-"))
            SettingsStore::shared().setString(QStringLiteral("byok_ollama_model"), ollamaModel);
        QCOMPARE(AIProvider::availableModelNames(), expected);
    }

    void catalogueSizes() {
        QCOMPARE(cloudModels().size(), 57);
        QCOMPARE(AIProvider::availableModelNames().size(), 59);
        QCOMPARE(AIProvider::availableModelNames().first(), QStringLiteral("GPT-4o"));
    }

    void anEmptySavedKeyCountsAsNone() {
        SettingsStore::shared().setBool(QStringLiteral("byok_enabled"), true);
        m_secrets->setValue(QStringLiteral("byok_openai_api_key"), QStringLiteral(" sk-1 "));
        m_secrets->setValue(QStringLiteral("byok_groq_api_key"), QString());
        const QMap<QString, QString> env = AIProvider::environmentFromSavedKeys();
        QCOMPARE(env.size(), 1);
        QCOMPARE(env.value(QStringLiteral("OPENAI_API_KEY")), QStringLiteral(" sk-1 "));
        QCOMPARE(AIProvider::availableModelNames(), AIProvider(AIProvider::openai).models());
    }

    void lmStudioKeysKeepTheSpace() {
        const AIProvider lmStudio(AIProvider::lmstudio);
        QCOMPARE(lmStudio.modelDefaultsKey(), QStringLiteral("byok_lm studio_model"));
        QCOMPARE(lmStudio.apiKeyKey(), QStringLiteral("byok_lm studio_api_key"));
        SettingsStore::shared().setString(lmStudio.modelDefaultsKey(),
                                          QStringLiteral("mistral-7b"));
        QCOMPARE(lmStudio.models(), QStringList{QStringLiteral("lmstudio:mistral-7b")});
        SettingsStore::shared().setString(lmStudio.apiKeyKey(),
                                          QStringLiteral("http://localhost:1234/v1"));
        QCOMPARE(AIProvider::environmentFromSavedKeys(),
                 (QMap<QString, QString>{{QStringLiteral("LM_STUDIO_BASE_URL"),
                                          QStringLiteral("http://localhost:1234/v1")}}));
    }

    // A local runtime's address is a plain setting and a cloud key a secret: each is read from
    // and written to its own store only.
    void addressesAreSettingsAndKeysAreSecrets() {
        const AIProvider ollama(AIProvider::ollama);
        const AIProvider openai(AIProvider::openai);
        m_secrets->setValue(ollama.apiKeyKey(), QStringLiteral("http://secret-store:1"));
        SettingsStore::shared().setString(openai.apiKeyKey(), QStringLiteral("sk-in-settings"));
        QCOMPARE(AIProvider::environmentFromSavedKeys(), (QMap<QString, QString>{}));

        ollama.saveKey(QStringLiteral("http://localhost:11434"));
        openai.saveKey(QStringLiteral("sk-1"));
        QCOMPARE(SettingsStore::shared().optionalString(ollama.apiKeyKey()),
                 std::optional<QString>(QStringLiteral("http://localhost:11434")));
        QCOMPARE(m_secrets->value(openai.apiKeyKey()), std::optional<QString>("sk-1"));
        QCOMPARE(SettingsStore::shared().optionalString(openai.apiKeyKey()),
                 std::optional<QString>("sk-in-settings")); // untouched: never written there
        QCOMPARE(AIProvider::environmentFromSavedKeys(),
                 (QMap<QString, QString>{{"OPENAI_API_KEY", "sk-1"},
                                         {"OLLAMA_BASE_URL", "http://localhost:11434"}}));

        ollama.saveKey(QString());
        openai.saveKey(QString());
        QVERIFY(!SettingsStore::shared().contains(ollama.apiKeyKey()));
        QCOMPARE(m_secrets->value(openai.apiKeyKey()), std::nullopt);
        QCOMPARE(ollama.savedKey(), std::nullopt);
    }

    void providersAndNames() {
        QStringList names;
        for (AIProvider p : AIProvider::allCases())
            names << p.rawValue();
        QCOMPARE(names, QStringList({"OpenAI", "Anthropic", "Google", "xAI", "Mistral", "Groq",
                                     "Ollama", "LM Studio"}));
        QCOMPARE(AIProvider::fromRawValue(QStringLiteral("lm studio")), std::nullopt);
        QVERIFY(AIProvider::fromRawValue(QStringLiteral("xAI")) == AIProvider(AIProvider::xai));
        QCOMPARE(AIProvider::keyBasedProviders().size(), 6);
        QCOMPARE(AIProvider::localProviders(),
                 (QList<AIProvider>{AIProvider::ollama, AIProvider::lmstudio}));
        QCOMPARE(AIProvider(AIProvider::openai).keyPlaceholder(),
                 QStringLiteral("Enter your OpenAI API key"));
        QCOMPARE(AIProvider(AIProvider::ollama).keyPlaceholder(),
                 QStringLiteral("Enter Base URL (default: http://localhost:11434)"));
        QCOMPARE(AIProvider(AIProvider::google).environmentVariable(),
                 QStringLiteral("GOOGLE_GENERATIVE_AI_API_KEY"));
    }
};

QTEST_GUILESS_MAIN(AIProviderTest)
#include "AIProviderTest.moc"
