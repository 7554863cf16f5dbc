#include "LibraryTestSupport.h"

#include "server/ModelDriver.h"
#include "settings/library/EditMemorySheet.h"
#include "settings/library/EmptyMemoriesView.h"
#include "settings/library/MemoriesSettingsView.h"
#include "settings/library/MemoryRowView.h"
#include "support/Patience.h"
#include "theme/CustomMenu.h"
#include "theme/PlainButton.h"
#include "theme/ThemedLineEdit.h"
#include "theme/ThemedTextEdit.h"

#include <QScopeGuard>

#include <optional>

namespace {

using Content = MemoriesSettingsView::Content;

QStringList ids(const QList<Memory>& memories) {
    QStringList ids;
    for (const Memory& memory : memories)
        ids.append(memory.id);
    return ids;
}

QStringList rowIds(const QList<MemoryRowView*>& rows) {
    QStringList ids;
    for (const MemoryRowView* row : rows)
        ids.append(row->memory().id);
    return ids;
}

const QJsonArray threeMemories{
    memoryJson("m1", "Prefers concise answers.", "preference"),
    memoryJson("m2", "Lives in Lyon.", "fact"),
    memoryJson("m3", "Writes C++ at work.", "context"),
};

} // namespace

class MemoriesSettingsViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<LibraryServer> m_server;
    std::unique_ptr<MemoriesSettingsView> m_pane;

    // Shows a new pane and answers its list request with the memories.
    MemoriesSettingsView* showPane(const QJsonArray& memories) {
        m_server->answer("list_memories", memoriesList(memories));
        return showPane();
    }
    MemoriesSettingsView* showPane() {
        m_pane = std::make_unique<MemoriesSettingsView>(&m_server->manager());
        m_pane->resize(PaneHost::paneSize);
        m_pane->show();
        return m_pane.get();
    }
    bool settled(MemoriesSettingsView* pane) {
        return QTest::qWaitFor([&] { return !pane->isLoading(); }, Patience::processMs);
    }
    // Replies as the server would, leaving later requests of the type unanswered.
    void stopAnswering(const QString& type) {
        m_server->server().setScript(QJsonObject{{"replies", QJsonObject{{type, QJsonArray()}}}});
    }

