#include "LibraryTestSupport.h"

#include "settings/library/EditMemorySheet.h"
#include "settings/library/MemoriesSettingsView.h"
#include "settings/library/MemoryRowView.h"
#include "settings/library/QuickActionFormView.h"
#include "settings/library/QuickActionRow.h"
#include "settings/library/QuickActionsSettingsView.h"
#include "support/Gallery.h"
#include "theme/PlainButton.h"
#include "theme/ThemedLineEdit.h"
#include "theme/ThemedTextEdit.h"

#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>

// Pictures of both panes, empty, filled and editing, in light and dark appearance.
class LibraryGalleryTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<LibraryServer> m_server;

    static qint64 minutesAgo(int minutes) {
        return QDateTime::currentMSecsSinceEpoch() - qint64(minutes) * 60 * 1000;
    }

    void fillQuickActions(WebSocketManager& manager) {
        const QJsonArray actions{
            quickActionJson("q1", "Summarize",
                            {{"prompt", "Summarize the selected text in three short bullet points, "
                                        "keeping names and numbers exact."},
                             {"systemImage", "doc.text.fill"}}),
            quickActionJson("q2", "Draft a reply",
                            {{"prompt", "Write a friendly reply to this e-mail."},
                             {"systemImage", "envelope.fill"},
                             {"integrations", QJsonArray{"gmail", "google calendar"}}}),
            quickActionJson("q3", "Explain like I'm five", {{"prompt", "Explain this simply."}}),
        };
        manager.handleMessage(
            QJsonDocument(QJsonObject{{"type", "quick_actions_list"}, {"actions", actions}})
                .toJson());
        QVERIFY(publishIntegrations(
            manager, integrationsFrame({integrationJson("gmail", "Gmail", true),
                                        integrationJson("googlecalendar", "Google Calendar", true),
                                        integrationJson("notion", "Notion", true),
                                        integrationJson("slack", "Slack", false),
                                        integrationJson("github", "GitHub", true)})));
    }

private slots:
    void initTestCase() { QVERIFY(startServer(m_dir, m_server)); }
    void cleanupTestCase() { m_server.reset(); }

    void quickActionsPane() {
        for (const auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            WebSocketManager offline(LibraryServer::options());
            {
                auto* pane = new QuickActionsSettingsView(&offline);
                PaneHost host(pane);
                host.show();
                QVERIFY(pane->showsEmptyState());
                GALLERY_SAVE(&host, "settings/library/quick-actions-empty", appearance);
            }
            fillQuickActions(offline);
            {
                auto* pane = new QuickActionsSettingsView(&offline);
                PaneHost host(pane);
                host.show();
                QCOMPARE(pane->rows().size(), 3);
                pane->rows().at(1)->setHovered(true);
                GALLERY_SAVE(&host, "settings/library/quick-actions-filled", appearance);

                pane->editAction(offline.customQuickActions().at(1));
                Gallery::pause(250);
                QVERIFY(pane->form());
                GALLERY_SAVE(&host, "settings/library/quick-actions-editing", appearance);
                auto* scroll = pane->form()->findChild<QScrollArea*>();
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                GALLERY_SAVE(&host, "settings/library/quick-actions-editing-end", appearance);

                pane->dismissForm();
                pane->showAddForm();
                Gallery::pause(250);
                pane->form()->nameField()->setText("Translate");
                pane->form()->promptEditor()->setPlainText("Translate this into French.");
                pane->form()->setSystemImage("globe");
                pane->form()->saveAction(); // offline: stays open and says so
                QVERIFY(!pane->form()->statusText().isEmpty());
                GALLERY_SAVE(&host, "settings/library/quick-actions-new-offline", appearance);
            }
            {
                WebSocketManager bare(LibraryServer::options());
                auto* pane = new QuickActionsSettingsView(&bare);
                PaneHost host(pane);
                host.show();
                pane->showAddForm();
                Gallery::pause(250);
                QVERIFY(pane->form()->showsNoIntegrationsNotice());
                GALLERY_SAVE(&host, "settings/library/quick-actions-new", appearance);
                auto* scroll = pane->form()->findChild<QScrollArea*>();
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                GALLERY_SAVE(&host, "settings/library/quick-actions-new-end", appearance);
            }
        }
    }

    void memoriesPane() {
        WebSocketManager& manager = m_server->manager();
        for (const auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            m_server->answer("list_memories", memoriesList({}));
            {
                auto* pane = new MemoriesSettingsView(&manager);
                PaneHost host(pane);
                host.show();
                QTRY_COMPARE(pane->content(), MemoriesSettingsView::Content::empty);
                GALLERY_SAVE(&host, "settings/library/memories-empty", appearance);
            }
            m_server->answer(
                "list_memories",
                memoriesList(QJsonArray{
                    memoryJson("m1", "Prefers concise answers with code examples in C++.",
                               "preference", minutesAgo(3)),
                    memoryJson("m2",
                               "Works on a desktop assistant written in Qt; builds with "
                               "CMake and Ninja on Debian 12 and tests everything with "
                               "QtTest under Xvfb, including screenshots of every window.",
                               "context", minutesAgo(60 * 5)),
                    memoryJson("m3", "Lives in Lyon.", "fact", minutesAgo(60 * 24 * 3)),
                    memoryJson("m4", "Always answer in English.", "instruction",
                               minutesAgo(60 * 24 * 40)),
                    memoryJson("m5", "Has a cat named Pixel.", "general",
                               minutesAgo(60 * 24 * 400)),
                }));
            {
                auto* pane = new MemoriesSettingsView(&manager);
                PaneHost host(pane);
                host.show();
                QTRY_COMPARE(pane->content(), MemoriesSettingsView::Content::list);
                pane->addField()->setPlainText("Likes dark themes");
                pane->rows().at(1)->setHovered(true);
                GALLERY_SAVE(&host, "settings/library/memories-filled", appearance);

                pane->editMemory(pane->memories().at(1));
                QVERIFY(pane->editSheet());
                GALLERY_SAVE(pane->editSheet(), "settings/library/memories-editing", appearance);
                pane->editSheet()->reject();
            }
            m_server->answer("list_memories",
                             QJsonObject{{"type", "memories_list"},
                                         {"memories", QJsonArray{QJsonObject{{"id", "x"}}}}});
            {
                auto* pane = new MemoriesSettingsView(&manager);
                PaneHost host(pane);
                host.show();
                QTRY_VERIFY(!pane->loadError().isEmpty());
                GALLERY_SAVE(&host, "settings/library/memories-unreadable", appearance);
            }
        }
    }
};

QTEST_MAIN(LibraryGalleryTest)
#include "LibraryGalleryTest.moc"
