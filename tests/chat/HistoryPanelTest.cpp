#include "chat/HistoryPanelView.h"
#include "chat/HistoryRowView.h"
#include "chat/HistoryWindowController.h"
#include "models/KeyablePanel.h"
#include "server/ServerReadiness.h"

#include "WindowsTestSupport.h"
#include "server/FakeLocalServer.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QJsonObject conversation(const QString& id, const std::optional<QString>& title,
                         qint64 updatedAt = 1700000000000) {
    QJsonObject json{{"id", id}, {"created_at", qint64(1690000000000)}, {"updated_at", updatedAt}};
    if (title)
        json.insert("title", *title);
    return json;
}

const QJsonArray threeConversations{conversation("a", QStringLiteral("Project plan")),
                                    conversation("b", QStringLiteral("Trip ideas")),
                                    conversation("c", std::nullopt)};

QList<Conversation> records(const QJsonArray& array) {
    QList<Conversation> list;
    for (const QJsonValue value : array)
        list.append(*Conversation::fromJson(value.toObject()));
    return list;
}

QStringList titles(const QList<HistoryRowView*>& rows) {
    QStringList result;
    for (const HistoryRowView* row : rows)
        result.append(row->titleText());
    return result;
}

QStringList ids(const QList<Conversation>& conversations) {
    QStringList result;
    for (const Conversation& conversation : conversations)
        result.append(conversation.id);
    return result;
}

QJsonObject listAnswer(const QJsonArray& conversations) {
    return QJsonObject{{"type", "conversations_list"}, {"conversations", conversations}};
}

} // namespace

class HistoryPanelTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<FakeLocalServer> m_server;
    std::unique_ptr<WebSocketManager> m_manager;

    // The connection to the fake server, with the requests it makes on connecting already in.
    bool connectToServer() {
        m_server = std::make_unique<FakeLocalServer>();
        if (!m_server->start())
            return false;
        ServerReadiness::shared().setServerPort(m_server->port());
        m_manager = offlineManager();
        m_manager->connect();
        if (!QTest::qWaitFor([&] { return m_manager->isConnected(); }, Patience::processMs))
            return false;
        return QTest::qWaitFor(
            [&] { return m_server->types().contains("update_browser_settings"); },
            Patience::processMs);
    }

    // The server answers every list request with `conversations` after `delayMs`.
    void answerListsWith(const QJsonArray& conversations, int delayMs = 0) {
        m_server->setScript(QJsonObject{
            {"replies",
             QJsonObject{{"list_conversations",
                          QJsonArray{QJsonObject{{"delayMs", delayMs}},
                                     QJsonObject{{"send", listAnswer(conversations)}}}}}}});
    }

    qsizetype listRequests() { return m_server->objects("list_conversations").size(); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useOwnSettings(m_dir);
    }
    void cleanup() {
        m_manager.reset();
        m_server.reset();
    }

    void frame_data() {
        QTest::addColumn<QRectF>("visibleFrame");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("laptop") << QRectF(0, 0, 1440, 875) << QRectF(16, 16, 432, 843);
        QTest::newRow("dock and second screen")
            << QRectF(1440, 60, 1920, 1020) << QRectF(1456, 76, 576, 988);
    }
    void frame() {
        QFETCH(QRectF, visibleFrame);
        QFETCH(QRectF, expected);
        QCOMPARE(HistoryWindowController::panelFrame(visibleFrame), expected);
    }

    void showAsksForTheListAndShowsIt() {
        QVERIFY(connectToServer());
        answerListsWith(threeConversations, 300);
        const qsizetype before = listRequests();

        HistoryWindowController history;
        history.wsManager = m_manager.get();
        QSignalSpy visible(&history, &HistoryWindowController::isVisibleChanged);
        const QString log = logOf([&] { history.show(); });
        QVERIFY(history.isVisible());
        QCOMPARE(visible.count(), 1);
        QVERIFY(log.contains("📚 History panel shown\n"));
        KeyablePanel* panel = history.historyWindow();
        QVERIFY(panel && panel->isVisible());
        // 16 from the left, top and bottom of the screen, 0.3 of its width.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel->geometry(), QRect(screen.left() + 16, screen.top() + 16,
                                          qRound(0.3 * screen.width()), screen.height() - 32));
        QVERIFY(!panel->testAttribute(Qt::WA_ShowWithoutActivating));

        HistoryPanelView* view = history.panelView();
        QCOMPARE(view->content(), HistoryPanelView::Content::loading);
        QTRY_COMPARE(listRequests(), before + 1);
        QCOMPARE(m_server->objects("list_conversations").last(),
                 (QJsonObject{{"type", "list_conversations"}, {"limit", 50}, {"offset", 0}}));
        QTRY_COMPARE(view->content(), HistoryPanelView::Content::list);
        QCOMPARE(titles(view->rows()), (QStringList{"Project plan", "Trip ideas", "New Chat"}));
    }

    void everyShowingAsksAgainAndKeepsTheSearch() {
        QVERIFY(connectToServer());
        answerListsWith(threeConversations);
        HistoryWindowController history;
        history.fadeDurationMs = 40;
        history.wsManager = m_manager.get();
        history.show();
        QTRY_COMPARE(history.panelView()->content(), HistoryPanelView::Content::list);
        history.panelView()->setSearchText("trip");
        QCOMPARE(titles(history.panelView()->rows()), QStringList{"Trip ideas"});

        const QString log = logOf([&] { history.hide(); });
        QVERIFY(!history.isVisible());
        QVERIFY(log.contains("📚 History panel hidden\n"));
        QTRY_VERIFY(!history.historyWindow()->isVisible());
        const qsizetype before = listRequests();
        KeyablePanel* panel = history.historyWindow();
        history.show();
        QCOMPARE(history.historyWindow(), panel);
        QCOMPARE(history.panelView()->searchText(), QStringLiteral("trip"));
        QCOMPARE(history.panelView()->content(), HistoryPanelView::Content::loading);
        QTRY_COMPARE(listRequests(), before + 1);
        QTRY_COMPARE(history.panelView()->content(), HistoryPanelView::Content::list);
    }

    void showDuringFadeOutStaysShown() {
        HistoryWindowController history;
        history.fadeDurationMs = 80;
        history.show();
        QTRY_COMPARE(history.historyWindow()->windowOpacity(), 1.0);
        history.hide();
        // Half of the fade-out has run.
        QPropertyAnimation* fadeOut = runningFade(history.historyWindow());
        QVERIFY(fadeOut);
        fadeOut->setCurrentTime(history.fadeDurationMs / 2);
        QVERIFY(history.historyWindow()->windowOpacity() < 1.0);
        history.show();
        // The fade-in began after the fade-out it took over and lasts as long: once it has ended,
        // so would have the fade-out.
        QTRY_VERIFY(!runningFade(history.historyWindow()));
        QVERIFY(history.isVisible());
        QVERIFY(history.historyWindow()->isVisible());
        QCOMPARE(history.historyWindow()->windowOpacity(), 1.0);
    }

    void hideBeforeAnyShow() {
        HistoryWindowController history;
        const QString log = logOf([&] { history.hide(); });
        QVERIFY(!history.isVisible());
        QVERIFY(!history.historyWindow());
        QVERIFY(log.contains("📚 History panel hidden\n"));
    }

    void withoutConnectionLoadingEndsAfterItsWait() {
        // A connection that never connected, and none at all.
        auto manager = offlineManager();
        for (WebSocketManager* connection :
             {manager.get(), static_cast<WebSocketManager*>(nullptr)}) {
            HistoryPanelView view(connection);
            view.loadingTimeoutMs = 80;
            view.resize(300, 500);
            view.show();
            QCOMPARE(view.content(), HistoryPanelView::Content::loading);
            QTRY_COMPARE(view.content(), HistoryPanelView::Content::empty);
            view.deleteConversation("a");
        }
    }

    void aListAnswerEndsLoadingEvenWhenEmpty() {
        QVERIFY(connectToServer());
        answerListsWith({});
        HistoryPanelView view(m_manager.get());
        view.loadingTimeoutMs = 60000;
        view.show();
        QCOMPARE(view.content(), HistoryPanelView::Content::loading);
        QVERIFY(m_manager->onConversationsLoaded);
        QTRY_COMPARE(view.content(), HistoryPanelView::Content::empty);
        // The empty list shows whatever the search.
        view.setSearchText("anything");
        QCOMPARE(view.content(), HistoryPanelView::Content::empty);
    }

    void searchKeepsMatchingTitles_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("empty") << "" << QStringList{"a", "b", "c"};
        QTest::newRow("case is ignored") << "PLAN" << QStringList{"a"};
        QTest::newRow("untitled is searched as Untitled") << "unt" << QStringList{"c"};
        QTest::newRow("across a blank") << "ip i" << QStringList{"b"};
        QTest::newRow("one blank is a search") << " " << QStringList{"a", "b"};
        QTest::newRow("nothing matches") << "zzz" << QStringList{};
        QTest::newRow("diacritics count") << "pl\u00E1n" << QStringList{};
    }
    void searchKeepsMatchingTitles() {
        QFETCH(QString, search);
        QFETCH(QStringList, kept);
        QCOMPARE(ids(HistoryPanelView::filter(records(threeConversations), search)), kept);
    }

    void contentFollowsLoadingListAndSearch() {
        auto manager = offlineManager();
        manager->handleMessage(QJsonDocument(listAnswer(threeConversations)).toJson());
        HistoryPanelView view(manager.get());
        view.loadingTimeoutMs = 60000;
        view.resize(300, 500);
        view.show();
        // Loading hides the list even when conversations are known.
        QCOMPARE(view.content(), HistoryPanelView::Content::loading);
        manager->handleMessage(QJsonDocument(listAnswer(threeConversations)).toJson());
        QCOMPARE(view.content(), HistoryPanelView::Content::list);
        view.setSearchText("zzz");
        QCOMPARE(view.content(), HistoryPanelView::Content::noResults);
        QCOMPARE(view.noResultsText(), QStringLiteral("No results for \"zzz\""));
        QVERIFY(view.rows().isEmpty());
        view.setSearchText("unt");
        QCOMPARE(view.content(), HistoryPanelView::Content::list);
        QCOMPARE(titles(view.rows()), QStringList{"New Chat"});
    }

    void currentConversationIsSelected() {
        auto manager = offlineManager();
        manager->handleMessage(QJsonDocument(listAnswer(threeConversations)).toJson());
        HistoryPanelView view(manager.get());
        view.resize(300, 500);
        view.show();
        // The selected rows; the trash button shows on them without hovering.
        auto selected = [&] {
            QStringList result;
            for (HistoryRowView* row : view.rows()) {
                if (row->isSelected())
                    result.append(row->conversation().id);
                if (row->deleteButton()->isVisibleTo(row) != row->isSelected())
                    result.append(QStringLiteral("trash wrong on ") + row->conversation().id);
            }
            return result;
        };
        QCOMPARE(selected(), QStringList{});
        manager->setCurrentConversationId(QStringLiteral("b"));
        QCOMPARE(selected(), QStringList{"b"});
        manager->setCurrentConversationId(QStringLiteral("B"));
        QCOMPARE(selected(), QStringList{});
        manager->setCurrentConversationId(std::nullopt);
        QCOMPARE(selected(), QStringList{});
    }

    void deleteAsksTheServerAndTheRowGoesWhenItConfirms() {
        QVERIFY(connectToServer());
        answerListsWith(threeConversations);
        HistoryPanelView view(m_manager.get());
        view.resize(300, 500);
        view.show();
        QTRY_COMPARE(view.content(), HistoryPanelView::Content::list);
        m_manager->setCurrentConversationId(QStringLiteral("b"));

        HistoryRowView* row = view.rows().at(1);
        QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
        QTRY_COMPARE(m_server->objects("delete_conversation").size(), 1);
        QCOMPARE(m_server->objects("delete_conversation").first(),
                 (QJsonObject{{"type", "delete_conversation"}, {"conversationId", "b"}}));
        // No confirmation and no local removal: the row waits for the server.
        QCOMPARE(view.rows().size(), 3);

        m_server->send(QJsonObject{{"type", "deleted"}, {"id", "b"}});
        QTRY_COMPARE(titles(view.rows()), (QStringList{"Project plan", "New Chat"}));
        QVERIFY(!m_manager->currentConversationId());
        for (HistoryRowView* remaining : view.rows())
            QVERIFY(!remaining->isSelected());
    }

    void notConnectedSendsNothing() {
        QVERIFY(connectToServer());
        const qsizetype before = m_server->frames().size();
        m_manager->disconnect();
        QTRY_VERIFY(!m_manager->isConnected());
        HistoryPanelView view(m_manager.get());
        view.loadingTimeoutMs = 50;
        view.show();
        view.deleteConversation("a");
        QTRY_COMPARE(view.content(), HistoryPanelView::Content::empty);
        QCOMPARE(m_server->frames().size(), before);
    }

    void callbacksGoFirstThenThePanelHides() {
        auto manager = offlineManager();
        manager->handleMessage(QJsonDocument(listAnswer(threeConversations)).toJson());
        HistoryWindowController history;
        history.wsManager = manager.get();
        QStringList calls;
        history.onSelectConversation = [&](const Conversation& conversation) {
            calls.append("select " + conversation.id + (history.isVisible() ? " shown" : ""));
        };
        history.onNewConversation = [&] {
            calls.append(QStringLiteral("new") + (history.isVisible() ? " shown" : ""));
        };
        history.show();
        manager->handleMessage(QJsonDocument(listAnswer(threeConversations)).toJson());
        HistoryPanelView* view = history.panelView();
        QCOMPARE(view->rows().size(), 3);

        QTest::mouseClick(view->rows().at(2), Qt::LeftButton);
        QCOMPARE(calls, QStringList{"select c shown"});
        QVERIFY(!history.isVisible());

        history.show();
        QTest::mouseClick(view->newChatButton(), Qt::LeftButton);
        QCOMPARE(calls, (QStringList{"select c shown", "new shown"}));
        QVERIFY(!history.isVisible());

        // Without callbacks, and with the close button, the panel only hides.
        history.onSelectConversation = nullptr;
        history.onNewConversation = nullptr;
        for (QAbstractButton* button : {view->newChatButton(), view->closeButton()}) {
            history.show();
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!history.isVisible());
        }
        QCOMPARE(calls.size(), 2);
    }

    void rowsShowTheirTrashWhileHovered() {
        HistoryRowView row(records(threeConversations).first());
        row.resize(280, row.sizeHint().height());
        row.show();
        QVERIFY(!row.deleteButton()->isVisible());
        sendEnter(&row);
        QVERIFY(row.isHovered());
        QVERIFY(row.deleteButton()->isVisible());
        sendLeave(&row);
        QVERIFY(!row.deleteButton()->isVisible());

        int selected = 0, deleted = 0;
        row.onSelect = [&] { ++selected; };
        row.onDelete = [&] { ++deleted; };
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 10));
        sendEnter(&row);
        QTest::mouseClick(row.deleteButton(), Qt::LeftButton);
        QCOMPARE(selected, 1);
        QCOMPARE(deleted, 1);
    }

    void relativeDates_data() {
        QTest::addColumn<qint64>("secondsLater");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same moment") << qint64(0) << "in 0 sec.";
        QTest::newRow("seconds") << qint64(5) << "5 sec. ago";
        QTest::newRow("a minute and a half") << qint64(90) << "1 min. ago";
        QTest::newRow("hours") << qint64(3 * 3600 + 59) << "3 hr. ago";
        QTest::newRow("one day") << qint64(86400) << "1 day ago";
        QTest::newRow("days") << qint64(3 * 86400 + 7200) << "3 days ago";
        QTest::newRow("a week and a half") << qint64(10 * 86400) << "1 wk. ago";
        QTest::newRow("a calendar month") << qint64(40 * 86400) << "1 mo. ago";
        QTest::newRow("a year") << qint64(400 * 86400) << "1 yr. ago";
        QTest::newRow("two hours ahead") << qint64(-2 * 3600) << "in 2 hr.";
        QTest::newRow("days ahead") << qint64(-2 * 86400) << "in 2 days";
    }
    void relativeDates() {
        QFETCH(qint64, secondsLater);
        QFETCH(QString, expected);
        const qint64 updatedAt = 1700000000000; // 14 November 2023, 22:13:20 UTC
        const QDateTime now =
            QDateTime::fromMSecsSinceEpoch(updatedAt, Qt::UTC).addSecs(secondsLater);
        QCOMPARE(HistoryRowView::relativeDate(updatedAt, now), expected);
    }
};

QTEST_MAIN(HistoryPanelTest)
#include "HistoryPanelTest.moc"
