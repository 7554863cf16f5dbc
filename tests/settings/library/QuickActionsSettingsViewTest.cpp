#include "LibraryTestSupport.h"

#include "settings/library/QuickActionFormView.h"
#include "settings/library/QuickActionRow.h"
#include "settings/library/QuickActionsSettingsView.h"
#include "theme/PlainButton.h"
#include "theme/ThemedLineEdit.h"
#include "theme/ThemedTextEdit.h"

#include <QMessageBox>

namespace {

QStringList titles(const QList<QuickActionRow*>& rows) {
    QStringList titles;
    for (const QuickActionRow* row : rows)
        titles.append(row->action().title);
    return titles;
}

QStringList menuIds(const WebSocketManager& manager) {
    QStringList ids;
    for (const QuickAction& action : QuickAction::withCustomActions(QuickAction::builtInActions(),
                                                                    manager.customQuickActions()))
        ids.append(action.id);
    return ids;
}

void answerAlert(QuickActionRow* row, const QString& answer) {
    row->setHovered(true);
    row->deleteButton()->click();
    QMessageBox* box = row->deleteConfirmation();
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == answer)
            button->click();
    }
}

} // namespace

class QuickActionsSettingsViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<LibraryServer> m_server;
    std::unique_ptr<QuickActionsSettingsView> m_pane;

    QuickActionsSettingsView* showPane() {
        m_pane = std::make_unique<QuickActionsSettingsView>(&m_server->manager());
        m_pane->resize(PaneHost::paneSize);
        m_pane->show();
        return m_pane.get();
    }

    void serverList(const QJsonArray& actions) {
        m_server->reply(QJsonObject{{"type", "quick_actions_list"}, {"actions", actions}});
    }

