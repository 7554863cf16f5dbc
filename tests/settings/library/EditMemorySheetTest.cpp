#include "LibraryTestSupport.h"
#include "server/ModelDriver.h"

#include "settings/library/EditMemorySheet.h"
#include "theme/PlainButton.h"
#include "theme/ThemedTextEdit.h"

#include <QComboBox>

namespace {

Memory memory(const QString& id, const QString& category = "fact") {
    Memory m;
    m.id = id;
    m.content = "Lives in Lyon.";
    m.category = category;
    m.importance = 5;
    m.created_at = 1;
    m.updated_at = 1;
    return m;
}

QJsonObject updated(const QString& id, bool success) {
    return QJsonObject{{"type", "memory_updated"}, {"success", success}, {"id", id}};
}

} // namespace

class EditMemorySheetTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<LibraryServer> m_server;
    int m_saves = 0;

    std::unique_ptr<EditMemorySheet> sheet(const Memory& m, WebSocketManager* manager = nullptr) {
        auto view = std::make_unique<EditMemorySheet>(manager ? manager : &m_server->manager(), m,
                                                      [this] { ++m_saves; });
        view->show();
        return view;
    }

    // Presses Update and returns what went out.
    QJsonObject update(EditMemorySheet& view) {
        const qsizetype before = m_server->frames("update_memory").size();
        view.updateButton()->click();
        if (!m_server->waitForFrames("update_memory", before + 1))
            return {};
        return m_server->frames("update_memory").last();
    }

