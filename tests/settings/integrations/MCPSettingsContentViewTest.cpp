#include "settings/integrations/MCPSettingsContentView.h"

#include "platform/Clock.h"
#include "settings/integrations/AddServerDraft.h"
#include "settings/integrations/BadgeLabel.h"
#include "settings/integrations/InlineAddServerView.h"
#include "settings/integrations/UnifiedServerRow.h"
#include "theme/CustomSegmentedPicker.h"
#include "theme/PlainButton.h"

#include "IntegrationPages.h"
#include "LinkFixture.h"
#include "PaneHost.h"
#include "settings/library/ListTurns.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonObject server(const QString& id, const QString& name, const QString& transport = "stdio") {
    QJsonObject object{{"id", id},        {"name", name},    {"transport", transport},
                       {"enabled", true}, {"created_at", 1}, {"updated_at", 1}};
    if (transport == "stdio")
        object.insert("command", "npx");
    else
        object.insert("url", "https://mcp.example.invalid/" + id);
    return object;
}

QStringList range(const QString& prefix, int from, int count) {
    QStringList ids;
    for (int i = from; i < from + count; ++i)
        ids.append(prefix + QString::number(i));
    return ids;
}

void click(QAbstractButton* button) {
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class MCPSettingsContentViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LinkFixture> m_link;

    // A pane shown as the settings window shows it.
    struct Shown {
        MCPSettingsContentView* pane;
        std::unique_ptr<PaneHost> host;
    };
    Shown show(WebSocketManager* manager) {
        auto* pane = new MCPSettingsContentView(manager);
        pane->setSearchDelay(100);
        Shown shown{pane, std::make_unique<PaneHost>(pane)};
        shown.host->show();
        return shown;
    }

    // The search the listing asks for, once the pane's search delay has passed.
    bool searchAsked(const QString& search) {
        return QTest::qWaitFor([&] { return m_link->manager()->composioQuery() == search; },
                               Patience::processMs);
    }
    // The connection has written all it was about to, and the server has had `count` page
    // requests: a request asked for meanwhile waits for its turn.
    bool nothingMoreSent(qsizetype count) {
        return allWritten(*m_link->manager()) &&
               m_link->sent("list_composio_integrations").size() == count;
    }
    // A custom-servers list naming one server `id`: once it has come, so has what the server
    // sent before it.
    static QJsonObject seenServers(const QString& id) {
        return QJsonObject{{"type", "mcp_servers_list"}, {"servers", QJsonArray{server(id, id)}}};
    }
    static QJsonObject seen(const QString& id) { return QJsonObject{{"send", seenServers(id)}}; }
    // Answers the pane's first request with ten integrations "a0".."a9" of `total`.
    bool showsFirstPage(const Shown& shown, qint64 total) {
        return m_link->waitFor("list_composio_integrations", 1) &&
               m_link->push(page(0, range("a", 0, 10), total, true),
                            [&] { return shown.pane->rows().size() == 10; });
    }

    // How the fake answers the page requests that reach it from now on: with these steps; held
    // until released (answered late, in order); or not at all (the test pushes what comes).
    void answerWith(const QJsonArray& steps) {
        m_link->server().setScript(
            QJsonObject{{"replies", QJsonObject{{"list_composio_integrations", steps}}}});
    }
    void answerLate() { answerWith(FakeLocalServer::held()); }
    void leaveUnanswered() { answerWith(QJsonArray()); }

    UnifiedServerRow* rowNamed(MCPSettingsContentView* pane, const QString& name) {
        for (UnifiedServerRow* row : pane->rows()) {
            if (row->item().name() == name)
                return row;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { SettingsStore::useFile(m_dir.filePath("settings.ini")); }
    void init() {
        m_link = std::make_unique<LinkFixture>();
        QVERIFY(m_link->start());
    }
    void cleanup() { m_link.reset(); }

    void firstDisplayAsksForBothLists() {
        Shown shown = show(m_link->manager());
        QVERIFY(m_link->waitFor("list_composio_integrations", 1));
        QVERIFY(m_link->waitFor("list_mcp_servers", 2)); // on connecting, and by the pane
        QCOMPARE(m_link->sent("list_composio_integrations").first(),
                 (QJsonObject{{"type", "list_composio_integrations"},
                              {"limit", 10},
                              {"offset", 0},
                              {"userId", LinkFixture::userId}}));
        QCOMPARE(shown.pane->title(), QStringLiteral("Built-in Integrations"));
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::loading);
    }

    void disconnectedPaneAsksNothingAndShowsTheEmptyList() {
        WebSocketManager offline;
        Shown shown = show(&offline);
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::empty);
        shown.pane->setSelectedType(MCPType::custom);
        QCOMPARE(shown.pane->title(), QStringLiteral("Custom MCP Servers"));
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::empty);
        QCOMPARE(m_link->sent("list_composio_integrations").size(), 0);
    }

    // Add, connect, disconnect and delete one server against the server's answers.
    void customServerLifecycle() {
        Shown shown = show(m_link->manager());
        click(shown.pane->addButton());
        QVERIFY(shown.pane->isAddingServer());
        InlineAddServerView* form = shown.pane->addServerView();
        QVERIFY(form);
        form->setCloseDelay(50);
        QTest::keyClicks(form->nameField(), "GitHub");
        QTest::keyClicks(form->commandField(), "npx");
        QTest::keyClicks(form->argumentsField(), "-y @modelcontextprotocol/server-github");
        click(form->saveButton());
        QVERIFY(form->isAdding());
        QVERIFY(!form->saveButton()->isEnabled());
        QVERIFY(m_link->waitFor("add_mcp_server", 1));
        QCOMPARE(m_link->sent("add_mcp_server").first(),
                 (QJsonObject{{"type", "add_mcp_server"},
                              {"name", "GitHub"},
                              {"transport", "stdio"},
                              {"command", "npx"},
                              {"args", QJsonArray{"-y", "@modelcontextprotocol/server-github"}},
                              {"enabled", true}}));
        QTRY_VERIFY(!shown.pane->isAddingServer());
        QVERIFY(shown.pane->selectedType() == MCPType::custom);
        QVERIFY(m_link->waitFor("list_mcp_servers", 3)); // switching to Custom asks again

        WebSocketManager* link = m_link->manager();
        QVERIFY(m_link->push({{"type", "mcp_server_added"}, {"server", server("s1", "GitHub")}},
                             [&] { return link->mcpServers().size() == 1; }));
        UnifiedServerRow* row = rowNamed(shown.pane, "GitHub");
        QVERIFY(row);
        QVERIFY(!row->serverControls()->isVisible()); // only under the pointer
        row->setHovered(true);
        QVERIFY(row->serverControls()->isVisible());
        QCOMPARE(row->serverToggleButton()->symbol(), QStringLiteral("play.fill"));
        click(row->serverToggleButton());
        QVERIFY(m_link->waitFor("connect_mcp_server", 1));
        QCOMPARE(m_link->sent("connect_mcp_server").first(),
                 (QJsonObject{{"type", "connect_mcp_server"}, {"serverId", "s1"}}));

        const QJsonObject status{
            {"id", "s1"},
            {"name", "GitHub"},
            {"connected", true},
            {"tools", QJsonArray{QJsonObject{{"name", "a"}}, QJsonObject{{"name", "b"}},
                                 QJsonObject{{"name", "c"}}}}};
        QVERIFY(m_link->push({{"type", "mcp_server_connected"}, {"status", status}}, [&] {
            return !link->mcpServers().isEmpty() && link->mcpServers().first().status.has_value();
        }));
        row = rowNamed(shown.pane, "GitHub");
        QCOMPARE(row->badge()->text(), QStringLiteral("3 tools"));
        QVERIFY(row->badge()->isVisible());
        QCOMPARE(row->serverToggleButton()->symbol(), QStringLiteral("stop.fill"));
        click(row->serverToggleButton());
        QVERIFY(m_link->waitFor("disconnect_mcp_server", 1));
        QCOMPARE(m_link->sent("disconnect_mcp_server").first().value("serverId"), "s1");
        QVERIFY(m_link->push({{"type", "mcp_server_disconnected"}, {"serverId", "s1"}},
                             [&] { return !link->mcpServers().first().status.has_value(); }));
        QVERIFY(!rowNamed(shown.pane, "GitHub")->badge()->isVisible());

        click(rowNamed(shown.pane, "GitHub")->deleteButton());
        QVERIFY(m_link->waitFor("delete_mcp_server", 1));
        QCOMPARE(m_link->sent("delete_mcp_server").first(),
                 (QJsonObject{{"type", "delete_mcp_server"}, {"serverId", "s1"}}));
        QVERIFY(m_link->push({{"type", "mcp_server_deleted"}, {"serverId", "s1"}},
                             [&] { return link->mcpServers().isEmpty(); }));
        QCOMPARE(shown.pane->rows().size(), 0);
        // Both lists are empty and the first integrations page never came: still loading.
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::loading);
    }

    // Save while the link is down keeps the form, with what was typed, and says why.
    void saveWhileDisconnectedKeepsTheFormOpen() {
        Shown shown = show(m_link->manager());
        shown.pane->setAddingServer(true);
        InlineAddServerView* form = shown.pane->addServerView();
        const std::unique_ptr<Clock> clock(Clock::manual());
        form->setCloseDelay(20);
        form->setClock(clock.get());
        QTest::keyClicks(form->nameField(), "Files");
        QTest::keyClicks(form->commandField(), "uvx");
        m_link->disconnect();
        click(form->saveButton());
        QVERIFY(!form->isAdding());
        QVERIFY(form->notice().contains("Not connected"));
        clock->advance(20);
        QVERIFY(nextTurn());
        QVERIFY(shown.pane->isAddingServer());
        QCOMPARE(shown.pane->addServerView(), form);
        QCOMPARE(form->nameField()->text(), QStringLiteral("Files"));
        QCOMPARE(m_link->sent("add_mcp_server").size(), 0);
        // Editing clears the notice.
        QTest::keyClicks(form->nameField(), "!");
        QVERIFY(form->notice().isEmpty());
    }

    void addServerForm_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QJsonObject>("request"); // without "type", "name", "transport", "enabled"

        QTest::newRow("stdio, no arguments") << "GitHub"
                                             << "stdio"
                                             << "npx"
                                             << ""
                                             << "" << true << QJsonObject{{"command", "npx"}};
        QTest::newRow("flag and package")
            << "GitHub"
            << "stdio"
            << "npx"
            << "-y pkg"
            << "" << true << QJsonObject{{"command", "npx"}, {"args", QJsonArray{"-y", "pkg"}}};
        QTest::newRow("two spaces keep an empty piece")
            << "A"
            << "stdio"
            << "run"
            << "a  b"
            << "" << true << QJsonObject{{"command", "run"}, {"args", QJsonArray{"a", "", "b"}}};
        QTest::newRow("one space is two empty pieces")
            << "A"
            << "stdio"
            << "run"
            << " "
            << "" << true << QJsonObject{{"command", "run"}, {"args", QJsonArray{"", ""}}};
        QTest::newRow("a tab is no separator")
            << "A"
            << "stdio"
            << "run"
            << "a\tb"
            << "" << true << QJsonObject{{"command", "run"}, {"args", QJsonArray{"a\tb"}}};
        QTest::newRow("http sends the url, not the command, but the arguments")
            << "Remote"
            << "http"
            << "npx"
            << "x"
            << "https://h.invalid/mcp" << true
            << QJsonObject{{"url", "https://h.invalid/mcp"}, {"args", QJsonArray{"x"}}};
        QTest::newRow("a name of spaces is a name") << "   "
                                                    << "stdio"
                                                    << "c"
                                                    << ""
                                                    << "" << true << QJsonObject{{"command", "c"}};
        QTest::newRow("stdio without a command, though a url is typed")
            << "A"
            << "stdio"
            << ""
            << ""
            << "https://h.invalid" << false << QJsonObject{};
        QTest::newRow("http without a url, though a command is typed")
            << "A"
            << "http"
            << "npx"
            << ""
            << "" << false << QJsonObject{};
        QTest::newRow("no name") << ""
                                 << "stdio"
                                 << "npx"
                                 << ""
                                 << "" << false << QJsonObject{};
    }

    void addServerForm() {
        QFETCH(QString, name);
        QFETCH(QString, transport);
        QFETCH(QString, command);
        QFETCH(QString, args);
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QFETCH(QJsonObject, request);

        InlineAddServerView form(m_link->manager());
        form.show();
        form.nameField()->setText(name);
        form.commandField()->setText(command);
        form.argumentsField()->setText(args);
        form.urlField()->setText(url);
        form.transportPicker()->setSelection(transport);
        QCOMPARE(form.commandField()->isVisible(), transport == "stdio");
        QCOMPARE(form.urlField()->isVisible(), transport != "stdio");
        QCOMPARE(form.saveButton()->isEnabled(), valid);
        if (!valid)
            return;
        form.setCloseDelay(10);
        click(form.saveButton());
        QVERIFY(m_link->waitFor("add_mcp_server", 1));
        QJsonObject expected = request;
        expected.insert("type", "add_mcp_server");
        expected.insert("name", name);
        expected.insert("transport", transport);
        expected.insert("enabled", true);
        QCOMPARE(m_link->sent("add_mcp_server").first(), expected);
        // Pressed twice quickly: still one request.
        QVERIFY(!form.saveButton()->isEnabled());
    }

    // Search on the server with a debounce, filter the custom list locally, page with Load More.
    void integrationsSearchAndPaging() {
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(m_link->waitFor("list_composio_integrations", 1));
        QVERIFY(m_link->push(page(0, range("a", 0, 10), 40, true),
                             [&] { return shown.pane->rows().size() == 10; }));
        QTest::keyClicks(shown.pane->searchField(), "git");
        QVERIFY(m_link->waitFor("list_composio_integrations", 2));
        QVERIFY(searchAsked("git"));
        QVERIFY(nothingMoreSent(2)); // one for the burst
        QCOMPARE(m_link->sent("list_composio_integrations").last(),
                 (QJsonObject{{"type", "list_composio_integrations"},
                              {"limit", 10},
                              {"offset", 0},
                              {"query", "git"},
                              {"userId", LinkFixture::userId}}));

        QVERIFY(m_link->push(page(0, range("g", 0, 10), 25, true), [&] {
            return link->composioIntegrations().value(0).id == QStringLiteral("g0");
        }));
        QCOMPARE(shown.pane->rows().size(), 10);
        QCOMPARE(shown.pane->loadMoreText(), QStringLiteral("Load More (15 remaining)"));
        click(shown.pane->loadMoreButton());
        QVERIFY(m_link->waitFor("list_composio_integrations", 3));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 10);
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("query"), "git");
        QVERIFY(!shown.pane->loadMoreButton()->isEnabled()); // one page at a time
        QVERIFY(m_link->push(page(10, range("g", 9, 11), 25, true),
                             [&] { return link->composioIntegrations().size() == 20; }));
        QCOMPARE(shown.pane->loadMoreText(), QStringLiteral("Load More (5 remaining)"));
        click(shown.pane->loadMoreButton());
        QVERIFY(m_link->waitFor("list_composio_integrations", 4));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 20);
        QVERIFY(m_link->push(page(20, range("g", 20, 5), 25, false),
                             [&] { return !link->hasMoreComposioIntegrations(); }));
        QCOMPARE(shown.pane->rows().size(), 25);
        QVERIFY(shown.pane->loadMoreText().isEmpty());

        // The custom list narrows on every keystroke and never shows Load More.
        m_link->push({{"type", "mcp_servers_list"},
                      {"servers", QJsonArray{server("a", "GitHub"), server("b", "Notes"),
                                             server("c", "Remote", "http")}}},
                     [&] { return link->mcpServers().size() == 3; });
        shown.pane->setSelectedType(MCPType::custom);
        QCOMPARE(shown.pane->rows().size(), 1);
        shown.pane->setSearchText("REMOTE");
        QCOMPARE(shown.pane->rows().size(), 1);
        QCOMPARE(shown.pane->rows().first()->item().name(), QStringLiteral("Remote"));
        shown.pane->setSearchText("mcp.example");
        QCOMPARE(shown.pane->rows().size(), 1); // only the server without a command has a url
        shown.pane->setSearchText("stdio");
        QCOMPARE(shown.pane->rows().size(), 0); // the transport is not searched
        shown.pane->setSearchText("");
        QCOMPARE(shown.pane->rows().size(), 3);
        QVERIFY(shown.pane->loadMoreText().isEmpty());
    }

    // A page whose reply is lost does not keep Load More busy: a dropped connection frees it at
    // once, a server that never answers at the deadline; Load More then asks for that page again.
    void lostPageReplyFreesLoadMore_data() {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("connection dropped") << true;
        QTest::newRow("never answered") << false;
    }
    void lostPageReplyFreesLoadMore() {
        QFETCH(bool, dropped);
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(showsFirstPage(shown, 25));
        click(shown.pane->loadMoreButton());
        QVERIFY(shown.pane->loadMoreButton()->isBusy());
        QVERIFY(m_link->waitFor("list_composio_integrations", 2));

        if (dropped)
            QVERIFY(m_link->dropConnection());
        else
            m_link->passDeadline();
        QTRY_VERIFY(!shown.pane->loadMoreButton()->isBusy());
        QVERIFY(shown.pane->loadMoreButton()->isEnabled());
        QCOMPARE(shown.pane->rows().size(), 10);
        if (dropped)
            QVERIFY(m_link->reconnect());
        click(shown.pane->loadMoreButton());
        QVERIFY(m_link->waitFor("list_composio_integrations", 3));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 10);
        QVERIFY(m_link->push(page(10, range("a", 10, 10), 25, true),
                             [&] { return shown.pane->rows().size() == 20; }));
        QVERIFY(!link->isLoadingComposio());
    }

    // A search asked for while a page is awaited goes out once that page has come: pages name no
    // request, so one page request is in flight at a time. The page of the search the user left
    // is not shown; the new search's own page is.
    void searchWaitsForThePageInFlight() {
        answerLate();
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(m_link->waitFor("list_composio_integrations", 1));
        QTest::keyClicks(shown.pane->searchField(), "git");
        QVERIFY(searchAsked("git"));
        QVERIFY(nothingMoreSent(1));
        // The first request's page, then a message that shows it has arrived.
        m_link->server().release(
            QJsonArray{QJsonObject{{"send", page(0, range("a", 0, 10), 40, true)}}, seen("seen")});
        QTRY_COMPARE(link->mcpServers().size(), 1);
        QVERIFY(link->composioIntegrations().isEmpty());
        QVERIFY(link->isLoadingComposio());
        QVERIFY(m_link->waitFor("list_composio_integrations", 2));
        QCOMPARE(m_link->sent("list_composio_integrations").last(),
                 (QJsonObject{{"type", "list_composio_integrations"},
                              {"limit", 10},
                              {"offset", 0},
                              {"query", "git"},
                              {"userId", LinkFixture::userId}}));
        m_link->server().release(
            QJsonArray{QJsonObject{{"send", page(0, range("g", 0, 10), 25, true)}}});
        QTRY_COMPARE(link->composioIntegrations().value(0).id, QStringLiteral("g0"));
        QCOMPARE(shown.pane->rows().size(), 10);
        QCOMPARE(shown.pane->rows().first()->item().name(), QStringLiteral("G0"));
        QVERIFY(!link->isLoadingComposio());
    }

    // A Load More page of an earlier search is never appended to the new search's list, whether
    // it comes late or never: the new search waits for it, or for its deadline, and then goes
    // out; its own page shows, and Load More asks for its second page.
    void laterPageOfAnEarlierSearchIsNotAppended_data() {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered late") << true;
        QTest::newRow("never answered") << false;
    }
    void laterPageOfAnEarlierSearchIsNotAppended() {
        QFETCH(bool, answered);
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(showsFirstPage(shown, 40));
        if (answered)
            answerLate();
        else
            leaveUnanswered();
        click(shown.pane->loadMoreButton());
        QVERIFY(m_link->waitFor("list_composio_integrations", 2));
        answerLate();
        QTest::keyClicks(shown.pane->searchField(), "git");
        QVERIFY(searchAsked("git"));
        QVERIFY(nothingMoreSent(2));
        if (answered)
            m_link->server().release(
                QJsonArray{QJsonObject{{"send", page(10, range("a", 10, 10), 40, true)}}});
        else
            m_link->passDeadline();
        QVERIFY(m_link->waitFor("list_composio_integrations", 3));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("query"), "git");
        m_link->server().release(
            QJsonArray{QJsonObject{{"send", page(0, range("g", 0, 10), 25, true)}}});
        QTRY_COMPARE(link->composioIntegrations().value(0).id, QStringLiteral("g0"));
        QCOMPARE(ids(link->composioIntegrations()), range("g", 0, 10));
        QCOMPARE(shown.pane->rows().size(), 10);
        leaveUnanswered();
        click(shown.pane->loadMoreButton());
        QVERIFY(m_link->waitFor("list_composio_integrations", 4));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 10);
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("query"), "git");
        QVERIFY(m_link->push(page(10, range("g", 10, 10), 25, true),
                             [&] { return shown.pane->rows().size() == 20; }));
        QCOMPARE(ids(link->composioIntegrations()), range("g", 0, 20));
        QVERIFY(!link->isLoadingComposio());
    }

    // A page that comes after its request was given up at its deadline answers nothing once a
    // later request has had its own: the late first page of a search the user left is not shown
    // under the new search, and a late Load More page is not appended to it.
    void latePageOfAnEarlierSearchIsNotShown_data() {
        QTest::addColumn<bool>("furtherPage");
        QTest::newRow("first page") << false;
        QTest::newRow("further page") << true;
    }
    void latePageOfAnEarlierSearchIsNotShown() {
        QFETCH(bool, furtherPage);
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        int asked = 1;
        if (furtherPage) {
            QVERIFY(showsFirstPage(shown, 40));
            click(shown.pane->loadMoreButton());
            QVERIFY(m_link->waitFor("list_composio_integrations", ++asked));
        } else {
            QVERIFY(m_link->waitFor("list_composio_integrations", asked));
        }
        m_link->passDeadline();
        QTRY_VERIFY(!link->isLoadingComposio());
        // With none in flight, the new search goes out at once, and its page comes.
        QTest::keyClicks(shown.pane->searchField(), "git");
        QVERIFY(m_link->waitFor("list_composio_integrations", ++asked));
        QVERIFY(m_link->push(page(0, range("g", 0, 10), 25, true), [&] {
            return link->composioIntegrations().value(0).id == QStringLiteral("g0");
        }));
        // The earlier page comes now, then a message that shows it has arrived.
        const int offset = furtherPage ? 10 : 0;
        m_link->server().send(page(offset, range(furtherPage ? "a" : "e", offset, 10), 40, true));
        QVERIFY(m_link->push(seenServers("seen"),
                             [&] { return link->mcpServers().value(0).id == "seen"; }));
        QCOMPARE(ids(link->composioIntegrations()), range("g", 0, 10));
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::rows);
        QVERIFY(!link->composioError());
        // Load More asks for the new search's second page, and shows it.
        click(shown.pane->loadMoreButton());
        QVERIFY(m_link->waitFor("list_composio_integrations", ++asked));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 10);
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("query"), "git");
        QVERIFY(m_link->push(page(10, range("g", 10, 10), 25, true),
                             [&] { return shown.pane->rows().size() == 20; }));
        QCOMPARE(ids(link->composioIntegrations()), range("g", 0, 20));
    }

    // A page that comes after its request was given up is taken only by the newest request, when
    // that one was given up too and the page fits it: the newest search's own late page shows,
    // while an earlier search's late Load More page, which fits no request, is not appended and
    // the error stays. Retry then shows the search's page.
    void latePageIsTakenOnlyByTheNewestRequest_data() {
        QTest::addColumn<bool>("furtherPage");
        QTest::newRow("the new search's own page") << false;
        QTest::newRow("a Load More page of the earlier search") << true;
    }
    void latePageIsTakenOnlyByTheNewestRequest() {
        QFETCH(bool, furtherPage);
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(showsFirstPage(shown, 40));
        int asked = 1;
        if (furtherPage) {
            click(shown.pane->loadMoreButton());
            QVERIFY(m_link->waitFor("list_composio_integrations", ++asked));
            m_link->passDeadline();
            QTRY_VERIFY(!link->isLoadingComposio());
        }
        shown.pane->setSearchText("mail");
        QVERIFY(m_link->waitFor("list_composio_integrations", ++asked));
        m_link->passDeadline();
        QTRY_VERIFY(!link->isLoadingComposio());
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::error);

        const QJsonObject late = furtherPage ? page(10, range("a", 10, 10), 40, true)
                                             : page(0, range("m", 0, 10), 25, true);
        m_link->server().send(late);
        QVERIFY(m_link->push(seenServers("seen"),
                             [&] { return link->mcpServers().value(0).id == "seen"; }));
        if (furtherPage) {
            QVERIFY(!ids(link->composioIntegrations()).contains("a10"));
            QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::error);
            answerWith(QJsonArray{QJsonObject{{"send", page(0, range("m", 0, 10), 25, true)}}});
            auto* retry = shown.pane->findChild<QPushButton*>();
            QVERIFY(retry);
            click(retry);
        }
        QTRY_COMPARE_WITH_TIMEOUT(ids(link->composioIntegrations()), range("m", 0, 10),
                                  Patience::processMs);
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::rows);
        QVERIFY(!link->composioError());
    }

    // The first page asked for again after an account change waits for the page in flight, whose
    // listing it replaces: that page is not shown, the reload's own is. A Load More of it that
    // fails then says so and keeps the list.
    void reloadAfterAnAccountChangeShowsItsOwnPage() {
        answerLate();
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(m_link->waitFor("list_composio_integrations", 1));
        m_link->server().send(QJsonObject{
            {"type", "composio_connected"}, {"toolkit", "gmail"}, {"connectionId", "c1"}});
        QVERIFY(m_link->push(seenServers("seen-1"),
                             [&] { return link->mcpServers().value(0).id == "seen-1"; }));
        QVERIFY(nothingMoreSent(1));
        m_link->server().release(QJsonArray{
            QJsonObject{{"send", page(0, range("a", 0, 10), 40, true)}}, seen("seen-2")});
        QTRY_COMPARE(link->mcpServers().value(0).id, QStringLiteral("seen-2"));
        QVERIFY(link->composioIntegrations().isEmpty());
        QVERIFY(m_link->waitFor("list_composio_integrations", 2));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 0);
        m_link->server().release(
            QJsonArray{QJsonObject{{"send", page(0, range("b", 0, 10), 40, true)}}});
        QTRY_COMPARE_WITH_TIMEOUT(ids(link->composioIntegrations()), range("b", 0, 10),
                                  Patience::processMs);
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::rows);

        leaveUnanswered();
        click(shown.pane->loadMoreButton());
        QVERIFY(m_link->waitFor("list_composio_integrations", 3));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 10);
        QJsonObject failed = page(10, {}, 0, false);
        failed.insert("error", "Composio is busy");
        QVERIFY(m_link->push(failed, [&] { return link->composioError().has_value(); }));
        QCOMPARE(ids(link->composioIntegrations()), range("b", 0, 10));
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::error);
        QVERIFY(!link->isLoadingComposio());
    }

    // A page reply that never comes holds the next request only until its deadline: the search
    // asked for meanwhile then goes out, and it and its Load More show their own pages as soon
    // as they come; the lost request says nothing, its search having been left. The next search
    // goes out at once.
    void lostPageReplyIsNotTakenForTheNext_data() {
        QTest::addColumn<bool>("furtherPage");
        QTest::newRow("first page lost") << false;
        QTest::newRow("Load More lost") << true;
    }
    void lostPageReplyIsNotTakenForTheNext() {
        QFETCH(bool, furtherPage);
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        int asked = 1;
        if (furtherPage) {
            QVERIFY(showsFirstPage(shown, 40));
            click(shown.pane->loadMoreButton());
            QVERIFY(m_link->waitFor("list_composio_integrations", ++asked));
        } else {
            QVERIFY(m_link->waitFor("list_composio_integrations", asked));
        }
        for (const QString& search : {QStringLiteral("git"), QStringLiteral("mail")}) {
            shown.pane->setSearchText(search);
            QVERIFY(searchAsked(search));
            if (search == "git") {
                QVERIFY(nothingMoreSent(asked));
                m_link->passDeadline();
            }
            QVERIFY(m_link->waitFor("list_composio_integrations", ++asked));
            QCOMPARE(m_link->sent("list_composio_integrations").last().value("query"), search);
            const QString prefix = search.left(1);
            QVERIFY(m_link->push(page(0, range(prefix, 0, 10), 25, true), [&] {
                return link->composioIntegrations().value(0).id == prefix + "0";
            }));
            QVERIFY(!link->isLoadingComposio());
            QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::rows);
            // Load More of the new search: its page shows at once.
            click(shown.pane->loadMoreButton());
            QVERIFY(m_link->waitFor("list_composio_integrations", ++asked));
            QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 10);
            QVERIFY(m_link->push(page(10, range(prefix, 10, 10), 25, true),
                                 [&] { return shown.pane->rows().size() == 20; }));
            QVERIFY(!link->isLoadingComposio());
        }
    }

    // Against a server that answers each page request on its own delay, in the order asked or
    // each as soon as its delay is up, pongs at once or never, and may lose a page, send one
    // twice, or send one of itself: a request waits while another is in flight (the newest
    // waiting one goes out), the pages come in the order their requests reached the server, and
    // once every page has come the pane shows the last search's own pages, never reports a page
    // that came as not answered, and never drops the last search's own page.
    void pagesHoldAgainstAServerThatHandlesEachMessageOnItsOwn_data() {
        QTest::addColumn<QString>("pong");
        QTest::addColumn<QString>("order");
        // One for each request that reaches the server, the first the page the pane asks for
        // when it shows.
        QTest::addColumn<QJsonArray>("plans");
        // What the user does after the pane shows: "search:<text>" (its request goes out at once
        // or in its turn), "more" (Load More, once it is free), "unasked" (the server sends a
        // first page of itself), "deadline" (once the server has sent all it will, the deadline
        // of a request whose page will never come passes), or "shows:<search>:<rows>" (once the
        // server has sent all it will, the pane shows that many rows of that search's own pages,
        // with no error).
        QTest::addColumn<QStringList>("steps");
        const auto plan = [](int delayMs, const QString& fate = QStringLiteral("reply")) {
            return QJsonObject{{"delayMs", delayMs}, {"fate", fate}};
        };
        const QStringList twoSearches{"shows:all:10", "search:git", "search:mail", "shows:mail:10"};
        for (const QString order : {"asked", "own"}) {
            const QByteArray answered = order == "own" ? "each on its own" : "in order";
            QTest::addRow("two searches, each page 800 ms, %s, pongs at once", answered.data())
                << "now" << order << QJsonArray{plan(0), plan(800), plan(800)} << twoSearches;
            QTest::addRow("two searches, pages 300 and 100 ms, %s", answered.data())
                << "now" << order << QJsonArray{plan(0), plan(300), plan(100)} << twoSearches;
            QTest::addRow("git, then mail while git's waits; pages 800 and 0 ms, %s",
                          answered.data())
                << "now" << order << QJsonArray{plan(0), plan(800), plan(0)} << twoSearches;
            QTest::addRow("mail, git, mail, then Load More; pages 600, 300, 0, 0 ms, %s",
                          answered.data())
                << "now" << order << QJsonArray{plan(0), plan(600), plan(300), plan(0), plan(0)}
                << QStringList{"shows:all:10", "search:mail",   "search:git", "search:mail",
                               "more",         "shows:mail:20", "deadline",   "shows:mail:20"};
            QTest::addRow("a search while the first page waits, each 800 ms, %s", answered.data())
                << "now" << order << QJsonArray{plan(800), plan(800), plan(0)}
                << QStringList{"search:git", "shows:git:10", "more", "shows:git:20"};
            QTest::addRow("Load More, then two searches, each page 800 ms, %s", answered.data())
                << "now" << order << QJsonArray{plan(0), plan(800), plan(800), plan(800), plan(0)}
                << QStringList{"shows:all:10",  "more", "search:git",   "search:mail",
                               "shows:mail:10", "more", "shows:mail:20"};
            QTest::addRow("a lost first page, pongs never, three searches after it, %s",
                          answered.data())
                << "never" << order
                << QJsonArray{plan(0, "lost"), plan(0), plan(0), plan(0), plan(0)}
                << QStringList{"search:git",    "deadline",      "shows:git:10",
                               "search:mail",   "shows:mail:10", "more",
                               "shows:mail:20", "search:note",   "shows:note:10"};
            QTest::addRow("a lost search, pongs never, the next search in its turn, %s",
                          answered.data())
                << "never" << order << QJsonArray{plan(0), plan(0, "lost"), plan(0)}
                << QStringList{"shows:all:10", "search:git", "search:mail", "deadline",
                               "shows:mail:10"};
            QTest::addRow("a lost Load More, pongs never, then a search and its Load More, %s",
                          answered.data())
                << "never" << order << QJsonArray{plan(0), plan(0, "lost"), plan(0), plan(0)}
                << QStringList{"shows:all:10", "more", "search:git",  "deadline",
                               "shows:git:10", "more", "shows:git:20"};
            QTest::addRow("a first page sent twice, then a search, %s", answered.data())
                << "now" << order << QJsonArray{plan(200, "duplicate"), plan(0)}
                << QStringList{"search:git", "shows:git:10"};
            QTest::addRow("a search's page sent twice, then another search and Load More, %s",
                          answered.data())
                << "now" << order
                << QJsonArray{plan(0), plan(200, "duplicate"), plan(0), plan(0), plan(0)}
                << QStringList{"shows:all:10", "search:git",    "search:mail", "shows:mail:10",
                               "more",         "shows:mail:20", "search:note", "shows:note:10"};
            QTest::addRow("a page the server sends of itself with none in flight, %s",
                          answered.data())
                << "now" << order << QJsonArray{plan(0), plan(400), plan(0)}
                << QStringList{"shows:all:10", "search:git", "shows:git:10", "unasked",
                               "shows:git:10", "more",       "shows:git:20"};
        }
    }
    void pagesHoldAgainstAServerThatHandlesEachMessageOnItsOwn() {
        QFETCH(QString, pong);
        QFETCH(QString, order);
        QFETCH(QJsonArray, plans);
        QFETCH(QStringList, steps);
        FakeLocalServer& fake = m_link->server();
        WebSocketManager* link = m_link->manager();
        answerOnOwnTimers(fake, *link,
                          QJsonObject{{"pong", pong},
                                      {"lists", QJsonObject{{"list_composio_integrations",
                                                             QJsonObject{{"order", order}}}}}});
        for (const QJsonValue plan : plans)
            fake.plan(QStringLiteral("list_composio_integrations"), plan.toObject());
        FrameLog log(*link);
        // A page of a search holds "<search or all>:<i>" for its offsets.
        Shown shown = show(link);
        QVERIFY(m_link->waitFor("list_composio_integrations", 1));
        for (const QString& step : steps) {
            const QStringList parts = step.split(':');
            if (parts.first() == "search") {
                shown.pane->setSearchText(parts.at(1));
                QVERIFY(searchAsked(parts.at(1)));
            } else if (parts.first() == "more") {
                QTRY_VERIFY_WITH_TIMEOUT(shown.pane->loadMoreButton()->isEnabled() &&
                                             !shown.pane->loadMoreButton()->isBusy(),
                                         Patience::processMs);
                click(shown.pane->loadMoreButton());
            } else if (parts.first() == "unasked") {
                fake.send(page(0, range("u", 0, 10), 40, true));
            } else if (parts.first() == "deadline") {
                QVERIFY(settleLists(fake, *link));
                m_link->passDeadline();
            } else {
                QVERIFY(settleLists(fake, *link));
                const int rows = parts.at(2).toInt();
                QCOMPARE(ids(link->composioIntegrations()), range(parts.at(1) + ':', 0, rows));
                QCOMPARE(shown.pane->rows().size(), qsizetype(rows));
                QVERIFY2(shown.pane->errorText().isEmpty(), qPrintable(shown.pane->errorText()));
                QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::rows);
                QVERIFY(!link->isLoadingComposio());
                // One request in flight: each page came before the next request reached the
                // server. The pages the server sent of itself aside.
                QStringList pages = pagesIn(log);
                pages.removeIf([](const QString& page) { return page.startsWith('u'); });
                QCOMPARE(pages, pagesFor(m_link->sent("list_composio_integrations"), plans, 0));
            }
        }
    }

    // A first page that never comes, or comes unreadable, says so: the pane does not show an empty
    // list, or the earlier search's, as if it were the answer. Retry then shows the page.
    void searchWhosePageDoesNotComeSaysSo_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("never answered") << "never answered";
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("connection dropped") << "connection dropped";
    }
    void searchWhosePageDoesNotComeSaysSo() {
        QFETCH(QString, failure);
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(showsFirstPage(shown, 40));
        if (failure == "unreadable")
            answerWith(QJsonArray{QJsonObject{{"raw", QString::fromUtf8(unreadablePage(0))}}});
        else
            leaveUnanswered();
        shown.pane->setSearchText("git");
        QVERIFY(m_link->waitFor("list_composio_integrations", 2));
        if (failure == "connection dropped")
            QVERIFY(m_link->dropConnection());
        else if (failure == "never answered")
            m_link->passDeadline();
        QTRY_VERIFY(!link->isLoadingComposio());
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::error);
        QVERIFY(!shown.pane->errorText().isEmpty());
        QVERIFY(shown.pane->rows().isEmpty());
        if (failure == "connection dropped")
            QVERIFY(m_link->reconnect());
        leaveUnanswered();
        auto* retry = shown.pane->findChild<QPushButton*>();
        QVERIFY(retry);
        click(retry);
        QVERIFY(m_link->waitFor("list_composio_integrations", 3));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("query"), "git");
        QVERIFY(m_link->push(page(0, range("g", 0, 10), 25, true),
                             [&] { return shown.pane->rows().size() == 10; }));
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::rows);
        QVERIFY(shown.pane->errorText().isEmpty());
    }

    // A list naming one id twice shows one row for that id, the first; listing again, with the
    // duplicate or without it, leaves no row behind.
    void duplicateIdsShowOneRowEach_data() {
        QTest::addColumn<bool>("custom");
        QTest::newRow("custom servers") << true;
        QTest::newRow("integrations") << false;
    }
    void duplicateIdsShowOneRowEach() {
        QFETCH(bool, custom);
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(m_link->waitFor("list_composio_integrations", 1));
        shown.pane->setSelectedType(custom ? MCPType::custom : MCPType::builtin);
        const auto list = [&](const QList<QPair<QString, QString>>& entries) {
            QJsonArray items;
            for (const auto& [id, name] : entries) {
                QJsonObject item = custom ? server(id, name) : integration(id);
                item.insert("name", name);
                items.append(item);
            }
            return custom ? QJsonObject{{"type", "mcp_servers_list"}, {"servers", items}}
                          : QJsonObject{{"type", "composio_integrations"},
                                        {"offset", 0},
                                        {"total", items.size()},
                                        {"hasMore", false},
                                        {"integrations", items}};
        };
        const auto shownNames = [&] {
            QStringList names;
            for (UnifiedServerRow* row : shown.pane->rows())
                names.append(row->item().name());
            return names;
        };
        const auto visibleRows = [&] {
            int visible = 0;
            for (UnifiedServerRow* row : shown.pane->findChildren<UnifiedServerRow*>())
                visible += row->isVisible() ? 1 : 0;
            return visible;
        };
        const QJsonObject twice = list({{"a", "First"}, {"b", "Other"}, {"a", "Second"}});
        const QJsonObject once = list({{"b", "Other"}, {"a", "Third"}});
        int listed = 0;
        for (const QJsonObject& message : {twice, twice, twice, once}) {
            // A page is taken only as the answer to a request: the pane asked for the first.
            if (!custom && listed++ > 0) {
                shown.pane->fetchIntegrations();
                QVERIFY(m_link->waitFor("list_composio_integrations", listed));
            }
            QSignalSpy changed(link, custom ? &WebSocketManager::mcpServersChanged
                                            : &WebSocketManager::composioIntegrationsChanged);
            m_link->server().send(message);
            QVERIFY(changed.wait(Patience::eventMs));
            const QStringList expected =
                message == once ? QStringList{"Other", "Third"} : QStringList{"First", "Other"};
            QCOMPARE(shownNames(), expected);
            QTRY_COMPARE(visibleRows(), 2);
        }
    }

    // An error reply shows the message with Retry, which asks for the first page again.
    void errorReplyOffersRetry() {
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(m_link->waitFor("list_composio_integrations", 1));
        QJsonObject failed = page(0, {}, 0, false);
        failed.insert("error", "Composio is not configured");
        QVERIFY(m_link->push(failed, [&] { return link->composioError().has_value(); }));
        QCOMPARE(shown.pane->listState(), MCPSettingsContentView::ListState::error);
        QCOMPARE(shown.pane->errorText(), QStringLiteral("Composio is not configured"));
        auto* retry = shown.pane->findChild<QPushButton*>();
        QVERIFY(retry);
        click(retry);
        QVERIFY(m_link->waitFor("list_composio_integrations", 2));
        QCOMPARE(m_link->sent("list_composio_integrations").last().value("offset"), 0);
        QVERIFY(!link->composioError());
    }

    // Connecting an integration: spinner on its row, every Connect button held, the browser
    // opened on the authorisation page, and the list reloaded once the account is connected.
    void integrationConnectFlow() {
        Shown shown = show(m_link->manager());
        WebSocketManager* link = m_link->manager();
        QVERIFY(m_link->waitFor("list_composio_integrations", 1));
        QVERIFY(m_link->push(page(0, {"gmail", "slack"}, 2, false),
                             [&] { return link->composioIntegrations().size() == 2; }));
        UnifiedServerRow* gmail = rowNamed(shown.pane, "GMAIL");
        UnifiedServerRow* slack = rowNamed(shown.pane, "SLACK");
        click(gmail->integrationConnectButton());
        QVERIFY(m_link->waitFor("connect_composio_account", 1));
        QCOMPARE(m_link->sent("connect_composio_account").first(),
                 (QJsonObject{{"type", "connect_composio_account"},
                              {"toolkit", "gmail"},
                              {"userId", LinkFixture::userId}}));
        QVERIFY(gmail->integrationConnectButton()->isBusy());
        QVERIFY(!gmail->integrationConnectButton()->isEnabled());
        QVERIFY(!slack->integrationConnectButton()->isBusy());
        QVERIFY(!slack->integrationConnectButton()->isEnabled());

        QVERIFY(m_link->push({{"type", "composio_auth_url"},
                              {"url", "https://auth.example.invalid/connect?x=1"},
                              {"toolkit", "gmail"},
                              {"connectionId", "conn-7"}},
                             [&] { return !m_link->opened.isEmpty(); }));
        QCOMPARE(m_link->opened.first(), QUrl("https://auth.example.invalid/connect?x=1"));

        QVERIFY(m_link->push(
            {{"type", "composio_connected"}, {"toolkit", "gmail"}, {"connectionId", "conn-7"}},
            [&] { return !link->connectingToolkit(); }));
        QVERIFY(m_link->waitFor("list_composio_integrations", 2));
        QJsonObject reloaded = page(0, {}, 2, false);
        reloaded.insert("integrations",
                        QJsonArray{integration("gmail", true, "conn-7"), integration("slack")});
        QVERIFY(
            m_link->push(reloaded, [&] { return link->composioIntegrations().first().connected; }));
        gmail = rowNamed(shown.pane, "GMAIL");
        QVERIFY(gmail->connectedPill()->isVisible());
        QVERIFY(!gmail->integrationConnectButton()->isVisible());
        click(gmail->integrationDisconnectButton());
        QVERIFY(m_link->waitFor("disconnect_composio_account", 1));
        QCOMPARE(m_link->sent("disconnect_composio_account").first(),
                 (QJsonObject{{"type", "disconnect_composio_account"},
                              {"connectionId", "conn-7"},
                              {"userId", LinkFixture::userId}}));

        // Connected without an account id: Disconnect sends nothing.
        shown.pane->fetchIntegrations();
        QVERIFY(m_link->waitFor("list_composio_integrations", 3));
        reloaded.insert("integrations", QJsonArray{integration("gmail", true)});
        QVERIFY(m_link->push(reloaded, [&] { return link->composioIntegrations().size() == 1; }));
        click(rowNamed(shown.pane, "GMAIL")->integrationDisconnectButton());
        QVERIFY(nextTurn());
        QVERIFY(allWritten(*link));
        QCOMPARE(m_link->sent("disconnect_composio_account").size(), 1);
    }

    void rowTexts_data() {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("badge");
        QTest::newRow("stdio without command")
            << QJsonObject{{"id", "1"},       {"name", "n"},     {"transport", "stdio"},
                           {"enabled", true}, {"created_at", 1}, {"updated_at", 2}}
            << true << "STDIO server"
            << "";
        QTest::newRow("http without url")
            << QJsonObject{{"id", "1"},       {"name", "n"},     {"transport", "http"},
                           {"enabled", true}, {"created_at", 1}, {"updated_at", 2}}
            << true << "Remote server"
            << "";
        QTest::newRow("connected without tools")
            << QJsonObject{{"id", "1"},
                           {"name", "n"},
                           {"transport", "sse"},
                           {"url", "https://x.invalid"},
                           {"enabled", true},
                           {"created_at", 1},
                           {"updated_at", 2},
                           {"status", QJsonObject{{"id", "1"}, {"name", "n"}, {"connected", true}}}}
            << true << "https://x.invalid"
            << "0 tools";
        QTest::newRow("failed") << QJsonObject{{"id", "1"},
                                               {"name", "n"},
                                               {"transport", "stdio"},
                                               {"command", "uvx"},
                                               {"enabled", true},
                                               {"created_at", 1},
                                               {"updated_at", 2},
                                               {"status", QJsonObject{{"id", "1"},
                                                                      {"name", "n"},
                                                                      {"connected", false},
                                                                      {"error", "boom"}}}}
                                << true << "uvx"
                                << "Error";
        QTest::newRow("not connected, no error")
            << QJsonObject{{"id", "1"},
                           {"name", "n"},
                           {"transport", "stdio"},
                           {"enabled", true},
                           {"created_at", 1},
                           {"updated_at", 2},
                           {"status",
                            QJsonObject{{"id", "1"}, {"name", "n"}, {"connected", false}}}}
            << true << "STDIO server"
            << "";
        QTest::newRow("integration") << integration("gmail") << false << "Tools for gmail"
                                     << "";
    }

    void rowTexts() {
        QFETCH(QJsonObject, record);
        QFETCH(bool, custom);
        QFETCH(QString, subtitle);
        QFETCH(QString, badge);
        if (custom) {
            const std::optional<MCPServer> s = MCPServer::fromJson(record);
            QVERIFY(s);
            const SettingsItem item = SettingsItem::custom(*s);
            QCOMPARE(item.subtitle(), subtitle);
            QCOMPARE(item.id(), QStringLiteral("custom-1"));
            QCOMPARE(UnifiedServerRow::statusBadge(*s).value_or(QString()), badge);
        } else {
            const std::optional<ComposioIntegration> i = ComposioIntegration::fromJson(record);
            QVERIFY(i);
            QCOMPARE(SettingsItem::preset(*i).subtitle(), subtitle);
            QCOMPARE(SettingsItem::preset(*i).id(), QStringLiteral("preset-gmail"));
        }
    }
};

QTEST_MAIN(MCPSettingsContentViewTest)
#include "MCPSettingsContentViewTest.moc"
