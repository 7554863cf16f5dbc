#include "settings/SettingsFile.h"
#include "settings/integrations/BrowserSettingsView.h"
#include "settings/integrations/InlineAddServerView.h"
#include "settings/integrations/LocalAISettingsView.h"
#include "theme/PlainButton.h"
#include "theme/ThemedLabel.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// The captions, titles and buttons of the integration panes in the weights their design asks
// of the text font.
class IntegrationsTextTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    using Make = std::function<QWidget*()>;

    static ThemedLabel* label(QWidget* view, const QString& text) {
        for (ThemedLabel* label : view->findChildren<ThemedLabel*>()) {
            if (label->plainText() == text)
                return label;
        }
        return nullptr;
    }
    static PlainButton* button(QWidget* view, const QString& text) {
        for (PlainButton* button : view->findChildren<PlainButton*>()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
    }

    void textsHaveTheirWeights_data() {
        QTest::addColumn<Make>("make");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("weight");
        const Make browser = [] { return new BrowserSettingsView(nullptr); };
        const Make addServer = [] { return new InlineAddServerView(nullptr); };
        const Make localAI = [] { return new LocalAISettingsView(nullptr); };
        for (const char* caption : {"CONNECT BROWSER", "CDP URL", "OPTIONS"})
            QTest::newRow(caption) << browser << QString::fromLatin1(caption) << int(QFont::Bold);
        for (const char* title : {"Connect tovix with your daily driver",
                                  "Quick Detect (Fresh Browser)", "Headless Mode", "Viewport Size"})
            QTest::newRow(title) << browser << QString::fromLatin1(title) << int(QFont::Medium);
        for (const char* caption : {"NAME", "TRANSPORT", "COMMAND", "ARGUMENTS", "SERVER URL"})
            QTest::newRow(caption) << addServer << QString::fromLatin1(caption) << int(QFont::Bold);
        QTest::newRow("Save Server Configuration")
            << addServer << QStringLiteral("Save Server Configuration") << int(QFont::Bold);
        QTest::newRow("Local AI Integration")
            << localAI << QStringLiteral("Local AI Integration") << int(QFont::DemiBold);
        for (const char* runtime : {"Ollama", "LM Studio"})
            QTest::newRow(runtime) << localAI << QString::fromLatin1(runtime) << int(QFont::Medium);
        QTest::newRow("Run models locally")
            << localAI << QStringLiteral("Run models locally on your computer")
            << int(QFont::Normal);
    }
    void textsHaveTheirWeights() {
        QFETCH(Make, make);
        QFETCH(QString, text);
        QFETCH(int, weight);
        const std::unique_ptr<QWidget> view(make());
        if (ThemedLabel* found = label(view.get(), text)) {
            QCOMPARE(int(found->font().weight()), weight);
        } else {
            PlainButton* pressable = button(view.get(), text);
            QVERIFY2(pressable, qPrintable(text));
            QCOMPARE(int(pressable->font().weight()), weight);
        }
    }

    // Without the local server the form says so in the words the chat and the quick-action form
    // use.
    void addServerSaysNotConnectedAsEverywhere() {
        InlineAddServerView form(nullptr);
        form.show();
        QTest::keyClicks(form.nameField(), QStringLiteral("Files"));
        QTest::keyClicks(form.commandField(), QStringLiteral("uvx"));
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QCOMPARE(form.notice(), QStringLiteral("Not connected to server"));
    }
};

QTEST_MAIN(IntegrationsTextTest)
#include "IntegrationsTextTest.moc"