private slots:
    void initTestCase() { QVERIFY(startServer(m_dir, m_server)); }
    void cleanupTestCase() { m_server.reset(); }
    void init() { m_saves = 0; }

    void startsFromTheMemory() {
        auto view = sheet(memory("m1", "preference"));
        QCOMPARE(view->width(), EditMemorySheet::sheetWidth);
        QCOMPARE(view->content(), QStringLiteral("Lives in Lyon."));
        QCOMPARE(view->categoryPicker()->currentText(), QStringLiteral("Preference"));
        QCOMPARE(view->categoryPicker()->count(), 5);
        QCOMPARE(view->categoryPicker()->itemText(0), QStringLiteral("General"));
        QVERIFY(view->updateButton()->isEnabled());
    }

    // Only an empty text keeps Update from being pressed; spaces are sent unchanged.
    void updateNeedsText() {
        auto view = sheet(memory("m1"));
        view->contentEditor()->clear();
        QVERIFY(!view->updateButton()->isEnabled());
        view->contentEditor()->setPlainText(" \n ");
        QVERIFY(view->updateButton()->isEnabled());
        QCOMPARE(update(*view), (QJsonObject{{"type", "update_memory"},
                                             {"id", "m1"},
                                             {"content", " \n "},
                                             {"category", "fact"}}));
        m_server->reply(updated("m1", true));
        QTRY_VERIFY(!view->isVisible());
    }

    void successReloadsAndCloses() {
        auto view = sheet(memory("m1"));
        QCOMPARE(update(*view).value("content").toString(), QStringLiteral("Lives in Lyon."));
        QVERIFY(view->isSaving());
        QVERIFY(view->updateButton()->isBusy());
        QVERIFY(!view->updateButton()->isEnabled());
        m_server->reply(updated("m1", true));
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(m_saves, 1);
        QCOMPARE(view->result(), int(QDialog::Accepted));
    }

    void failureKeepsTheEdits() {
        auto view = sheet(memory("m1"));
        view->contentEditor()->setPlainText("Lives in Paris.");
        view->categoryPicker()->setCurrentIndex(3);
        emit view->categoryPicker()->activated(3);
        QCOMPARE(update(*view).value("category").toString(), QStringLiteral("context"));
        m_server->reply(updated("m1", false));
        QTRY_VERIFY(!view->isSaving());
        QVERIFY(view->isVisible());
        QCOMPARE(view->content(), QStringLiteral("Lives in Paris."));
        QVERIFY(view->updateButton()->isEnabled());
        QCOMPARE(m_saves, 0);
    }

    void unlistedCategoryGoesBackUnchanged() {
        auto view = sheet(memory("m1", "hobby"));
        QCOMPARE(view->categoryPicker()->currentIndex(), -1);
        QCOMPARE(update(*view).value("category").toString(), QStringLiteral("hobby"));
        m_server->reply(updated("m1", true));
        QTRY_VERIFY(!view->isVisible());
    }

    void disconnectedChangesNothing() {
        WebSocketManager offline(LibraryServer::options());
        auto view = sheet(memory("m1"), &offline);
        view->updateButton()->click();
        QVERIFY(!view->isSaving());
        QVERIFY(view->isVisible());
        QVERIFY(view->updateButton()->isEnabled());
        QVERIFY(offline.memoryUpdateCallback.isEmpty());
    }

    void cancelWhileSavingStillReloadsOnSuccess() {
        auto view = sheet(memory("m1"));
        update(*view);
        view->cancelButton()->click();
        QVERIFY(!view->isVisible());
        QCOMPARE(view->result(), int(QDialog::Rejected));
        m_server->reply(updated("m1", true));
        QTRY_COMPARE(m_saves, 1);
    }

    // Two sheets waiting at once, for two memories: each reply reaches the sheet of its memory,
    // so the first one's failure is never taken for the second one's success.
    void repliesReachTheSheetOfTheirMemory() {
        auto first = sheet(memory("m1"));
        update(*first);
        first->cancelButton()->click();
        auto second = sheet(memory("m2"));
        update(*second);
        m_server->reply(updated("m1", false));
        // The echo's reply comes after it.
        QVERIFY(allWritten(m_server->manager()));
        QVERIFY(nextTurn());
        QVERIFY(second->isVisible());
        QVERIFY(second->isSaving());
        m_server->reply(updated("m2", true));
        QTRY_VERIFY(!second->isVisible());
        QCOMPARE(m_saves, 1);
    }

    // The same memory edited twice: the newer sheet's handler replaces the older one.
    void newerSheetForTheSameMemoryReplacesTheOlder() {
        auto first = sheet(memory("m1"));
        update(*first);
        first->cancelButton()->click();
        auto second = sheet(memory("m1"));
        update(*second);
        m_server->reply(updated("m1", true));
        QTRY_VERIFY(!second->isVisible());
        QCOMPARE(m_saves, 1);
        m_server->reply(updated("m1", true));
        QVERIFY(allWritten(m_server->manager()));
        QVERIFY(nextTurn());
        QCOMPARE(m_saves, 1);
    }

    // An update whose reply is lost ends its wait with the edits kept: at once when the
    // connection drops (every update waiting on it fails), at the deadline when the server never
    // answers; a success that comes after the deadline still saves and closes.
    void lostReplyEndsTheWait_data() {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("connection dropped") << true;
        QTest::newRow("never answered") << false;
    }
    void lostReplyEndsTheWait() {
        QFETCH(bool, dropped);
        LibraryServer server(dropped ? 60000 : 300);
        QVERIFY(server.start());
        server.silence("update_memory");
        auto view = sheet(memory("m1"), &server.manager());
        view->contentEditor()->setPlainText("Lives in Paris.");
        view->updateButton()->click();
        QVERIFY(view->isSaving());
        QVERIFY(server.waitForFrames("update_memory", 1));
        if (dropped)
            QVERIFY(server.dropConnection());
        QTRY_VERIFY(!view->isSaving());
        QVERIFY(view->isVisible());
        QVERIFY(view->updateButton()->isEnabled());
        QCOMPARE(view->content(), QStringLiteral("Lives in Paris."));
        QCOMPARE(m_saves, 0);
        if (dropped) {
            QVERIFY(server.manager().memoryUpdateCallback.isEmpty());
        } else {
            server.reply(updated("m1", true));
            QTRY_VERIFY(!view->isVisible());
            QCOMPARE(m_saves, 1);
        }
    }
};

QTEST_MAIN(EditMemorySheetTest)
#include "EditMemorySheetTest.moc"
