#include "LibraryTestSupport.h"
#include "server/ModelDriver.h"

#include "settings/library/QuickActionFormView.h"
#include "theme/PlainButton.h"
#include "theme/Theme.h"
#include "theme/ThemedLineEdit.h"
#include "theme/ThemedTextEdit.h"

namespace {

QuickAction editedAction(std::optional<QStringList> integrations,
                         std::optional<QString> prompt = QStringLiteral("Reply kindly."),
                         std::optional<QString> systemImage = QStringLiteral("envelope.fill")) {
    QuickAction a;
    a.id = "q7";
    a.title = "Draft a reply";
    a.prompt = std::move(prompt);
    a.systemImage = std::move(systemImage);
    a.integrations = std::move(integrations);
    return a;
}

QJsonObject withoutType(QJsonObject frame) {
    frame.remove("type");
    return frame;
}

} // namespace

class QuickActionFormViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<LibraryServer> m_server;
    int m_dismissals = 0;

    std::unique_ptr<QuickActionFormView> form(std::optional<QuickAction> editing = std::nullopt,
                                              WebSocketManager* manager = nullptr) {
        auto view =
            std::make_unique<QuickActionFormView>(manager ? manager : &m_server->manager(),
                                                  std::move(editing), [this] { ++m_dismissals; });
        view->resize(PaneHost::paneSize);
        view->show();
        return view;
    }

    // Saves and returns the frame that went out.
    QJsonObject saveAndRead(QuickActionFormView& view, const QString& type) {
        const qsizetype before = m_server->frames(type).size();
        view.saveButton()->click();
        if (!m_server->waitForFrames(type, before + 1))
            return {};
        return m_server->frames(type).last();
    }

    PlainButton* chip(QuickActionFormView& view, const QString& identifier) {
        for (PlainButton* chip : view.chips()) {
            if (chip->property("identifier").toString() == identifier)
                return chip;
        }
        return nullptr;
    }

    void offerIntegrations() {
        QVERIFY(publishIntegrations(m_server->manager(),
                                    integrationsFrame({integrationJson("gmail", "Gmail", true),
                                                       integrationJson("github", "GitHub", true),
                                                       integrationJson("slack", "Slack", false)})));
    }

