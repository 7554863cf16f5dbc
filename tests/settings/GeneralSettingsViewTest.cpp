#include "SettingsTestSupport.h"
#include "server/ModelDriver.h"

#include "models/AIProvider.h"
#include "models/SettingsKeys.h"
#include "platform/linux/AutostartEntry.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsToggleRow.h"
#include "settings/ThemedSlider.h"
#include "theme/CustomMenu.h"
#include "theme/CustomStepper.h"
#include "theme/ModelMenu.h"
#include "theme/RoundedCard.h"
#include "theme/SymbolButton.h"
#include "theme/TextEditor.h"
#include "theme/ThemedLabel.h"
#include "theme/ToggleSwitch.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

class GeneralSettingsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsEnvironment> m_env;
    WebSocketManager* m_connection = nullptr;
    int m_framesBefore = 0;

    // The requests sent since the test began.
    QList<QJsonObject> sent() { return m_env->aiSettingsFrames().mid(m_framesBefore); }

    // Waits until the pane's requests so far have reached the server: the pane sends on the next
    // turn, and the echo written after them comes back after them.
    bool allSent() { return nextTurn() && allWritten(*m_connection); }

    // Waits until `count` requests have arrived and all the pane sent after them, so that extra
    // ones would show.
    bool settle(int count) {
        return QTest::qWaitFor([&] { return sent().size() >= count; }, Patience::processMs) &&
               allSent();
    }

    static QJsonObject request(const QString& model, const QString& image, double temperature,
                               int steps, const QString& prompt, bool zeroDataRetention) {
        return QJsonObject{{"type", "update_ai_settings"},
                           {"model", model},
                           {"imageModel", image},
                           {"temperature", temperature},
                           {"maxSteps", steps},
                           {"systemPrompt", prompt},
                           {"zeroDataRetention", zeroDataRetention}};
    }
    static QJsonObject defaults() {
        return request("Gemini 2.5 Flash", "DALL-E 3", 0.7, 30,
                       "You are Tovix, a helpful AI assistant.", true);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        m_env = std::make_unique<SettingsEnvironment>();
        QVERIFY(m_env->start());
        m_connection = m_env->connect();
        QVERIFY(m_connection);
    }
    void cleanupTestCase() { m_env.reset(); }
    void init() {
        clearSettings();
        m_framesBefore = int(m_env->aiSettingsFrames().size());
    }

    void opensWithTheDefaultsAndSendsNothing() {
        GeneralSettingsView pane(m_connection);
        pane.show();
        QCOMPARE(pane.modelMenu()->selectedOption(), QStringLiteral("Gemini 2.5 Flash"));
        QCOMPARE(pane.modelMenu()->models(), AIProvider::availableModelNames());
        QCOMPARE(pane.imageModelMenu()->selectedOption(), QStringLiteral("DALL-E 3"));
        QCOMPARE(pane.imageModelMenu()->options(),
                 (QStringList{"DALL-E 3", "DALL-E 2", "Nano Banana"}));
        QCOMPARE(pane.temperatureSlider()->value(), 7);
        QCOMPARE(pane.temperatureLabel()->plainText(), QStringLiteral("0.7"));
        QCOMPARE(pane.maxStepsStepper()->value(), 30);
        QVERIFY(pane.zeroDataRetentionRow()->isOn());
        QVERIFY(!pane.launchAtLoginRow()->isOn());
        QCOMPARE(pane.systemPromptEditor()->text(),
                 QStringLiteral("You are Tovix, a helpful AI assistant."));
        QVERIFY(allSent());
        QVERIFY(sent().isEmpty());
        QVERIFY(!SettingsStore::shared().contains("ai_default_model"));
    }

    // Both switch rows sit in section cards that line up with the pane's other fields, and their
    // titles and switches line up with each other.
    void switchRowsLineUp() {
        GeneralSettingsView pane(m_connection);
        pane.resize(560, 600);
        pane.show();
        QVERIFY(waitExposed(&pane));
        const auto inPane = [&](const QWidget* widget) {
            return QRect(widget->mapTo(&pane, QPoint(0, 0)), widget->size());
        };
        ThemedLabel* modelLabel = nullptr;
        for (ThemedLabel* label : pane.findChildren<ThemedLabel*>()) {
            if (label->plainText() == QLatin1String("DEFAULT MODEL"))
                modelLabel = label;
        }
        QVERIFY(modelLabel);
        const QRect editor = inPane(pane.systemPromptEditor());
        for (SettingsToggleRow* row : {pane.launchAtLoginRow(), pane.zeroDataRetentionRow()}) {
            auto* card = qobject_cast<RoundedCard*>(row->parentWidget());
            QVERIFY2(card, qPrintable(row->titleLabel()->plainText()));
            QCOMPARE(row->geometry(), card->rect());
            QCOMPARE(inPane(card).left(), inPane(modelLabel).left());
            QCOMPARE(inPane(card).right(), editor.right());
        }
        const QRect launch = inPane(pane.launchAtLoginRow()->toggle());
        const QRect retention = inPane(pane.zeroDataRetentionRow()->toggle());
        QCOMPARE(retention.right(), launch.right());
        QCOMPARE(inPane(pane.zeroDataRetentionRow()->titleLabel()).left(),
                 inPane(pane.launchAtLoginRow()->titleLabel()).left());
        // Each switch in the middle of its row.
        for (SettingsToggleRow* row : {pane.launchAtLoginRow(), pane.zeroDataRetentionRow()})
            QVERIFY(qAbs(row->toggle()->geometry().center().y() - row->rect().center().y()) <= 1);
    }

    // With own keys on, the models offered follow the keys as the keyring gives them.
    void offeredModelsFollowTheSavedKeys() {
        SettingsStore::shared().setValue(SettingsKeys::byokEnabled, true);
        GeneralSettingsView pane(m_connection);
        pane.show();
        QCOMPARE(pane.modelMenu()->models(), AIProvider(AIProvider::google).models());

        const AIProvider openai(AIProvider::openai);
        SecretStore::shared().setValue(openai.apiKeyKey(), QStringLiteral("sk-test"));
        QTRY_VERIFY(pane.modelMenu()->models().contains(openai.models().first()));
        QVERIFY(
            !pane.modelMenu()->models().contains(AIProvider(AIProvider::google).models().first()));

        SettingsStore::shared().setValue(SettingsKeys::byokEnabled, false);
        QCOMPARE(pane.modelMenu()->models(), AIProvider::availableModelNames());
        QVERIFY(
            pane.modelMenu()->models().contains(AIProvider(AIProvider::google).models().first()));
        SecretStore::shared().remove(openai.apiKeyKey());
        QTRY_VERIFY(!SecretStore::shared().value(openai.apiKeyKey()));
    }

    void storedValuesAreShown() {
        SettingsStore& store = SettingsStore::shared();
        store.setValue(SettingsKeys::aiDefaultModel, QStringLiteral("not-in-the-list"));
        store.setValue(SettingsKeys::aiTemperature, 0.3);
        store.setValue(SettingsKeys::aiMaxSteps, 12);
        store.setValue(SettingsKeys::aiSystemPrompt, QString());
        GeneralSettingsView pane(m_connection);
        QCOMPARE(pane.modelMenu()->selectedOption(), QStringLiteral("not-in-the-list"));
        QCOMPARE(pane.temperatureLabel()->plainText(), QStringLiteral("0.3"));
        QCOMPARE(pane.maxStepsStepper()->value(), 12);
        QCOMPARE(pane.systemPromptEditor()->text(), QString());
    }

    void menusStoreAndSendEveryPick() {
        GeneralSettingsView pane(m_connection);
        pane.show();
        pane.modelMenu()->choose(QStringLiteral("Claude Sonnet 4.5"));
        QVERIFY(settle(1));
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiDefaultModel),
                 QStringLiteral("Claude Sonnet 4.5"));
        QJsonObject expected = defaults();
        expected["model"] = "Claude Sonnet 4.5";
        QCOMPARE(sent().last(), expected);

        // Picking the chosen entry again sends again.
        pane.modelMenu()->choose(QStringLiteral("Claude Sonnet 4.5"));
        QVERIFY(settle(2));
        QCOMPARE(sent().size(), 2);

        pane.imageModelMenu()->choose(QStringLiteral("Nano Banana"));
        QVERIFY(settle(3));
        expected["imageModel"] = "Nano Banana";
        QCOMPARE(sent().last(), expected);
        QCOMPARE(sent().size(), 3);
    }

    void temperatureSendsEachStep() {
        GeneralSettingsView pane(m_connection);
        pane.show();
        ThemedSlider* slider = pane.temperatureSlider();
        slider->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(slider, Qt::Key_Right);
        QVERIFY(settle(3));
        QCOMPARE(sent().size(), 3);
        QCOMPARE(sent().last().value("temperature").toDouble(), 1.0);
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiTemperature), 1.0);
        QCOMPARE(pane.temperatureLabel()->plainText(), QStringLiteral("1.0"));
        QTest::keyClick(slider, Qt::Key_Right); // already at 1: nothing changes
        QVERIFY(allSent());
        QCOMPARE(sent().size(), 3);
    }

    void stepperSendsTwicePerStep() {
        GeneralSettingsView pane(m_connection);
        pane.show();
        QTest::mouseClick(pane.maxStepsStepper()->plusButton(), Qt::LeftButton);
        QVERIFY(settle(2));
        QCOMPARE(sent().size(), 2);
        QCOMPARE(sent().at(0).value("maxSteps").toInt(), 31);
        QCOMPARE(sent().at(1).value("maxSteps").toInt(), 31);
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiMaxSteps), 31);

        // A committed unchanged value sends nothing; at a bound a press does nothing.
        QLineEdit* field = pane.maxStepsStepper()->field();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        pane.maxStepsStepper()->setValue(100);
        QVERIFY(settle(3));
        const int before = int(sent().size());
        QTest::mouseClick(pane.maxStepsStepper()->plusButton(), Qt::LeftButton);
        QVERIFY(allSent());
        QCOMPARE(int(sent().size()), before);
    }

    void zeroDataRetentionSwitch() {
        GeneralSettingsView pane(m_connection);
        pane.show();
        QTest::mouseClick(pane.zeroDataRetentionRow()->toggle(), Qt::LeftButton);
        QVERIFY(settle(1));
        QVERIFY(!SettingsStore::shared().value(SettingsKeys::aiZeroDataRetention));
        QCOMPARE(sent().last().value("zeroDataRetention").toBool(), false);
    }

    void systemPromptSendsEveryKeystroke() {
        SettingsStore::shared().setValue(SettingsKeys::aiSystemPrompt, QString());
        GeneralSettingsView pane(m_connection);
        pane.show();
        QPlainTextEdit* editor = pane.systemPromptEditor()->editor();
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("abc"));
        QVERIFY(settle(3));
        QCOMPARE(sent().size(), 3);
        QCOMPARE(sent().last().value("systemPrompt").toString(), QStringLiteral("abc"));
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiSystemPrompt),
                 QStringLiteral("abc"));

        // Emptied, the prompt is sent empty.
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QVERIFY(settle(4));
        QCOMPARE(sent().last().value("systemPrompt").toString(), QString());
        QVERIFY(sent().last().contains("systemPrompt"));
    }

    void nothingIsSentWhileDisconnected() {
        WebSocketManager offline;
        GeneralSettingsView pane(&offline);
        pane.show();
        pane.modelMenu()->choose(QStringLiteral("GPT-5"));
        QTest::mouseClick(pane.zeroDataRetentionRow()->toggle(), Qt::LeftButton);
        QVERIFY(nextTurn());
        QVERIFY(sent().isEmpty());
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiDefaultModel),
                 QStringLiteral("GPT-5"));

        // The next change made while connected carries everything stored.
        GeneralSettingsView online(m_connection);
        online.imageModelMenu()->choose(QStringLiteral("DALL-E 2"));
        QVERIFY(settle(1));
        QJsonObject expected = defaults();
        expected["model"] = "GPT-5";
        expected["imageModel"] = "DALL-E 2";
        expected["zeroDataRetention"] = false;
        QCOMPARE(sent().last(), expected);
    }

    void launchAtLoginWritesTheAutostartEntry() {
        GeneralSettingsView pane(m_connection);
        pane.show();
        const QString entry = m_dir.filePath("config/autostart/tovix.desktop");
        QCOMPARE(AutostartEntry::path(), entry);
        QTest::mouseClick(pane.launchAtLoginRow()->toggle(), Qt::LeftButton);
        QVERIFY(pane.launchAtLoginRow()->isOn());
        QVERIFY(SettingsStore::shared().value(SettingsKeys::launchAtLogin));
        QVERIFY(QFile::exists(entry));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(
            "Exec=" + AutostartEntry::execValue(QCoreApplication::applicationFilePath()).toUtf8()));

        // A fresh pane shows it on; turning it off removes the entry.
        GeneralSettingsView again(m_connection);
        QVERIFY(again.launchAtLoginRow()->isOn());
        QTest::mouseClick(again.launchAtLoginRow()->toggle(), Qt::LeftButton);
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!SettingsStore::shared().value(SettingsKeys::launchAtLogin));
        QVERIFY(allSent());
        QVERIFY(sent().isEmpty()); // the switch sends nothing
    }

    void launchAtLoginThatCannotBeWrittenStaysOff() {
        QFile blocker(m_dir.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", blocker.fileName().toUtf8());
        GeneralSettingsView pane(m_connection);
        pane.show();
        QTest::mouseClick(pane.launchAtLoginRow()->toggle(), Qt::LeftButton);
        QVERIFY(!pane.launchAtLoginRow()->isOn());
        QVERIFY(!SettingsStore::shared().value(SettingsKeys::launchAtLogin));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    }
};

QTEST_MAIN(GeneralSettingsViewTest)
#include "GeneralSettingsViewTest.moc"