private slots:
    // Each case gets a fresh server.
    void init() { QVERIFY(startServer(m_dir, m_server)); }
    void cleanup() {
        m_pane.reset();
        m_server.reset();
    }

    void showingAsksForActionsAndIntegrations() {
        showPane();
        QVERIFY(m_server->waitForFrames("list_composio_integrations", 1));
        // The connection asked once itself; the pane asks again, before the integrations.
        const QStringList types = m_server->server().types();
        QCOMPARE(types.mid(types.size() - 2),
                 (QStringList{"list_quick_actions", "list_composio_integrations"}));
        QCOMPARE(m_server->frames("list_quick_actions").size(), 2);
        QCOMPARE(m_server->frames("list_quick_actions").last(),
                 (QJsonObject{{"type", "list_quick_actions"}}));
        QCOMPARE(
            m_server->frames("list_composio_integrations").last(),
            (QJsonObject{{"type", "list_composio_integrations"}, {"limit", 10}, {"offset", 0}}));
        // Every showing asks again (once the server has answered: two first pages of the
        // integrations are never asked for at once).
        m_server->reply(QJsonDocument::fromJson(integrationsFrame(QJsonArray())).object());
        QTRY_VERIFY(!m_server->manager().isLoadingComposio());
        m_pane->hide();
        m_pane->show();
        QVERIFY(m_server->waitForFrames("list_composio_integrations", 2));
        QCOMPARE(m_server->frames("list_quick_actions").size(), 3);
    }

    void emptyStateUntilTheServerSendsActions() {
        QuickActionsSettingsView* pane = showPane();
        QVERIFY(pane->showsEmptyState());
        QVERIFY(pane->rows().isEmpty());
        QVERIFY(pane->addButton()->isVisible());
        serverList(QJsonArray{quickActionJson("q1", "One"), quickActionJson("q2", "Two")});
        QTRY_COMPARE(titles(pane->rows()), (QStringList{"One", "Two"}));
        QVERIFY(!pane->showsEmptyState());
        m_server->reply(QJsonObject{{"type", "quick_action_updated"},
                                    {"action", quickActionJson("zz", "Nobody")}});
        m_server->reply(QJsonObject{{"type", "quick_action_added"},
                                    {"action", quickActionJson("q3", "Three")}});
        QTRY_COMPARE(titles(pane->rows()), (QStringList{"One", "Two", "Three"}));
        QCOMPARE(menuIds(m_server->manager()),
                 (QStringList{"chat", "screenshot", "q1", "q2", "q3", "more"}));
    }

    // Add through the form: the request goes out, the form closes, and the action appears in the
    // pane and in the menu's list once the server confirms it.
    void addedActionAppearsWhenTheServerConfirms() {
        QuickActionsSettingsView* pane = showPane();
        pane->addButton()->click();
        QVERIFY(pane->isFormShown());
        QVERIFY(!pane->form()->isEditing());
        pane->form()->nameField()->setText("Translate");
        pane->form()->promptEditor()->setPlainText("Into French.");
        pane->form()->saveButton()->click();
        QVERIFY(m_server->waitForFrames("add_quick_action", 1));
        QTRY_VERIFY(!pane->isFormShown());
        QVERIFY(pane->rows().isEmpty());
        m_server->reply(QJsonObject{{"type", "quick_action_added"},
                                    {"action", quickActionJson("q9", "Translate",
                                                               {{"prompt", "Into French."},
                                                                {"systemImage", "bolt.fill"}})}});
        QTRY_COMPARE(titles(pane->rows()), QStringList{"Translate"});
        QCOMPARE(menuIds(m_server->manager()), (QStringList{"chat", "screenshot", "q9", "more"}));
    }

    // Editing from a row, down to no integrations at all: the server is told to drop them.
    void editRemovesEveryIntegration() {
        QuickActionsSettingsView* pane = showPane();
        serverList(QJsonArray{quickActionJson(
            "q1", "Reply", {{"prompt", "p"}, {"integrations", QJsonArray{"gmail", "slack"}}})});
        QTRY_COMPARE(pane->rows().size(), 1);
        QCOMPARE(pane->rows().first()->integrationsText(), QStringLiteral("gmail, slack"));
        pane->rows().first()->setHovered(true);
        pane->rows().first()->editButton()->click();
        QVERIFY(pane->isFormShown());
        QCOMPARE(pane->editingAction()->id, QStringLiteral("q1"));
        QCOMPARE(pane->form()->name(), QStringLiteral("Reply"));
        pane->form()->toggleIntegration("gmail", true);
        pane->form()->toggleIntegration("slack", true);
        pane->form()->saveButton()->click();
        QVERIFY(m_server->waitForFrames("update_quick_action", 1));
        const QJsonObject sent = m_server->frames("update_quick_action").first();
        QCOMPARE(sent.value("actionId").toString(), QStringLiteral("q1"));
        QCOMPARE(sent.value("integrations"), QJsonValue(QJsonArray()));
        QTRY_VERIFY(!pane->isFormShown());
        m_server->reply(QJsonObject{
            {"type", "quick_action_updated"},
            {"action",
             quickActionJson("q1", "Reply", {{"prompt", "p"}, {"integrations", QJsonArray()}})}});
        QTRY_COMPARE(pane->rows().first()->integrationsText(), QString());
        QVERIFY(pane->rows().first()->action().integrations->isEmpty());
    }

    void backReturnsToTheList() {
        QuickActionsSettingsView* pane = showPane();
        serverList(QJsonArray{quickActionJson("q1", "One")});
        QTRY_COMPARE(pane->rows().size(), 1);
        pane->editAction(pane->rows().first()->action());
        QVERIFY(pane->isFormShown());
        pane->form()->backButton()->click();
        QTRY_VERIFY(!pane->isFormShown());
        QVERIFY(!pane->editingAction());
        QCOMPARE(pane->rows().size(), 1);
        QVERIFY(m_server->frames("update_quick_action").isEmpty());
        // A pane made anew starts at the list, whatever the last one showed.
        pane->showAddForm();
        showPane();
        QVERIFY(!m_pane->isFormShown());
    }

    // A confirmed delete asks the server; the row stays until the server confirms.
    void deleteWaitsForTheServer() {
        QuickActionsSettingsView* pane = showPane();
        serverList(QJsonArray{quickActionJson("q1", "One"), quickActionJson("q2", "Two")});
        QTRY_COMPARE(pane->rows().size(), 2);
        answerAlert(pane->rows().at(1), "Cancel");
        answerAlert(pane->rows().at(1), "Delete");
        QVERIFY(m_server->waitForFrames("delete_quick_action", 1));
        QCOMPARE(m_server->frames("delete_quick_action"),
                 (QList<QJsonObject>{{{"type", "delete_quick_action"}, {"actionId", "q2"}}}));
        QCOMPARE(pane->rows().size(), 2);
        m_server->reply(QJsonObject{{"type", "quick_action_deleted"}, {"actionId", "q2"}});
        QTRY_COMPARE(titles(pane->rows()), QStringList{"One"});
        QCOMPARE(menuIds(m_server->manager()), (QStringList{"chat", "screenshot", "q1", "more"}));
    }

    void disconnectedPaneSendsNothing() {
        serverList(QJsonArray{quickActionJson("q1", "One")});
        QTRY_COMPARE(m_server->manager().customQuickActions().size(), 1);
        m_server->manager().disconnect();
        const qsizetype before = m_server->server().frames().size();
        QuickActionsSettingsView* pane = showPane();
        QCOMPARE(pane->rows().size(), 1);
        answerAlert(pane->rows().first(), "Delete");
        QTRY_VERIFY(!pane->rows().first()->deleteConfirmation());
        QVERIFY(nextTurn());
        QCOMPARE(m_server->server().frames().size(), before);
        QCOMPARE(pane->rows().size(), 1);
    }

    // Shown before the connection exists: empty, and the connection's own request fills it.
    void paneOpenedBeforeTheConnection() {
        LibraryServer later;
        QuickActionsSettingsView pane(&later.manager());
        pane.resize(PaneHost::paneSize);
        pane.show();
        QVERIFY(pane.showsEmptyState());
        QVERIFY(later.server().start());
        later.answer("list_quick_actions",
                     QJsonObject{{"type", "quick_actions_list"},
                                 {"actions", QJsonArray{quickActionJson("q1", "One")}}});
        ServerReadiness::shared().setServerPort(later.server().port());
        later.manager().connect();
        QTRY_COMPARE(titles(pane.rows()), QStringList{"One"});
        QCOMPARE(later.frames("list_quick_actions").size(), 1);
        QVERIFY(later.frames("list_composio_integrations").isEmpty());
    }
};

QTEST_MAIN(QuickActionsSettingsViewTest)
#include "QuickActionsSettingsViewTest.moc"
