#include "LibraryTestSupport.h"

#include "settings/library/QuickActionRow.h"
#include "theme/PlainButton.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QuickAction action(std::optional<QString> prompt = std::nullopt,
                   std::optional<QStringList> integrations = std::nullopt,
                   std::optional<QString> systemImage = std::nullopt) {
    QuickAction a;
    a.id = "q1";
    a.title = "Summarize";
    a.prompt = std::move(prompt);
    a.integrations = std::move(integrations);
    a.systemImage = std::move(systemImage);
    return a;
}

QAbstractButton* alertButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class QuickActionRowTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { useTemporarySettings(m_dir); }

    void iconFallsBackToBolt() {
        QCOMPARE(QuickActionRow::iconName(action()), QStringLiteral("bolt.fill"));
        QCOMPARE(QuickActionRow::iconName(action({}, {}, "globe")), QStringLiteral("globe"));
    }

    void linesFollowTheAction_data() {
        QTest::addColumn<std::optional<QString>>("prompt");
        QTest::addColumn<std::optional<QStringList>>("integrations");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("integrationsText");
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QStringList>()
                                 << QString() << QString();
        QTest::newRow("short prompt")
            << std::optional<QString>("Explain this.") << std::optional<QStringList>()
            << "Explain this." << QString();
        QTest::newRow("empty integrations")
            << std::optional<QString>() << std::optional<QStringList>(QStringList()) << QString()
            << QString();
        QTest::newRow("three integrations")
            << std::optional<QString>() << std::optional<QStringList>({"gmail", "slack", "notion"})
            << QString() << "gmail, slack, notion";
    }
    void linesFollowTheAction() {
        QFETCH(std::optional<QString>, prompt);
        QFETCH(std::optional<QStringList>, integrations);
        QFETCH(QString, preview);
        QFETCH(QString, integrationsText);
        QuickActionRow row(action(prompt, integrations));
        row.resize(500, row.sizeHint().height());
        row.show();
        QCOMPARE(row.promptPreview(), preview);
        QCOMPARE(row.integrationsText(), integrationsText);
    }

    void longPromptIsOneCutLine() {
        const QString prompt =
            QString("Summarize the selected text in three short bullet points. ").repeated(6) +
            "\nSecond line.";
        QuickActionRow row(action(prompt));
        row.resize(400, row.sizeHint().height());
        row.show();
        const QString preview = row.promptPreview();
        QVERIFY(preview.startsWith("Summarize the selected"));
        QVERIFY(preview.endsWith(QChar(0x2026)));
        QVERIFY(!preview.contains("Second line"));
    }

    void buttonsOnlyUnderThePointer() {
        QuickActionRow row(action());
        row.resize(500, 70);
        row.show();
        QVERIFY(!row.isHovered());
        QVERIFY(!row.editButton()->isVisible());
        QVERIFY(!row.deleteButton()->isVisible());
        row.setHovered(true);
        QVERIFY(row.editButton()->isVisible());
        QVERIFY(row.deleteButton()->isVisible());
        int edits = 0;
        row.onEdit = [&] { ++edits; };
        row.editButton()->click();
        QCOMPARE(edits, 1);
        row.setHovered(false);
        QVERIFY(!row.editButton()->isVisible());
    }

    // Delete asks first: Cancel does nothing, Delete reports once.
    void deleteAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("deletes");
        QTest::newRow("cancel") << "Cancel" << 0;
        QTest::newRow("delete") << "Delete" << 1;
    }
    void deleteAsksFirst() {
        QFETCH(QString, answer);
        QFETCH(int, deletes);
        QuickActionRow row(action());
        row.resize(500, 70);
        row.show();
        int calls = 0;
        row.onDelete = [&] { ++calls; };
        row.setHovered(true);
        row.deleteButton()->click();
        QCOMPARE(calls, 0);
        QPointer<QMessageBox> box = row.deleteConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete Quick Action?"));
        QCOMPARE(box->informativeText(), QStringLiteral("This action cannot be undone."));
        QAbstractButton* button = alertButton(box, answer);
        QVERIFY(button);
        QCOMPARE(box->buttonRole(button),
                 answer == "Delete" ? QMessageBox::DestructiveRole : QMessageBox::RejectRole);
        button->click();
        QTRY_VERIFY(!box);
        QCOMPARE(calls, deletes);
    }
};

QTEST_MAIN(QuickActionRowTest)
#include "QuickActionRowTest.moc"
