#include "chat/ActivityIslandView.h"
#include "chat/ActivityIslandWindowController.h"
#include "chat/CommandApprovalView.h"
#include "chat/CommandApprovalWindow.h"
#include "chat/HistoryPanelView.h"
#include "chat/HistoryRowView.h"
#include "chat/HistoryWindowController.h"
#include "chat/LongTextView.h"
#include "chat/QuickActionButton.h"
#include "chat/QuickActionsMenuController.h"
#include "chat/QuickActionsMenuView.h"
#include "models/KeyablePanel.h"

#include "WindowsTestSupport.h"
#include "support/Gallery.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

void deliverCustomActions(WebSocketManager& manager, const QStringList& names) {
    QJsonArray actions;
    for (const QString& name : names)
        actions.append(QJsonObject{{"id", name.toLower()}, {"name", name}, {"prompt", "p"}});
    manager.handleMessage(
        QJsonDocument(QJsonObject{{"type", "quick_actions_list"}, {"actions", actions}})
            .toJson(QJsonDocument::Compact));
}

void deliverConversations(WebSocketManager& manager) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = 60 * 1000;
    QJsonArray list;
    const QList<std::pair<QString, qint64>> rows{
        {"Summarise the quarterly report", 4 * minute},
        {"Trip ideas for Lisbon", 3 * 60 * minute},
        {"Fix the flaky login test in the payments service", 2 * 24 * 60 * minute},
        {"", 9 * 24 * 60 * minute},
        {"Project plan", 40 * 24 * 60 * minute}};
    int id = 0;
    for (const auto& [title, age] : rows) {
        QJsonObject conversation{
            {"id", QString::number(++id)}, {"created_at", now - age}, {"updated_at", now - age}};
        if (!title.isEmpty())
            conversation.insert("title", title);
        list.append(conversation);
    }
    manager.handleMessage(
        QJsonDocument(QJsonObject{{"type", "conversations_list"}, {"conversations", list}})
            .toJson(QJsonDocument::Compact));
}

// The menu with its open popover, as they stand on the desktop: just around them, or within
// `area` of the screen (what lies outside it does not show).
struct Composite {
    QLabel label;

    Composite(const QList<QWidget*>& windows, Gallery::Appearance appearance, QRect area = {}) {
        QRect bounds = area;
        if (bounds.isEmpty()) {
            for (QWidget* window : windows)
                bounds |= window->geometry();
        }
        QImage image(bounds.size(), QImage::Format_ARGB32);
        image.fill(Gallery::desktop(appearance));
        QPainter painter(&image);
        for (QWidget* window : windows)
            painter.drawImage(window->geometry().topLeft() - bounds.topLeft(),
                              window->grab().toImage());
        painter.end();
        label.setPixmap(QPixmap::fromImage(image));
        label.setFixedSize(bounds.size());
        label.setContentsMargins(0, 0, 0, 0);
    }
};

} // namespace

class WindowsGalleryTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useOwnSettings(m_dir);
    }

    void menu() {
        // The pointer away from the menu: only the hover the pictures ask for shows.
        QCursor::setPos(790, 790);
        for (auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            auto manager = offlineManager();
            QuickActionsMenuController menu;
            menu.autoHideIntervalMs = 600000;
            menu.wsManager = manager.get();

            menu.show(QPointF(100, 500));
            GALLERY_SAVE_ON_EACH_DESKTOP(menu.menuWindow(), "menu/built-in", appearance);

            deliverCustomActions(*manager, {"Explain", "Translate", "Summarize"});
            menu.refreshMenu();
            QuickActionButton* hovered = menu.menuView()->buttons().at(2);
            sendEnter(hovered);
            GALLERY_SETTLE_COMPARE(hovered->hoverProgress(), 1.0);
            GALLERY_SAVE(menu.menuWindow(), "menu/custom-hovered", appearance);
            sendLeave(hovered);

            deliverCustomActions(*manager, {"Explain", "Translate", "Summarize", "Fix grammar",
                                            "Make it shorter", "Reply"});
            menu.refreshMenu();
            QuickActionsMenuView* view = menu.menuView();
            sendEnter(view->moreButton());
            QVERIFY(view->overflowPopover());
            Gallery::pause(200);
            for (const auto desktop : {Gallery::Desktop::plain, Gallery::Desktop::compositor}) {
                Gallery::present(menu.menuWindow(), desktop);
                Gallery::present(view->overflowPopover(), desktop);
                Composite overflow({menu.menuWindow(), view->overflowPopover()}, appearance);
                QString why;
                QVERIFY2(Gallery::save(&overflow.label, QStringLiteral("menu/overflow-open"),
                                       appearance, &why, {}, desktop),
                         qPrintable(why));
            }
            Gallery::present(menu.menuWindow(), Gallery::Desktop::plain);
            menu.hide();

            // Near the bottom of the screen the popover opens above the row; the picture is the
            // bottom of the screen, up to its edge.
            menu.refreshMenu();
            menu.show(QPointF(300, 20));
            view = menu.menuView();
            sendEnter(view->moreButton());
            QVERIFY(view->overflowPopover());
            Gallery::pause(200);
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            const QRect shown = menu.menuWindow()->geometry() | view->overflowPopover()->geometry();
            const QRect bottom(QPoint(shown.left() - 40, shown.top() - 40),
                               QPoint(shown.right() + 40, screen.bottom()));
            QVERIFY(screen.contains(view->overflowPopover()->geometry()));
            Composite nearTheEdge({menu.menuWindow(), view->overflowPopover()}, appearance, bottom);
            GALLERY_SAVE(&nearTheEdge.label, "menu/overflow-near-bottom-edge", appearance);
            menu.hide();
        }
    }

    void island() {
        for (auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            ActivityIslandWindowController island;
            island.fadeDurationMs = 1;
            const QList<std::tuple<const char*, QString, QString>> states{
                {"island/working", QString(), QString()},
                {"island/with-tool", QStringLiteral("Web Search"),
                 QStringLiteral("Searching for flights to Lisbon")},
                {"island/long-status", QStringLiteral("Read File"),
                 QStringLiteral("Reading /home/user/projects/tovix/docs/a-very-long-file-name-"
                                "that-does-not-fit.md")}};
            for (const auto& [path, title, detail] : states) {
                island.viewModel().setTitle(title);
                island.viewModel().setDetail(detail);
                island.show();
                GALLERY_SETTLE_COMPARE(island.islandWindow()->windowOpacity(), 1.0);
                Gallery::pause(250); // the bars mid-swing
                QString why;
                QVERIFY2(Gallery::save(island.islandWindow(), QString::fromLatin1(path), appearance,
                                       &why),
                         qPrintable(why));
            }
            island.hide();
            GALLERY_SETTLE_VERIFY(!island.isVisible());
        }
    }

    void history() {
        for (auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            auto manager = offlineManager();
            HistoryWindowController history;
            history.fadeDurationMs = 1;
            history.loadingTimeoutMs = 600000;
            history.wsManager = manager.get();
            history.show();
            KeyablePanel* panel = history.historyWindow();
            panel->setGeometry(panel->x(), panel->y(), 380, 600);
            HistoryPanelView* view = history.panelView();
            GALLERY_SETTLE_COMPARE(panel->windowOpacity(), 1.0);
            Gallery::pause(100);
            GALLERY_SAVE(panel, "history/loading", appearance);

            manager->handleMessage(R"({"type":"conversations_list","conversations":[]})");
            QCOMPARE(view->content(), HistoryPanelView::Content::empty);
            GALLERY_SAVE(panel, "history/empty", appearance);

            deliverConversations(*manager);
            manager->setCurrentConversationId(QStringLiteral("2"));
            QCOMPARE(view->content(), HistoryPanelView::Content::list);
            sendEnter(view->rows().at(0));
            Gallery::pause(200);
            GALLERY_SAVE_ON_EACH_DESKTOP(panel, "history/list", appearance);
            sendLeave(view->rows().at(0));

            view->setSearchText(QStringLiteral("budget"));
            QCOMPARE(view->content(), HistoryPanelView::Content::noResults);
            GALLERY_SAVE(panel, "history/search-no-results", appearance);
            history.hide();
        }
    }

    void approval() {
        for (auto appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            const QList<std::tuple<const char*, QString, QString, QString>> states{
                {"approval/low-risk", QStringLiteral("low"), QStringLiteral("ls -la ~/Documents"),
                 QStringLiteral("List the files in your Documents folder to find the report.")},
                {"approval/normal-risk", QStringLiteral("normal"),
                 QStringLiteral("npm install --save-dev typescript"),
                 QStringLiteral("Install TypeScript as a development dependency.")},
                {"approval/high-risk", QStringLiteral("dangerous"),
                 QStringLiteral("rm -rf ./build ./dist ./node_modules && git clean -fdx && "
                                "git reset --hard origin/main"),
                 QStringLiteral("Delete every build artefact and untracked file, then reset the "
                                "working tree to the remote main branch.")},
                {"approval/long-texts", QStringLiteral("dangerous"),
                 QStringLiteral("find / -name '*.tmp' -delete; ").repeated(400),
                 QStringLiteral("This removes every temporary file the build left behind. It "
                                "walks the whole file system from the root, so it may take a "
                                "while. Files that belong to other users are skipped with a "
                                "warning. Nothing outside the matched names is touched, and no "
                                "folder is removed. Run it again later if new files appear. ")
                     .repeated(20)}};
            for (const auto& [path, risk, command, description] : states) {
                auto* view =
                    new CommandApprovalView(QStringLiteral("r"), command, description, risk);
                view->tickIntervalMs = 600000;
                std::unique_ptr<CommandApprovalWindow> window(new CommandApprovalWindow(view));
                window->showCentred();
                QVERIFY(waitExposed(window.get()));
                QString why;
                QVERIFY2(Gallery::save(window.get(), QString::fromLatin1(path), appearance, &why),
                         qPrintable(why));
                if (QLatin1String(path) == QLatin1String("approval/long-texts")) {
                    // Further down the description, its lines as even as at its start.
                    view->descriptionView()->verticalScrollBar()->setValue(28);
                    QVERIFY2(Gallery::save(window.get(),
                                           QStringLiteral("approval/long-texts-scrolled"),
                                           appearance, &why),
                             qPrintable(why));
                }
                if (risk == QLatin1String("normal")) {
                    // Approve reached with the keyboard shows its focus ring.
                    QVERIFY(waitActive(window.get()));
                    view->approveButton()->setFocus(Qt::TabFocusReason);
                    QTRY_VERIFY(view->approveButton()->hasFocus());
                    QVERIFY2(Gallery::save(window.get(), QStringLiteral("approval/approve-focused"),
                                           appearance, &why),
                             qPrintable(why));
                }
            }
        }
    }
};

QTEST_MAIN(WindowsGalleryTest)
#include "WindowsGalleryTest.moc"