private slots:
    void initTestCase() { QVERIFY(startServer(m_dir, m_server)); }
    void cleanupTestCase() { m_server.reset(); }
    void init() {
        m_dismissals = 0;
        QVERIFY(publishIntegrations(m_server->manager(), integrationsFrame(QJsonArray())));
    }

    void newFormStartsEmpty() {
        auto view = form();
        QVERIFY(!view->isEditing());
        QCOMPARE(view->saveButton()->text(), QStringLiteral("Create Action"));
        QCOMPARE(view->nameField()->placeholderText(), QStringLiteral("e.g., Summarize"));
        QVERIFY(view->name().isEmpty() && view->prompt().isEmpty());
        QCOMPARE(view->systemImage(), QStringLiteral("bolt.fill"));
        QCOMPARE(QuickActionFormView::availableIcons().first(), QStringLiteral("bolt.fill"));
        QVERIFY(!view->saveButton()->isEnabled());
        QVERIFY(view->showsNoIntegrationsNotice());
        QCOMPARE(view->focusWidget(), view->nameField());
    }

    void iconGridHasRowsOfEight() {
        auto view = form();
        const QStringList& icons = QuickActionFormView::availableIcons();
        QCOMPARE(icons.size(), 17);
        const int top = view->iconCell(icons[0])->y();
        QCOMPARE(view->iconCell(icons[7])->y(), top);
        QVERIFY(view->iconCell(icons[8])->y() > top);
        QCOMPARE(view->iconCell(icons[8])->x(), view->iconCell(icons[0])->x());
        QVERIFY(view->iconCell(icons[16])->y() > view->iconCell(icons[8])->y());
        view->iconCell("sparkles")->click();
        QCOMPARE(view->systemImage(), QStringLiteral("sparkles"));
    }

    // Both texts must be filled in; spaces count and are sent as typed.
    void saveNeedsNameAndPrompt_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("name only") << "Summarize"
                                   << "" << false;
        QTest::newRow("prompt only") << ""
                                     << "Summarize this." << false;
        QTest::newRow("both") << "Summarize"
                              << "Summarize this." << true;
        QTest::newRow("spaces") << " "
                                << " " << true;
    }
    void saveNeedsNameAndPrompt() {
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(bool, enabled);
        auto view = form();
        view->nameField()->setText(name);
        view->promptEditor()->setPlainText(prompt);
        QCOMPARE(view->saveButton()->isEnabled(), enabled);
        if (!enabled)
            return;
        const QJsonObject sent = saveAndRead(*view, "add_quick_action");
        QCOMPARE(sent, (QJsonObject{{"type", "add_quick_action"},
                                    {"name", name},
                                    {"prompt", prompt},
                                    {"systemImage", "bolt.fill"}}));
        QCOMPARE(m_dismissals, 1);
    }

    void newActionCarriesChosenIntegrations() {
        offerIntegrations();
        auto view = form();
        QCOMPARE(view->connectedIntegrations(), (QStringList{"gmail", "github"}));
        QVERIFY(!view->showsNoIntegrationsNotice());
        // Capitals inside a name are lost on the chip; the request carries it lower-cased.
        QCOMPARE(chip(*view, "github")->text(), QStringLiteral("Github"));
        chip(*view, "github")->click();
        chip(*view, "gmail")->click();
        chip(*view, "gmail")->click();
        view->nameField()->setText("Issues");
        view->promptEditor()->setPlainText("List my issues.");
        view->iconCell("list.bullet")->click();
        const QJsonObject sent = saveAndRead(*view, "add_quick_action");
        QCOMPARE(withoutType(sent), (QJsonObject{{"name", "Issues"},
                                                 {"prompt", "List my issues."},
                                                 {"integrations", QJsonArray{"github"}},
                                                 {"systemImage", "list.bullet"}}));
    }

    void editedActionIsPrefilledAndUpdated() {
        offerIntegrations();
        auto view = form(editedAction(QStringList{"gmail"}));
        QVERIFY(view->isEditing());
        QCOMPARE(view->saveButton()->text(), QStringLiteral("Save Changes"));
        QCOMPARE(view->name(), QStringLiteral("Draft a reply"));
        QCOMPARE(view->prompt(), QStringLiteral("Reply kindly."));
        QCOMPARE(view->systemImage(), QStringLiteral("envelope.fill"));
        QCOMPARE(view->selectedIntegrations(), QSet<QString>{"gmail"});
        chip(*view, "github")->click();
        view->nameField()->setText("Reply");
        const QJsonObject sent = saveAndRead(*view, "update_quick_action");
        QCOMPARE(withoutType(sent), (QJsonObject{{"actionId", "q7"},
                                                 {"name", "Reply"},
                                                 {"prompt", "Reply kindly."},
                                                 {"integrations", QJsonArray{"github", "gmail"}},
                                                 {"systemImage", "envelope.fill"},
                                                 {"enabled", true}}));
        QCOMPARE(m_dismissals, 1);
    }

    // Deselecting every chip of an edited action sends an empty list, so that the server drops
    // the integrations the action had.
    void removingEveryIntegrationSendsAnEmptyList() {
        offerIntegrations();
        auto view = form(editedAction(QStringList{"gmail", "github"}));
        chip(*view, "gmail")->click();
        chip(*view, "github")->click();
        QVERIFY(view->selectedIntegrations().isEmpty());
        const QJsonObject sent = saveAndRead(*view, "update_quick_action");
        QVERIFY(sent.contains("integrations"));
        QCOMPARE(sent.value("integrations").toArray(), QJsonArray());
    }

    void editingWithoutPromptOrIcon() {
        auto view = form(editedAction(std::nullopt, std::nullopt, std::nullopt));
        QVERIFY(view->prompt().isEmpty());
        QCOMPARE(view->systemImage(), QStringLiteral("bolt.fill"));
        QVERIFY(!view->saveButton()->isEnabled());
    }

    // Stored names no chip shows are kept and sent again; a name differing from a chip only in
    // case does not select it, and tapping the chip adds the lower-cased name beside it.
    void storedIntegrationsAreKeptAsStored() {
        offerIntegrations();
        auto view = form(editedAction(QStringList{"Gmail", "jira"}, "p", "custom.symbol"));
        QCOMPARE(view->systemImage(), QStringLiteral("custom.symbol"));
        for (const QString& icon : QuickActionFormView::availableIcons())
            QVERIFY(view->iconCell(icon)->look().fill != Theme::accent());
        chip(*view, "gmail")->click();
        QCOMPARE(view->selectedIntegrations(), (QSet<QString>{"Gmail", "jira", "gmail"}));
        const QJsonObject sent = saveAndRead(*view, "update_quick_action");
        QCOMPARE(sent.value("integrations").toArray(), (QJsonArray{"Gmail", "gmail", "jira"}));
        QCOMPARE(sent.value("systemImage").toString(), QStringLiteral("custom.symbol"));
    }

    void chipsFollowTheIntegrationList() {
        auto view = form();
        QVERIFY(view->chips().isEmpty());
        offerIntegrations();
        QCOMPARE(view->chips().size(), 2);
        QVERIFY(!view->showsNoIntegrationsNotice());
    }

    void backSendsNothing() {
        auto view = form(editedAction(QStringList{"gmail"}));
        const qsizetype before = m_server->server().frames().size();
        view->nameField()->setText("Changed");
        view->backButton()->click();
        QCOMPARE(m_dismissals, 1);
        QVERIFY(nextTurn());
        QVERIFY(allWritten(m_server->manager()));
        QCOMPARE(m_server->server().frames().size(), before + 1); // the echo alone
    }

    // While disconnected the form stays open with what was typed and says why nothing happened.
    void saveWhileDisconnectedKeepsTheForm() {
        WebSocketManager offline(LibraryServer::options());
        auto view = form(std::nullopt, &offline);
        view->nameField()->setText("Translate");
        view->promptEditor()->setPlainText("Into French.");
        view->saveButton()->click();
        QCOMPARE(m_dismissals, 0);
        QCOMPARE(view->statusText(), QStringLiteral("Not connected to server"));
        QCOMPARE(view->name(), QStringLiteral("Translate"));
        QVERIFY(view->saveButton()->isEnabled());
    }
};

QTEST_MAIN(QuickActionFormViewTest)
#include "QuickActionFormViewTest.moc"
