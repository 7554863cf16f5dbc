#include "LibraryTestSupport.h"

#include "ListTurns.h"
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

// The lists a connection received, in order, each named by its first memory.
QStringList listsIn(const FrameLog& log) {
    QStringList lists;
    for (const QJsonObject& frame : log.frames()) {
        if (frame.value("type") == "memories_list")
            lists.append(
                frame.value("memories").toArray().first().toObject().value("id").toString());
    }
    return lists;
}

// The lists the fake local server sends for `requests` list requests when it answers them one at
// a time, each request taking the next of the plans (see ServerBehaviour.h), and those after the
// last plan its usual reply; the n-th holds the one memory "v<n>".
QStringList listsFor(qsizetype requests, const QJsonArray& plans) {
    QStringList lists;
    for (qsizetype n = 1; n <= requests; ++n) {
        const QString fate = plans.at(n - 1).toObject().value("fate").toString("reply");
        if (fate != "lost")
            lists.append(QStringLiteral("v%1").arg(n));
        if (fate == "duplicate")
            lists.append(QStringLiteral("v%1").arg(n));
    }
    return lists;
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

    // A load asked for while a list request is in flight goes out once that one's list has come:
    // lists name no request, so one is in flight at a time. The earlier list, older than the
    // change the last load was asked for, is not shown; the last load's own list is.
    void loadWhileOneIsInFlightWaitsForItsList() {
        m_server->server().setScript(
            QJsonObject{{"replies", QJsonObject{{"list_memories", FakeLocalServer::held()}}}});
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        pane->loadMemories();
        QVERIFY(allWritten(m_server->manager()));
        QCOMPARE(m_server->frames("list_memories").size(), 1);
        // The first load's list, then a message that shows it has arrived.
        m_server->server().release(QJsonArray{QJsonObject{{"send", memoriesList(threeMemories)}},
                                              QJsonObject{{"send", seen(1)}}});
        QTRY_COMPARE(m_server->manager().customQuickActions().value(0).id,
                     QStringLiteral("seen-1"));
        QVERIFY(pane->isLoading());
        QVERIFY(pane->memories().isEmpty());
        QVERIFY(m_server->waitForFrames("list_memories", 2));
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
        // Only the server that never answers meets the deadline: a list's on the connection's
        // clock, which the test moves, an add's or a clear's after a short wait.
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
        else if (request == "list")
            m_server->passDeadline();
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
        if (failure == "unreadable")
            m_server->answer("list_memories",
                             QJsonObject{{"type", "memories_list"},
                                         {"memories", QJsonArray{QJsonObject{{"id", "x"}}}}});
        else
            m_server->silence("list_memories");
        if (failure == "not connected")
            m_server->manager().disconnect();
        MemoriesSettingsView* pane = showPane();
        if (failure == "connection dropped" || failure == "never answered")
            QVERIFY(m_server->waitForFrames("list_memories", 1));
        if (failure == "connection dropped")
            QVERIFY(m_server->dropConnection());
        else if (failure == "never answered")
            m_server->passDeadline();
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

    // The reload an add asks for while the list in flight is late or lost goes out once that
    // list has come, or at its deadline: the pane then shows the list with the memory just added,
    // and never the earlier list, which is older than the add. A list that never comes costs
    // its own request only: the next reply is the next request's.
    void reloadAfterAnAddWaitsForTheListInFlight_data() {
        QTest::addColumn<bool>("earlierAnswered");
        QTest::newRow("earlier list late") << true;
        QTest::newRow("earlier list lost") << false;
    }
    void reloadAfterAnAddWaitsForTheListInFlight() {
        QFETCH(bool, earlierAnswered);
        m_server->server().setScript(QJsonObject{
            {"replies", QJsonObject{{"list_memories",
                                     earlierAnswered ? FakeLocalServer::held() : QJsonArray()}}}});
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        // The memory is added, and the list asked for again, while the first list is unanswered.
        QJsonArray four = threeMemories;
        four.append(memoryJson("m4", "Likes tea."));
        // The add's reply, which a held list would hold too, is sent as the add goes out.
        m_server->reply(
            QJsonObject{{"type", "memory_added"}, {"memory", memoryJson("m4", "Likes tea.")}});
        pane->addField()->setPlainText("Likes tea.");
        pane->addButton()->click();
        QVERIFY(m_server->waitForFrames("add_memory", 1));
        QTRY_VERIFY(!pane->isSavingNew());
        QVERIFY(allWritten(m_server->manager()));
        QCOMPARE(m_server->frames("list_memories").size(), 1);
        QVERIFY(pane->isLoading());
        const QJsonArray reloaded{QJsonObject{{"send", memoriesList(four)}},
                                  QJsonObject{{"send", seen(2)}}};
        if (earlierAnswered) {
            // The first list comes late, then a message that shows it has arrived; the reload
            // then goes out, and is held in turn.
            m_server->server().release(
                QJsonArray{QJsonObject{{"send", memoriesList(threeMemories)}},
                           QJsonObject{{"send", seen(1)}}});
            QTRY_COMPARE(m_server->manager().customQuickActions().value(0).id,
                         QStringLiteral("seen-1"));
            QVERIFY(pane->memories().isEmpty());
            QVERIFY(m_server->waitForFrames("list_memories", 2));
            m_server->server().release(reloaded);
        } else {
            m_server->server().setScript(
                QJsonObject{{"replies", QJsonObject{{"list_memories", reloaded}}}});
            m_server->passDeadline();
            QVERIFY(m_server->waitForFrames("list_memories", 2));
        }
        // The reload's list shows as soon as it has arrived.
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

    // Against a server that answers each list request on its own delay, in the order asked or
    // each as soon as its delay is up, pongs at once or never, and may lose a list, send one
    // twice, or send one of itself: a load waits while a list request is in flight (the newest
    // waiting one goes out), the lists come in the order their requests reached the server, and
    // once every list has come the pane shows the last load's own list and never reports a list
    // that came as not answered.
    void listsHoldAgainstAServerThatHandlesEachMessageOnItsOwn_data() {
        QTest::addColumn<QString>("pong");
        QTest::addColumn<QString>("order");
        // The loads after the pane's own when it shows.
        QTest::addColumn<int>("loads");
        // One for each request that reaches the server, the first the pane's own.
        QTest::addColumn<QJsonArray>("plans");
        // Each load is asked for once the one before has its list, or has been given up.
        QTest::addColumn<bool>("oneAfterTheOther");
        // The loads are the reloads that adding a memory asks for.
        QTest::addColumn<bool>("adding");
        // Once the last load has its list, the server sends a list of itself.
        QTest::addColumn<bool>("unasked");
        const auto plan = [](int delayMs, const QString& fate = QStringLiteral("reply")) {
            return QJsonObject{{"delayMs", delayMs}, {"fate", fate}};
        };
        for (const QString order : {"asked", "own"}) {
            const QByteArray answered = order == "own" ? "each on its own" : "in order";
            QTest::addRow("two loads, each list 800 ms, %s, pongs at once", answered.data())
                << "now" << order << 1 << QJsonArray{plan(800), plan(800)} << false << false
                << false;
            QTest::addRow("two loads, lists 300 and 100 ms, %s", answered.data())
                << "now" << order << 1 << QJsonArray{plan(300), plan(100)} << false << false
                << false;
            QTest::addRow("the reload after an add while the list waits; lists 800 and 0 ms, %s",
                          answered.data())
                << "now" << order << 1 << QJsonArray{plan(800), plan(0)} << false << true << false;
            QTest::addRow("three loads while the list waits; lists 800 and 0 ms, %s",
                          answered.data())
                << "now" << order << 3 << QJsonArray{plan(800), plan(0), plan(0), plan(0)} << false
                << false << false;
            QTest::addRow("a lost list, pongs never, three loads after it, %s", answered.data())
                << "never" << order << 3 << QJsonArray{plan(0, "lost"), plan(0), plan(0), plan(0)}
                << true << false << false;
            QTest::addRow("a lost list, pongs never, the next load in its turn, %s",
                          answered.data())
                << "never" << order << 1 << QJsonArray{plan(0, "lost"), plan(0)} << false << false
                << false;
            QTest::addRow("a list sent twice, then the next load, %s", answered.data())
                << "now" << order << 1 << QJsonArray{plan(200, "duplicate"), plan(0)} << false
                << false << false;
            QTest::addRow("a list sent twice, then two adds, %s", answered.data())
                << "now" << order << 2 << QJsonArray{plan(0), plan(200, "duplicate"), plan(0)}
                << true << true << false;
            QTest::addRow("a list the server sends of itself, %s", answered.data())
                << "now" << order << 1 << QJsonArray{plan(0), plan(400)} << false << false << true;
        }
    }
    void listsHoldAgainstAServerThatHandlesEachMessageOnItsOwn() {
        QFETCH(QString, pong);
        QFETCH(QString, order);
        QFETCH(int, loads);
        QFETCH(QJsonArray, plans);
        QFETCH(bool, oneAfterTheOther);
        QFETCH(bool, adding);
        QFETCH(bool, unasked);
        WebSocketManager& manager = m_server->manager();
        FakeLocalServer& fake = m_server->server();
        // A script in place before the behaviour: a new script sets the behaviour it names.
        m_server->answer("add_memory", QJsonObject{{"type", "memory_added"},
                                                   {"memory", memoryJson("m9", "Added.")}});
        answerOnOwnTimers(
            fake, manager,
            QJsonObject{{"pong", pong},
                        {"lists", QJsonObject{{"list_memories", QJsonObject{{"order", order}}}}}});
        for (const QJsonValue plan : plans)
            fake.plan(QStringLiteral("list_memories"), plan.toObject());
        FrameLog log(manager);
        // The list the n-th request gets holds the one memory "v<n>".
        const auto newest = [&] {
            return QStringList{QStringLiteral("v%1").arg(m_server->frames("list_memories").size())};
        };
        // A list that will never come is given up at its deadline, and what waited goes out.
        const auto settleAll = [&] {
            return settleLists(fake, manager) &&
                   (m_server->passDeadline(), settleLists(fake, manager));
        };
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        for (int load = 0; load < loads; ++load) {
            if (oneAfterTheOther) {
                QVERIFY(settleAll());
                if (load > 0)
                    QCOMPARE(ids(pane->memories()), newest());
            }
            if (adding) {
                QTRY_VERIFY(!pane->isSavingNew());
                pane->addField()->setPlainText("Added.");
                pane->addButton()->click();
            } else {
                pane->loadMemories();
            }
        }
        QVERIFY(settleAll());
        // One request in flight: each list came before the next request reached the server.
        QCOMPARE(listsIn(log), listsFor(m_server->frames("list_memories").size(), plans));
        if (unasked) {
            m_server->reply(memoriesList(QJsonArray{memoryJson("m9", "Sent unasked.")}));
            QVERIFY(settleAll());
        }
        QCOMPARE(ids(pane->memories()), newest());
        QVERIFY2(pane->loadError().isEmpty(), qPrintable(pane->loadError()));
        QVERIFY(!pane->isLoading());
    }

    // When the last load gets no list by its deadline, the pane says so: a list that came before
    // it went out stays shown under the error, never as the answer, and one that answered an
    // earlier load while it waited is not shown at all, nor is its copy when the server sends it
    // twice. The last load's own list, when it comes late after all, shows.
    void lastLoadThatTimesOutSaysSo_data() {
        QTest::addColumn<bool>("earlierShown");
        QTest::addColumn<bool>("sentTwice");
        QTest::newRow("an earlier list came while it waited") << false << false;
        QTest::newRow("an earlier list came twice while it waited") << false << true;
        QTest::newRow("the list before it was shown") << true << false;
    }
    void lastLoadThatTimesOutSaysSo() {
        QFETCH(bool, earlierShown);
        QFETCH(bool, sentTwice);
        m_server->server().setScript(
            QJsonObject{{"replies", QJsonObject{{"list_memories", FakeLocalServer::held()}}}});
        MemoriesSettingsView* pane = showPane();
        QVERIFY(m_server->waitForFrames("list_memories", 1));
        if (!earlierShown)
            pane->loadMemories();
        // The first load's list comes (twice in a row when the server sends it twice).
        QJsonArray frames{QJsonObject{{"send", memoriesList(threeMemories)}}};
        if (sentTwice)
            frames.append(QJsonObject{{"send", memoriesList(threeMemories)}});
        frames.append(QJsonObject{{"send", seen(1)}});
        m_server->server().release(frames);
        QTRY_COMPARE(m_server->manager().customQuickActions().value(0).id,
                     QStringLiteral("seen-1"));
        const QStringList shown = earlierShown ? QStringList{"m1", "m2", "m3"} : QStringList();
        QCOMPARE(ids(pane->memories()), shown);
        if (earlierShown)
            pane->loadMemories();
        QVERIFY(m_server->waitForFrames("list_memories", 2));
        m_server->passDeadline();
        QTRY_VERIFY(!pane->isLoading());
        QVERIFY2(pane->loadError().contains(QStringLiteral("did not answer")),
                 qPrintable(pane->loadError()));
        QCOMPARE(ids(pane->memories()), shown);
        QCOMPARE(pane->content(), earlierShown ? Content::list : Content::unknown);

        // The last load's own list comes late after all.
        m_server->server().release(QJsonArray{
            QJsonObject{{"send", memoriesList(QJsonArray{memoryJson("m4", "Likes tea.")})}}});
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m4"});
        QVERIFY(pane->loadError().isEmpty());
    }

    // A list that answers no load is not shown: one the server sends of itself with no load in
    // flight, and the late reply to a load given up at its deadline once the next load has had
    // its own. The next load's own list shows.
    void listThatAnswersNoLoadIsNotShown_data() {
        QTest::addColumn<bool>("late");
        QTest::newRow("sent unasked") << false;
        QTest::newRow("late, after the next load's own") << true;
    }
    void listThatAnswersNoLoadIsNotShown() {
        QFETCH(bool, late);
        MemoriesSettingsView* pane = nullptr;
        QStringList shown{"m1", "m2", "m3"};
        if (late) {
            m_server->silence("list_memories");
            pane = showPane();
            QVERIFY(m_server->waitForFrames("list_memories", 1));
            m_server->passDeadline();
            QTRY_VERIFY(!pane->isLoading());
            m_server->answer("list_memories", memoriesList(threeMemories));
            pane->loadMemories();
        } else {
            pane = showPane(threeMemories);
        }
        QTRY_COMPARE(ids(pane->memories()), shown);
        m_server->reply(memoriesList(QJsonArray{memoryJson("m9", "Stale.")}));
        m_server->reply(seen(1));
        QTRY_COMPARE(m_server->manager().customQuickActions().value(0).id,
                     QStringLiteral("seen-1"));
        QCOMPARE(ids(pane->memories()), shown);
        QVERIFY(pane->loadError().isEmpty());

        m_server->answer("list_memories", memoriesList(QJsonArray{memoryJson("m4", "Likes tea.")}));
        pane->loadMemories();
        QTRY_COMPARE(ids(pane->memories()), QStringList{"m4"});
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
        QVERIFY(settle(m_server->server(), m_server->manager()));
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