private slots:
    // Each case gets a fresh server.
    void init() { QVERIFY(startServer(m_dir, m_server)); }
    void cleanup() {
        m_pane.reset();
        m_server.reset();
    }

    void showingListsTheMemories() {
        stopAnswering("list_memories");
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        QCOMPARE(m_server->frames("list_memories").first(),
                 (QJsonObject{{"type", "list_memories"}, {"limit", 100}, {"offset", 0}}));
        QVERIFY(pane->isLoading());
        QCOMPARE(pane->content(), Content::loading);
        m_server->reply(memoriesList(threeMemories));
        QTRY_COMPARE(pane->content(), Content::list);
        QCOMPARE(rowIds(pane->rows()), (QStringList{"m1", "m2", "m3"}));
        QVERIFY(pane->clearButton()->isVisible());
    }

    void emptyListShowsTheEmptyState() {
        MemoriesSettingsView* pane = showPane(QJsonArray());
        QVERIFY(settled(pane));
        QCOMPARE(pane->content(), Content::empty);
        QVERIFY(!pane->clearButton()->isVisible());
        pane->emptyState()->addButton()->click();
        QCOMPARE(pane->focusWidget(), pane->addField());
    }

    // A list with a memory that cannot be read ends the loading and says so; the list shown
    // before stays.
    void unreadableListEndsLoadingWithAnError() {
        MemoriesSettingsView* pane = showPane(threeMemories);
        QVERIFY(settled(pane));
        m_server->answer("list_memories",
                         QJsonObject{{"type", "memories_list"},
                                     {"memories", QJsonArray{QJsonObject{{"id", "bad"}}}}});
        pane->loadMemories();
        QTRY_VERIFY(!pane->isLoading());
        QVERIFY(!pane->loadError().isEmpty());
        QCOMPARE(ids(pane->memories()), (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(pane->content(), Content::list);
        // The next good list clears the error.
        m_server->answer("list_memories", memoriesList(QJsonArray{memoryJson("m4", "New.")}));
        pane->loadMemories();
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m4"});
        QVERIFY(pane->loadError().isEmpty());
    }

    // A load asked for while one waits goes out at once. The earlier list, which the server sends
    // first, shows while the last load waits (had the server lost the earlier reply, it would be
    // the last load's own); the last load's own list, which knows of the latest change, takes its
    // place when it comes.
    void loadWhileOneWaitsGoesOutAtOnce() {
        m_server->server().setScript(
            QJsonObject{{"replies", QJsonObject{{"list_memories", FakeLocalServer::held()}}}});
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        pane->loadMemories();
        QVERIFY(m_server->waitForFrames("list_memories", 2));
        // The server answers in order: the earlier list, then the later one.
        m_server->server().release(QJsonArray{QJsonObject{{"send", memoriesList(threeMemories)}},
                                              QJsonObject{{"send", seen(1)}}});
        QTRY_COMPARE(m_server->manager().customQuickActions().value(0).id,
                     QStringLiteral("seen-1"));
        QVERIFY(!pane->isLoading());
        QCOMPARE(ids(pane->memories()), (QStringList{"m1", "m2", "m3"}));
        m_server->server().release(QJsonArray{
            QJsonObject{{"send", memoriesList(QJsonArray{memoryJson("m2", "Lives in Lyon.")})}}});
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m2"});
        QVERIFY(!pane->isLoading());
        QVERIFY(pane->loadError().isEmpty());
    }

    // A list request that could not be written ends at once with the reason, not at a deadline.
    void listThatCouldNotBeSentSaysSoAtOnce() {
        MemoriesSettingsView* pane = showPane(threeMemories);
        QVERIFY(settled(pane));
        // The port is no longer our server's: nothing may be sent.
        ServerReadiness::shared().clearServerReady();
        pane->loadMemories();
        QTRY_VERIFY(!pane->isLoading());
        QVERIFY(pane->loadError().contains(QStringLiteral("The local server is not running")));
        QCOMPARE(ids(pane->memories()), (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(m_server->frames("list_memories").size(), 1);
        ServerReadiness::shared().setServerProcess(m_server->server().pid());
        m_server->answer("list_memories", memoriesList(QJsonArray{memoryJson("m4", "Likes tea.")}));
        pane->loadMemories();
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m4"});
        QVERIFY(pane->loadError().isEmpty());
    }

    // A list, add or clear whose reply is lost does not wait for ever: a dropped connection ends
    // the wait at once, a server that never answers at the deadline. The same request then goes
    // out again and its answer shows.
    void lostReplyEndsTheWait_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("dropped");
        for (const char* request : {"list", "add", "clear"}) {
            QTest::addRow("%s, connection dropped", request) << QString(request) << true;
            QTest::addRow("%s, never answered", request) << QString(request) << false;
        }
    }
    void lostReplyEndsTheWait() {
        QFETCH(QString, request);
        QFETCH(bool, dropped);
        // Only the server that never answers meets the deadline.
        m_server.reset();
        QVERIFY(startServer(m_dir, m_server, dropped ? 60000 : 300));
        const QString type = request == "list"  ? "list_memories"
                             : request == "add" ? "add_memory"
                                                : "clear_memories";
        m_server->answer("list_memories", memoriesList(threeMemories));
        MemoriesSettingsView* pane = nullptr;
        if (request == "list") {
            m_server->silence(type);
            pane = showPane();
        } else {
            pane = showPane();
            QTRY_COMPARE(pane->memories().size(), 3);
            m_server->silence(type);
            if (request == "add") {
                pane->addField()->setPlainText("Likes tea.");
                pane->addButton()->click();
            } else {
                pane->clearButton()->click();
            }
        }
        const auto waiting = [&] {
            if (request == "list")
                return pane->isLoading() || pane->content() == Content::loading;
            if (request == "add")
                return pane->isSavingNew() || pane->addButton()->isBusy();
            return pane->isClearing() || !pane->clearButton()->isEnabled();
        };
        QVERIFY(waiting());
        QVERIFY(m_server->waitForFrames(type, 1));

        if (dropped)
            QVERIFY(m_server->dropConnection());
        QTRY_VERIFY(!waiting());
        // The text to add is kept; a list that did not come says why.
        QCOMPARE(pane->addField()->toPlainText(), request == "add" ? "Likes tea." : "");
        QCOMPARE(pane->addButton()->isEnabled(), request == "add");
        QCOMPARE(pane->loadError().isEmpty(), request != "list");

        if (request == "list") {
            m_server->answer(type, memoriesList(QJsonArray{memoryJson("m4", "Likes tea.")}));
            // A list lost with the connection is asked for again once it is back.
            if (dropped)
                QVERIFY(m_server->reconnect());
            else
                pane->loadMemories();
        } else {
            if (dropped)
                QVERIFY(m_server->reconnect());
            if (request == "add") {
                m_server->answer("list_memories",
                                 memoriesList(QJsonArray{memoryJson("m4", "Likes tea.")}));
                m_server->answer(type, QJsonObject{{"type", "memory_added"},
                                                   {"memory", memoryJson("m4", "Likes tea.")}});
                pane->addButton()->click();
            } else {
                m_server->answer(type,
                                 QJsonObject{{"type", "memories_cleared"}, {"success", true}});
                pane->clearButton()->click();
            }
        }
        QVERIFY(m_server->waitForFrames(type, 2));
        const QStringList expected = request == "clear" ? QStringList() : QStringList{"m4"};
        QTRY_COMPARE(ids(pane->memories()), expected);
        QTRY_VERIFY(!waiting());
        QVERIFY(pane->addField()->toPlainText().isEmpty());
        QVERIFY(pane->loadError().isEmpty());
    }

    // A list that could not be loaded is unknown, not empty: the error shows without the
    // invitation to add a first memory.
    void unknownListIsNotCalledEmpty_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("never answered") << "never answered";
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("connection dropped") << "connection dropped";
        QTest::newRow("not connected") << "not connected";
    }
    void unknownListIsNotCalledEmpty() {
        QFETCH(QString, failure);
        if (failure == "never answered") {
            m_server.reset();
            QVERIFY(startServer(m_dir, m_server, 300));
        }
        if (failure == "unreadable")
            m_server->answer("list_memories",
                             QJsonObject{{"type", "memories_list"},
                                         {"memories", QJsonArray{QJsonObject{{"id", "x"}}}}});
        else
            m_server->silence("list_memories");
        if (failure == "not connected")
            m_server->manager().disconnect();
        MemoriesSettingsView* pane = showPane();
        if (failure == "connection dropped") {
            QVERIFY(m_server->waitForFrames("list_memories", 1));
            QVERIFY(m_server->dropConnection());
        }
        QTRY_VERIFY(!pane->isLoading());
        QVERIFY(!pane->loadError().isEmpty());
        QCOMPARE(pane->content(), Content::unknown);
        QVERIFY(!pane->emptyState()->isVisible());
        QVERIFY(!pane->clearButton()->isVisible());
    }

    // A list that waited when the connection dropped, or could not be asked for without one, is
    // asked for again once the connection is back: the pane shows the server's memories, not an
    // empty list.
    void lostListReloadsOnReconnect_data() {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("dropped while waiting") << true;
        QTest::newRow("shown while disconnected") << false;
    }
    void lostListReloadsOnReconnect() {
        QFETCH(bool, dropped);
        m_server->silence("list_memories");
        if (!dropped)
            m_server->manager().disconnect();
        MemoriesSettingsView* pane = showPane();
        if (dropped) {
            QVERIFY(m_server->waitForFrames("list_memories", 1));
            QVERIFY(m_server->dropConnection());
        }
        QTRY_VERIFY(!pane->isLoading());
        const QJsonArray two{memoryJson("m1", "Prefers concise answers."),
                             memoryJson("m2", "Lives in Lyon.")};
        m_server->answer("list_memories", memoriesList(two));
        QVERIFY(m_server->reconnect());
        QTRY_COMPARE(ids(pane->memories()), (QStringList{"m1", "m2"}));
        QTRY_COMPARE(pane->content(), Content::list);
        QVERIFY(pane->loadError().isEmpty());
        QCOMPARE(m_server->frames("list_memories").size(), dropped ? 2 : 1);
    }

    // The first list reply is lost while the user adds a memory: the reload that the add asks for
    // goes out at once, and the pane shows the memory just added as soon as its list comes.
    void reloadAskedForWhileTheListIsLostGoesOut() {
        m_server->silence("list_memories");
        m_server->answer("add_memory", QJsonObject{{"type", "memory_added"},
                                                   {"memory", memoryJson("m4", "Likes tea.")}});
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        m_server->answer(
            "list_memories",
            QJsonArray{memoriesList(QJsonArray{memoryJson("m4", "Likes tea.")}), seen(1)});
        pane->addField()->setPlainText("Likes tea.");
        pane->addButton()->click();
        QVERIFY(m_server->waitForFrames("add_memory", 1));
        QTRY_COMPARE(m_server->manager().customQuickActions().value(0).id,
                     QStringLiteral("seen-1"));
        QCOMPARE(ids(pane->memories()), QStringList{"m4"});
        QVERIFY(!pane->isLoading());
        QCOMPARE(pane->content(), Content::list);
        QVERIFY(pane->loadError().isEmpty());
        QCOMPARE(m_server->frames("list_memories").size(), 2);
    }

    // A list reply that comes late, after the next load went out, shows until the next load's own
    // list, with the memory just added, takes its place as soon as it comes. A reply that never
    // comes costs its own request only: the next one's reply shows at once. Replies name no
    // request; the server answers in the order asked.
    void lateListReplyGivesWayToTheNextOnesOwn_data() {
        QTest::addColumn<bool>("earlierAnswered");
        QTest::newRow("earlier reply late") << true;
        QTest::newRow("earlier reply lost") << false;
    }
    void lateListReplyGivesWayToTheNextOnesOwn() {
        QFETCH(bool, earlierAnswered);
        m_server->server().setScript(QJsonObject{
            {"replies", QJsonObject{{"list_memories",
                                     earlierAnswered ? FakeLocalServer::held() : QJsonArray()}}}});
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        // The memory is added, and the list asked for again, while the first list is unanswered.
        m_server->silence("list_memories");
        m_server->reply(
            QJsonObject{{"type", "memory_added"}, {"memory", memoryJson("m4", "Likes tea.")}});
        pane->addField()->setPlainText("Likes tea.");
        pane->addButton()->click();
        QVERIFY(m_server->waitForFrames("add_memory", 1));
        QVERIFY(m_server->waitForFrames("list_memories", 2));
        QJsonArray four = threeMemories;
        four.append(memoryJson("m4", "Likes tea."));
        if (earlierAnswered) {
            // The first list comes late, then a message that shows it has arrived: it shows
            // until the second's own comes.
            m_server->server().release(
                QJsonArray{QJsonObject{{"send", memoriesList(threeMemories)}},
                           QJsonObject{{"send", seen(1)}}});
            QTRY_COMPARE(m_server->manager().customQuickActions().value(0).id,
                         QStringLiteral("seen-1"));
            QCOMPARE(ids(pane->memories()), (QStringList{"m1", "m2", "m3"}));
        }
        // The second list comes: it shows as soon as it has arrived.
        m_server->server().push(
            QJsonArray{QJsonObject{{"send", memoriesList(four)}}, QJsonObject{{"send", seen(2)}}});
        QTRY_COMPARE(m_server->manager().customQuickActions().value(0).id,
                     QStringLiteral("seen-2"));
        QCOMPARE(ids(pane->memories()), (QStringList{"m1", "m2", "m3", "m4"}));
        QVERIFY(!pane->isLoading());
        QVERIFY(pane->loadError().isEmpty());

        // The next reply is the next request's.
        m_server->answer("list_memories", memoriesList(QJsonArray{memoryJson("m4", "Likes tea.")}));
        pane->loadMemories();
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m4"});
        QVERIFY(pane->loadError().isEmpty());
    }

    // Against a server that answers each list request on its own delay, in the order asked,
    // pongs at once or never, and may lose a list, send one twice, or send one of itself: once
    // every list has come, the pane shows the last load's own list, never reports a list that came
    // as not answered, and never drops the last load's own list.
    void listsHoldAgainstAServerThatHandlesEachMessageOnItsOwn_data() {
        QTest::addColumn<QString>("pong");
        // One per load, the first the pane's own when it shows.
        QTest::addColumn<QJsonArray>("plans");
        // Each load goes out once the one before has its list (or never will).
        QTest::addColumn<bool>("oneAfterTheOther");
        // While the last load waits, the server sends a list of itself.
        QTest::addColumn<bool>("unasked");
        const auto plan = [](int delayMs, const QString& fate = QStringLiteral("reply")) {
            return QJsonObject{{"delayMs", delayMs}, {"fate", fate}};
        };
        QTest::newRow("two loads, each list 800 ms, pongs at once")
            << "now" << QJsonArray{plan(800), plan(800)} << false << false;
        QTest::newRow("two loads, lists 300 and 100 ms")
            << "now" << QJsonArray{plan(300), plan(100)} << false << false;
        QTest::newRow("two loads, lists 100 and 50 ms")
            << "now" << QJsonArray{plan(100), plan(50)} << false << false;
        QTest::newRow("a lost list, pongs never, three loads after it")
            << "never" << QJsonArray{plan(0, "lost"), plan(0), plan(0), plan(0)} << true << false;
        QTest::newRow("a lost list, pongs never, the next load at once")
            << "never" << QJsonArray{plan(0, "lost"), plan(0)} << false << false;
        QTest::newRow("a list sent twice, then the next load")
            << "now" << QJsonArray{plan(200, "duplicate"), plan(0)} << false << false;
        QTest::newRow("a list the server sends of itself while the last load waits")
            << "now" << QJsonArray{plan(0), plan(400)} << false << true;
    }
    void listsHoldAgainstAServerThatHandlesEachMessageOnItsOwn() {
        QFETCH(QString, pong);
        QFETCH(QJsonArray, plans);
        QFETCH(bool, oneAfterTheOther);
        QFETCH(bool, unasked);
        // Every list comes well within its deadline, except the lost one.
        m_server.reset();
        QVERIFY(startServer(m_dir, m_server, 5000, 5000));
        m_server->server().setBehaviour(
            QJsonObject{{"pong", pong}, {"lists", QJsonObject{{"list_memories", QJsonObject()}}}});
        for (const QJsonValue plan : plans)
            m_server->server().plan(QStringLiteral("list_memories"), plan.toObject());
        // The n-th list the server sends holds the one memory "v<n>".
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        for (qsizetype load = 2; load <= plans.size(); ++load) {
            if (oneAfterTheOther) {
                QVERIFY(settle(m_server->server(), m_server->manager()));
                if (load > 2)
                    QCOMPARE(ids(pane->memories()),
                             QStringList{QStringLiteral("v%1").arg(load - 1)});
            }
            pane->loadMemories();
            QVERIFY(m_server->waitForFrames("list_memories", load));
        }
        if (unasked)
            m_server->reply(memoriesList(QJsonArray{memoryJson("m9", "Sent unasked.")}));
        QVERIFY(settle(m_server->server(), m_server->manager()));
        QCOMPARE(ids(pane->memories()), QStringList{QStringLiteral("v%1").arg(plans.size())});
        QVERIFY2(pane->loadError().isEmpty(), qPrintable(pane->loadError()));
        QVERIFY(!pane->isLoading());
    }

    // When the last load gets no list in time, the pane says so, unless a list came after it went
    // out (with a server that lost a reply, that list is its own): a list that came before it went
    // out stays shown under the error, never as the answer. The last load's own list, when it
    // comes late after all, shows.
    void lastLoadThatTimesOutSaysSo_data() {
        QTest::addColumn<bool>("lastSentAfterTheEarlierList");
        QTest::newRow("earlier list came while the last load waited") << false;
        QTest::newRow("earlier list came before the last load was sent") << true;
    }
    void lastLoadThatTimesOutSaysSo() {
        QFETCH(bool, lastSentAfterTheEarlierList);
        m_server.reset();
        QVERIFY(startServer(m_dir, m_server, 300));
        m_server->server().setScript(
            QJsonObject{{"replies", QJsonObject{{"list_memories", FakeLocalServer::held()}}}});
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        pane->loadMemories();
        QVERIFY(m_server->waitForFrames("list_memories", 2));
        // The first load's list comes; the second waits behind it.
        m_server->server().release(QJsonArray{QJsonObject{{"send", memoriesList(threeMemories)}},
                                              QJsonObject{{"send", seen(1)}}});
        QTRY_COMPARE_WITH_TIMEOUT(m_server->manager().customQuickActions().value(0).id,
                                  QStringLiteral("seen-1"), Patience::processMs);
        QCOMPARE(ids(pane->memories()), (QStringList{"m1", "m2", "m3"}));
        int last = 2;
        if (lastSentAfterTheEarlierList) {
            pane->loadMemories();
            QVERIFY(m_server->waitForFrames("list_memories", ++last));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), Patience::processMs);
        QCOMPARE(ids(pane->memories()), (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(pane->loadError().isEmpty(), !lastSentAfterTheEarlierList);

        // The second load's list, then the third's, come late: only the last load's shows.
        const QJsonObject second = memoriesList(QJsonArray{memoryJson("m2", "Lives in Lyon.")});
        const QJsonObject third = memoriesList(QJsonArray{memoryJson("m4", "Likes tea.")});
        m_server->server().release(QJsonArray{QJsonObject{{"send", second}}});
        if (lastSentAfterTheEarlierList)
            m_server->server().release(QJsonArray{QJsonObject{{"send", third}}});
        const QStringList expected =
            lastSentAfterTheEarlierList ? QStringList{"m4"} : QStringList{"m2"};
        QTRY_COMPARE_WITH_TIMEOUT(ids(pane->memories()), expected, Patience::processMs);
        QVERIFY(pane->loadError().isEmpty());
    }

    // A list the server sends of itself while no load waits shows: it is the server's latest word.
    // The reply to a load given up long ago (its deadline and grace passed) answers only that
    // load, never the load after it.
    void listAfterItsGraceAnswersOnlyItsOwnLoad_data() {
        QTest::addColumn<bool>("lateAfterItsGrace");
        QTest::newRow("unasked") << false;
        QTest::newRow("after its grace") << true;
    }
    void listAfterItsGraceAnswersOnlyItsOwnLoad() {
        QFETCH(bool, lateAfterItsGrace);
        m_server.reset();
        QVERIFY(startServer(m_dir, m_server, 300, 300));
        const QJsonObject stale = memoriesList(QJsonArray{memoryJson("m9", "Stale.")});
        MemoriesSettingsView* pane = nullptr;
        if (lateAfterItsGrace) {
            m_server->server().setScript(
                QJsonObject{{"replies", QJsonObject{{"list_memories", FakeLocalServer::held()}}}});
            pane = showPane();
            QVERIFY(m_server->waitForFrames("list_memories", 1));
            QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), Patience::processMs);
            pane->loadMemories();
            QVERIFY(m_server->waitForFrames("list_memories", 2));
            // The second load's deadline passes, and with it the first one's grace.
            QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), Patience::processMs);
            m_server->server().release(
                QJsonArray{QJsonObject{{"send", stale}}, QJsonObject{{"send", seen(1)}}});
        } else {
            pane = showPane(threeMemories);
            QTRY_COMPARE_WITH_TIMEOUT(pane->memories().size(), 3, Patience::processMs);
            m_server->reply(stale);
            m_server->reply(seen(1));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_server->manager().customQuickActions().value(0).id,
                                  QStringLiteral("seen-1"), Patience::processMs);
        QCOMPARE(ids(pane->memories()).contains(QStringLiteral("m9")), !lateAfterItsGrace);
        QCOMPARE(pane->loadError().isEmpty(), !lateAfterItsGrace);

        // The next load's own list shows.
        m_server->server().setScript(QJsonObject{
            {"replies",
             QJsonObject{{"list_memories",
                          QJsonArray{QJsonObject{{"send", memoriesList(QJsonArray{memoryJson(
                                                              "m4", "Likes tea.")})}}}}}}});
        if (lateAfterItsGrace)
            m_server->server().release(QJsonArray{});
        pane->loadMemories();
        QTRY_COMPARE_WITH_TIMEOUT(ids(pane->memories()), QStringList{"m4"}, Patience::processMs);
        QVERIFY(pane->loadError().isEmpty());
    }

    // Deletes still waiting when the connection drops can no longer be answered: they end, the
    // rows stay, and a delete on the new connection is answered as usual.
    void droppedConnectionEndsWaitingDeletes() {
        MemoriesSettingsView* pane = showPane(threeMemories);
        QTRY_COMPARE(pane->memories().size(), 3);
        m_server->silence("delete_memory");
        pane->deleteMemory(pane->memories().at(0));
        pane->deleteMemory(pane->memories().at(1));
        QVERIFY(m_server->waitForFrames("delete_memory", 2));
        QVERIFY(m_server->manager().memoryDeleteCallback.contains("m2"));
        QVERIFY(m_server->dropConnection());
        QVERIFY(m_server->manager().memoryDeleteCallback.isEmpty());
        QCOMPARE(rowIds(pane->rows()), (QStringList{"m1", "m2", "m3"}));
        QVERIFY(m_server->reconnect());
        m_server->answer("delete_memory",
                         QJsonObject{{"type", "memory_deleted"}, {"success", true}, {"id", "m2"}});
        pane->deleteMemory(pane->memories().at(1));
        QTRY_COMPARE(rowIds(pane->rows()), (QStringList{"m1", "m3"}));
    }

    void addSendsTheTextAndReloads() {
        MemoriesSettingsView* pane = showPane(QJsonArray());
        QVERIFY(settled(pane));
        QVERIFY(!pane->addButton()->isEnabled());
        pane->addField()->setPlainText("  \n");
        QVERIFY(pane->addButton()->isEnabled());
        pane->categoryPicker()->choose("Fact");
        QCOMPARE(pane->newMemoryCategory(), QStringLiteral("fact"));
        pane->addButton()->click();
        QVERIFY(m_server->waitForFrames("add_memory", 1));
        QCOMPARE(m_server->frames("add_memory").first(), (QJsonObject{{"type", "add_memory"},
                                                                      {"content", "  \n"},
                                                                      {"category", "fact"},
                                                                      {"importance", 5}}));
        QVERIFY(pane->isSavingNew());
        QVERIFY(pane->addButton()->isBusy());
        QVERIFY(!pane->addButton()->isEnabled());
        pane->addButton()->click(); // disabled: no second request
        m_server->answer("list_memories", memoriesList(QJsonArray{memoryJson("m9", "  \n")}));
        m_server->reply(
            QJsonObject{{"type", "memory_added"}, {"memory", memoryJson("m9", "  \n")}});
        QTRY_VERIFY(!pane->isSavingNew());
        QVERIFY(pane->addField()->toPlainText().isEmpty());
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m9"});
        QCOMPARE(m_server->frames("add_memory").size(), 1);
        QCOMPARE(m_server->frames("list_memories").size(), 2);
    }

    void disconnectedAddKeepsTheText() {
        MemoriesSettingsView* pane = showPane(threeMemories);
        QVERIFY(settled(pane));
        m_server->manager().disconnect();
        pane->addField()->setPlainText("Likes tea.");
        pane->addButton()->click();
        QVERIFY(!pane->isSavingNew());
        QCOMPARE(pane->addField()->toPlainText(), QStringLiteral("Likes tea."));
        QVERIFY(pane->addButton()->isEnabled());
        pane->clearAllMemories();
        pane->deleteMemory(pane->memories().first());
        QCOMPARE(pane->memories().size(), 3);
        // Loading while disconnected ends at once and keeps the list.
        pane->loadMemories();
        QVERIFY(!pane->isLoading());
        QCOMPARE(pane->rows().size(), 3);
    }

    // Two deletes in quick succession, the first failing: only the second memory goes.
    void failureBetweenTwoQuickDeletes_data() {
        QTest::addColumn<QStringList>("replies"); // "<id>:<success>" in arrival order
        QTest::addColumn<QStringList>("left");
        QTest::newRow("first fails")
            << QStringList{"m1:false", "m2:true"} << QStringList{"m1", "m3"};
        QTest::newRow("second fails")
            << QStringList{"m1:true", "m2:false"} << QStringList{"m2", "m3"};
        QTest::newRow("answered in reverse")
            << QStringList{"m2:true", "m1:false"} << QStringList{"m1", "m3"};
    }
    void failureBetweenTwoQuickDeletes() {
        QFETCH(QStringList, replies);
        QFETCH(QStringList, left);
        MemoriesSettingsView* pane = showPane(threeMemories);
        QVERIFY(settled(pane));
        pane->rows().at(0)->setHovered(true);
        pane->rows().at(0)->deleteButton()->click();
        pane->rows().at(1)->setHovered(true);
        pane->rows().at(1)->deleteButton()->click();
        QVERIFY(m_server->waitForFrames("delete_memory", 2));
        QCOMPARE(m_server->frames("delete_memory").at(1),
                 (QJsonObject{{"type", "delete_memory"}, {"id", "m2"}}));
        QCOMPARE(pane->memories().size(), 3);
        for (const QString& reply : replies) {
            const QStringList parts = reply.split(':');
            m_server->reply(QJsonObject{
                {"type", "memory_deleted"}, {"success", parts[1] == "true"}, {"id", parts[0]}});
        }
        QTRY_COMPARE(ids(pane->memories()), left);
        QTest::qWait(100);
        QCOMPARE(ids(pane->memories()), left);
        QCOMPARE(rowIds(pane->rows()), left);
    }

    void deleteRemovesDuplicatesToo() {
        MemoriesSettingsView* pane = showPane(
            QJsonArray{memoryJson("m1", "a"), memoryJson("m2", "b"), memoryJson("m1", "c")});
        QVERIFY(settled(pane));
        pane->deleteMemory(pane->memories().first());
        m_server->reply(QJsonObject{{"type", "memory_deleted"}, {"success", true}, {"id", "m1"}});
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m2"});
    }

    void clearEmptiesOnlyOnSuccess() {
        MemoriesSettingsView* pane = showPane(threeMemories);
        QVERIFY(settled(pane));
        pane->clearButton()->click();
        QVERIFY(m_server->waitForFrames("clear_memories", 1));
        QVERIFY(pane->isClearing());
        QVERIFY(!pane->clearButton()->isEnabled());
        pane->clearAllMemories(); // one clear at a time: the reply names no request
        m_server->reply(QJsonObject{{"type", "memories_cleared"}, {"success", false}});
        QTRY_VERIFY(!pane->isClearing());
        QCOMPARE(pane->memories().size(), 3);
        QCOMPARE(m_server->frames("clear_memories").size(), 1);
        pane->clearButton()->click();
        QVERIFY(m_server->waitForFrames("clear_memories", 2));
        m_server->reply(QJsonObject{{"type", "memories_cleared"}, {"success", true}});
        QTRY_VERIFY(pane->memories().isEmpty());
        QCOMPARE(pane->content(), Content::empty);
        QVERIFY(!pane->clearButton()->isVisible());
    }

    void searchMatchesTheTextOnly_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << "" << QStringList{"m1", "m2", "m3"};
        QTest::newRow("any case, anywhere") << "LYON" << QStringList{"m2"};
        QTest::newRow("inside a word") << "ncis" << QStringList{"m1"};
        QTest::newRow("category is not searched") << "context" << QStringList{};
        QTest::newRow("not trimmed") << " C++ " << QStringList{"m3"};
        QTest::newRow("no match") << "zebra" << QStringList{};
    }
    void searchMatchesTheTextOnly() {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        MemoriesSettingsView* pane = showPane(threeMemories);
        QVERIFY(settled(pane));
        pane->searchField()->setText(query);
        QCOMPARE(ids(pane->filteredMemories()), shown);
        QCOMPARE(rowIds(pane->rows()), shown);
        QCOMPARE(pane->content(), shown.isEmpty() ? Content::empty : Content::list);
        // The unfiltered list still has memories to clear.
        QVERIFY(pane->clearButton()->isVisible());
    }

    // Saving in the edit sheet reloads the list and closes the sheet.
    void editSheetSavesAndReloads() {
        MemoriesSettingsView* pane = showPane(threeMemories);
        QVERIFY(settled(pane));
        pane->rows().at(1)->setHovered(true);
        pane->rows().at(1)->editButton()->click();
        QPointer<EditMemorySheet> sheet = pane->editSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->memory().id, QStringLiteral("m2"));
        sheet->contentEditor()->setPlainText("Lives in Paris.");
        m_server->answer("list_memories",
                         memoriesList(QJsonArray{memoryJson("m2", "Lives in Paris.", "fact")}));
        sheet->updateButton()->click();
        QVERIFY(m_server->waitForFrames("update_memory", 1));
        m_server->reply(QJsonObject{{"type", "memory_updated"}, {"success", true}, {"id", "m2"}});
        QTRY_VERIFY(!sheet);
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m2"});
        QCOMPARE(pane->memories().first().content, QStringLiteral("Lives in Paris."));
    }
};

QTEST_MAIN(MemoriesSettingsViewTest)
#include "MemoriesSettingsViewTest.moc"
