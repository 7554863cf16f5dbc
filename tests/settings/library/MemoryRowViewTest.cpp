#include "LibraryTestSupport.h"

#include "settings/library/EmptyMemoriesView.h"
#include "settings/library/LineClampedLabel.h"
#include "settings/library/MemoryRowView.h"
#include "theme/PlainButton.h"

namespace {

Memory memory(const QString& content, const QString& category = "general") {
    Memory m;
    m.id = "m1";
    m.content = content;
    m.category = category;
    m.importance = 5;
    m.created_at = QDateTime::currentMSecsSinceEpoch() - 5 * 60 * 1000;
    m.updated_at = m.created_at;
    return m;
}

} // namespace

class MemoryRowViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { useTemporarySettings(m_dir); }

    void badgeAndDate_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("badge");
        QTest::newRow("general") << "general"
                                 << "General";
        QTest::newRow("two words") << "side project"
                                   << "Side Project";
        QTest::newRow("upper case") << "FACT"
                                    << "Fact";
    }
    void badgeAndDate() {
        QFETCH(QString, category);
        QFETCH(QString, badge);
        MemoryRowView row(memory("Lives in Lyon.", category));
        QCOMPARE(row.badgeText(), badge);
        QCOMPARE(row.dateText(), QStringLiteral("5 min. ago"));
    }

    void contentIsShownAsTypedInTwoLines() {
        const QString markup = QStringLiteral("<b>%1</b> &amp; settings.general.title");
        MemoryRowView plain(memory(markup));
        plain.resize(480, plain.sizeHint().height());
        plain.show();
        QCOMPARE(plain.contentLabel()->visibleLines(400), QStringList{markup});

        const QString longText = QString("A rather long memory about the user. ").repeated(12);
        MemoryRowView row(memory(longText));
        row.resize(480, row.sizeHint().height());
        row.show();
        const QStringList lines = row.contentLabel()->visibleLines(row.contentLabel()->width());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QCOMPARE(row.contentLabel()->height(),
                 row.contentLabel()->heightForWidth(row.contentLabel()->width()));
    }

    void buttonsOnlyUnderThePointer() {
        MemoryRowView row(memory("x"));
        row.resize(480, 60);
        row.show();
        QVERIFY(!row.editButton()->isVisible());
        row.setHovered(true);
        QVERIFY(row.editButton()->isVisible() && row.deleteButton()->isVisible());
        int edits = 0, deletes = 0;
        row.onEdit = [&] { ++edits; };
        row.onDelete = [&] { ++deletes; };
        row.editButton()->click();
        row.deleteButton()->click();
        QCOMPARE(edits, 1);
        QCOMPARE(deletes, 1);
        row.setHovered(false);
        QVERIFY(!row.deleteButton()->isVisible());
    }

    void emptyStateOnlyAsksToAdd() {
        EmptyMemoriesView empty;
        int adds = 0;
        empty.onAdd = [&] { ++adds; };
        empty.addButton()->click();
        QCOMPARE(adds, 1);
        QCOMPARE(empty.addButton()->text(), QStringLiteral("Add Your First Memory"));
    }
};

QTEST_MAIN(MemoryRowViewTest)
#include "MemoryRowViewTest.moc"
