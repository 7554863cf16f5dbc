#include "Hover.h"
#include "SettingsTestSupport.h"

#include "settings/AboutSettingsView.h"
#include "settings/AccountSettingsView.h"
#include "settings/AppearanceSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/MagicLinkForm.h"
#include "settings/PrivacySettingsView.h"
#include "settings/SettingsPanes.h"
#include "settings/SettingsSaveNotice.h"
#include "settings/SettingsToggleRow.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsSettingsView.h"
#include "settings/SidebarItem.h"
#include "settings/WindowCloseButton.h"
#include "settings/integrations/BrowserSettingsView.h"
#include "settings/integrations/MCPSettingsContentView.h"
#include "settings/library/MemoriesSettingsView.h"
#include "settings/library/QuickActionsSettingsView.h"
#include "support/Gallery.h"
#include "support/SmallDisk.h"
#include "theme/PlainButton.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"
#include "theme/ToggleSwitch.h"

#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegion>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>

class SettingsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsEnvironment> m_env;

    static SidebarItem* item(SettingsView& view, const QString& id) {
        for (SidebarItem* item : view.sidebarItems()) {
            if (item->id() == id)
                return item;
        }
        return nullptr;
    }
    static QStringList highlighted(SettingsView& view) {
        QStringList ids;
        for (SidebarItem* item : view.sidebarItems()) {
            if (item->isSelected())
                ids.append(item->id());
        }
        return ids;
    }

    // Where every shown widget of the pane sits, once its layouts have stopped moving things.
    static QMap<QString, QRect> settledGeometries(QWidget* pane) {
        QMap<QString, QRect> last;
        for (int round = 0; round < 50; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QMap<QString, QRect> now;
            const QList<QWidget*> children = pane->findChildren<QWidget*>();
            for (qsizetype i = 0; i < children.size(); ++i) {
                QWidget* child = children.at(i);
                if (!child->isVisibleTo(pane))
                    continue;
                // Numbered in tree order, named by class and, for a text, its opening words.
                const auto* label = qobject_cast<const ThemedLabel*>(child);
                const QString key = QString::number(i) + u' ' +
                                    QString::fromLatin1(child->metaObject()->className()) + u' ' +
                                    (label ? label->plainText().left(32) : QString());
                now.insert(key, QRect(child->mapTo(pane, QPoint(0, 0)), child->size()));
            }
            if (round > 0 && now == last)
                return now;
            last = now;
        }
        return last;
    }

    // The part of a scroll area's view that its content leaves bare: the view less every widget
    // shown in the content, in the window's coordinates.
    static QRegion bareContent(const QScrollArea* scroll, const QWidget* window) {
        const QWidget* viewport = scroll->viewport();
        QRegion bare(QRect(viewport->mapTo(window, QPoint(0, 0)), viewport->size()));
        for (const QWidget* child : scroll->widget()->findChildren<QWidget*>()) {
            if (child->isVisibleTo(scroll->widget()))
                bare -= QRect(child->mapTo(window, QPoint(0, 0)), child->size());
        }
        return bare;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
        m_env = std::make_unique<SettingsEnvironment>();
        QVERIFY(m_env->start());
        QVERIFY(m_env->connect());
    }
    void cleanupTestCase() { m_env.reset(); }
    void init() { clearSettings(); }

    void firstOpenShowsGeneral() {
        SettingsView view(m_env->connection.get(), [] {});
        view.show();
        QCOMPARE(view.size(), QSize(730, 600));
        QCOMPARE(view.selectedTab(), QStringLiteral("general"));
        QVERIFY(qobject_cast<GeneralSettingsView*>(view.currentPane()));
        QCOMPARE(highlighted(view), QStringList{"general"});
        QVERIFY(view.isSidebarVisible());
        QCOMPARE(view.sidebarToggle()->symbol(), QStringLiteral("sidebar.left"));
        QCOMPARE(view.sidebarToggle()->toolTip(), QStringLiteral("Hide Sidebar"));
        QTRY_COMPARE(view.currentPane()->size(), QSize(543, 522));
    }

    void sidebarListsTheTenPanesInOrder() {
        SettingsView view(m_env->connection.get(), [] {});
        QStringList titles;
        for (SidebarItem* item : view.sidebarItems())
            titles.append(item->text());
        QCOMPARE(titles,
                 (QStringList{"General", "Account", "Browser", "Memories", "Quick Actions",
                              "MCP Servers", "Appearance", "Shortcuts", "Privacy", "About"}));
    }

    void eachRowShowsItsPane_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pane");
        QTest::newRow("general") << "general" << GeneralSettingsView::staticMetaObject.className();
        QTest::newRow("account") << "account" << AccountSettingsView::staticMetaObject.className();
        QTest::newRow("browser") << "browser" << BrowserSettingsView::staticMetaObject.className();
        QTest::newRow("memories") << "memories"
                                  << MemoriesSettingsView::staticMetaObject.className();
        QTest::newRow("quick_actions")
            << "quick_actions" << QuickActionsSettingsView::staticMetaObject.className();
        QTest::newRow("mcp") << "mcp" << MCPSettingsContentView::staticMetaObject.className();
        QTest::newRow("appearance")
            << "appearance" << AppearanceSettingsView::staticMetaObject.className();
        QTest::newRow("shortcuts")
            << "shortcuts" << ShortcutsSettingsView::staticMetaObject.className();
        QTest::newRow("privacy") << "privacy" << PrivacySettingsView::staticMetaObject.className();
        QTest::newRow("about") << "about" << AboutSettingsView::staticMetaObject.className();
    }
    void eachRowShowsItsPane() {
        QFETCH(QString, id);
        QFETCH(QString, pane);
        SettingsView view(m_env->connection.get(), [] {});
        view.show();
        QPointer<QWidget> general = view.currentPane();
        QTest::mouseClick(item(view, id), Qt::LeftButton);
        QCOMPARE(view.selectedTab(), id);
        QCOMPARE(highlighted(view), QStringList{id});
        QVERIFY(view.currentPane());
        QCOMPARE(QString::fromLatin1(view.currentPane()->metaObject()->className()), pane);
        if (id != QLatin1String("general"))
            QTRY_VERIFY(!general); // the earlier pane is discarded
        QVERIFY(view.currentPane()->isVisible());
    }

    // A change the settings file could not take says so above the pane that made it, for as
    // long as the file lacks it; otherwise what the pane shows is what a restart reads.
    void aChangeNotSavedSaysSo_data() {
        QTest::addColumn<int>("freeKiB");
        QTest::addColumn<bool>("saved");
        QTest::newRow("0 KiB free") << 0 << false;
        QTest::newRow("4 KiB free") << 4 << true;
        QTest::newRow("8 KiB free") << 8 << true;
    }
    void aChangeNotSavedSaysSo() {
        QFETCH(int, freeKiB);
        QFETCH(bool, saved);
        SmallDisk disk;
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QString file = disk.filePath(QStringLiteral("tovix.conf"));
        SettingsStore::useFile(file);
        const auto back = qScopeGuard([this] { useSettingsFile(m_dir); });
        SettingsStore::shared().setValue(SettingsKeys::aiMaxSteps, 12);
        QVERIFY(disk.leaveFree(freeKiB));

        SettingsView view(m_env->connection.get(), [] {});
        view.show();
        auto* general = qobject_cast<GeneralSettingsView*>(view.currentPane());
        QVERIFY(general);
        QCOMPARE(view.saveNotice()->text(), QString());
        ToggleSwitch* retention = general->zeroDataRetentionRow()->toggle();
        QVERIFY(retention->isChecked());
        QTest::mouseClick(retention, Qt::LeftButton);
        QVERIFY(!retention->isChecked());
        QCOMPARE(view.saveNotice()->text(),
                 saved ? QString()
                       : QStringLiteral("Not saved: No space left on device. Your changes apply "
                                        "until tovix quits."));
        QCOMPARE(view.saveNotice()->isVisible(), !saved);
        QCOMPARE(SettingsStore(file).value(SettingsKeys::aiZeroDataRetention), !saved);
        QCOMPARE(SettingsStore(file).value(SettingsKeys::aiMaxSteps), qint64(12));
        // Another pane shows the same: the settings file still lacks the change.
        view.selectTab(QStringLiteral("appearance"));
        QCOMPARE(view.saveNotice()->isVisible(), !saved);

        // Once a change can be saved again, the notice goes and a restart reads what is shown.
        disk.makeRoom();
        view.selectTab(QStringLiteral("general"));
        general = qobject_cast<GeneralSettingsView*>(view.currentPane());
        QVERIFY(general);
        retention = general->zeroDataRetentionRow()->toggle();
        QVERIFY(!retention->isChecked());
        QTest::mouseClick(retention, Qt::LeftButton);
        QCOMPARE(view.saveNotice()->text(), QString());
        QVERIFY(!view.saveNotice()->isVisible());
        QCOMPARE(SettingsStore(file).value(SettingsKeys::aiZeroDataRetention),
                 retention->isChecked());
    }

    void unknownIdShowsNothing() {
        SettingsView view(m_env->connection.get(), [] {});
        view.selectTab(QStringLiteral("General")); // ids are case-sensitive
        QVERIFY(!view.currentPane());
        QVERIFY(highlighted(view).isEmpty());
        QVERIFY(!SettingsPane::find(QStringLiteral("nope")));
    }

    void reselectingMakesAFreshPane() {
        SettingsView view(m_env->connection.get(), [] {});
        view.show();
        view.selectTab(QStringLiteral("account"));
        auto* account = qobject_cast<AccountSettingsView*>(view.currentPane());
        QTest::keyClicks(account->magicLinkForm()->field()->lineEdit(), "ada@example.com");
        view.selectTab(QStringLiteral("about"));
        view.selectTab(QStringLiteral("account"));
        account = qobject_cast<AccountSettingsView*>(view.currentPane());
        QCOMPARE(account->magicLinkForm()->email(), QString());
    }

    void sidebarHidesAndComesBack() {
        SettingsView view(m_env->connection.get(), [] {});
        view.show();
        QTest::mouseClick(view.sidebarToggle(), Qt::LeftButton);
        QVERIFY(!view.isSidebarVisible());
        QCOMPARE(view.sidebarToggle()->symbol(), QStringLiteral("sidebar.right"));
        QCOMPARE(view.sidebarToggle()->toolTip(), QStringLiteral("Show Sidebar"));
        QVERIFY(view.isSidebarAnimating());
        QTRY_VERIFY(!view.isSidebarAnimating());
        QTRY_COMPARE(view.currentPane()->size(), QSize(682, 522));
        QVERIFY(!view.sidebar()->isVisibleTo(&view));

        // The account button still works and the sidebar shows its row when it comes back.
        QTest::mouseClick(view.accountButton(), Qt::LeftButton);
        QCOMPARE(view.selectedTab(), QStringLiteral("account"));
        view.toggleSidebar();
        QTRY_VERIFY(!view.isSidebarAnimating());
        QTRY_COMPARE(view.currentPane()->size(), QSize(543, 522));
        QCOMPARE(highlighted(view), QStringList{"account"});
        QCOMPARE(view.sidebarToggle()->toolTip(), QStringLiteral("Hide Sidebar"));
    }

    void stateSurvivesClosingTheWindow() {
        int dismissed = 0;
        SettingsView view(m_env->connection.get(), [&] {
            ++dismissed;
            view.hide();
        });
        view.show();
        view.selectTab(QStringLiteral("shortcuts"));
        view.toggleSidebar();
        QTest::mouseClick(view.closeButton(), Qt::LeftButton);
        QCOMPARE(dismissed, 1);
        QVERIFY(!view.isVisible());
        view.show();
        QCOMPARE(view.selectedTab(), QStringLiteral("shortcuts"));
        QVERIFY(qobject_cast<ShortcutsSettingsView*>(view.currentPane()));
        QVERIFY(!view.isSidebarVisible());
    }

    void closeButtonShowsItsCrossUnderThePointer() {
        SettingsView view(m_env->connection.get(), [] {});
        view.show();
        QVERIFY(!view.closeButton()->isHovered());
        hover(view.closeButton(), true);
        QVERIFY(view.closeButton()->isHovered());
        hover(view.closeButton(), false);
        QVERIFY(!view.closeButton()->isHovered());
    }

    void accountButtonFollowsTheSession() {
        SettingsView view(m_env->connection.get(), [] {});
        view.show();
        PlainButton* account = view.accountButton();
        QCOMPARE(account->text(), QStringLiteral("SignUp / Login"));
        // Signed out the fill is clear, so the text must not be in the background colour.
        QCOMPARE(account->look().fill, QColor(Qt::transparent));
        QVERIFY(account->look().content != Theme::background());
        QCOMPARE(account->look().outline, Theme::foreground(0.6));
        hover(account, true);
        QCOMPARE(account->look().outline, Theme::accent());
        hover(account, false);

        QVERIFY(m_env->signIn(QStringLiteral("grace@example.com")));
        QCOMPARE(account->text(), QStringLiteral("G"));
        QCOMPARE(account->look().fill, Theme::accent());
        // On the accent the letter is in what reads there, a little fainter under the pointer.
        QCOMPARE(account->look().content, Theme::onAccent());
        hover(account, true);
        QCOMPARE(account->look().content, Theme::onAccent(0.8));

        m_env->auth->signOut();
        QTRY_COMPARE(account->text(), QStringLiteral("SignUp / Login"));
    }

    void accountButtonSpacingFollowsTheRadius_data() {
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("around");
        QTest::newRow("square") << 0.0 << 0;
        QTest::newRow("default") << 12.0 << 5;
        QTest::newRow("round") << 30.0 << 12;
    }
    // The selected row's title, in the colour that reads on the accent highlight, is drawn in
    // full strokes under every preset: its strongest pixels stand from the highlight as far as
    // the two colours do, not thinned toward it by a light face.
    void selectedTitleIsDrawnInFullStrokes_data() {
        QTest::addColumn<ThemePreset>("preset");
        for (const ThemePreset preset : allThemePresets)
            QTest::newRow(qPrintable(toString(preset))) << preset;
    }
    void selectedTitleIsDrawnInFullStrokes() {
        QFETCH(ThemePreset, preset);
        const auto restore =
            qScopeGuard([] { ThemeManager::shared().setPreset(ThemePreset::system); });
        ThemeManager::shared().setPreset(preset);
        SettingsView view(m_env->connection.get(), [] {});
        view.show();
        QVERIFY(waitExposed(&view));
        SidebarItem* selected = item(view, QStringLiteral("general"));
        QVERIFY(selected->isSelected());
        const PlainButton::Look look = selected->look();
        const QColor pill = look.fill;
        const qreal colours = Gallery::contrast(look.content, pill);
        // The title's box: inside the highlight's padding.
        const QImage shot = selected->grab().toImage();
        const QRect title = QRect(QPoint(0, 0), selected->size()).adjusted(6, 6, -6, -6);
        qreal drawn = 1;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x)
                drawn = qMax(drawn, Gallery::contrast(shot.pixelColor(x, y), pill));
        }
        QVERIFY2(drawn >= 0.95 * colours,
                 qPrintable(QStringLiteral("%1 on %2: %3:1 as drawn, %4:1 as coloured")
                                .arg(look.content.name(), pill.name())
                                .arg(drawn, 0, 'f', 2)
                                .arg(colours, 0, 'f', 2)));
    }

    void accountButtonSpacingFollowsTheRadius() {
        QFETCH(double, radius);
        QFETCH(int, around);
        SettingsView view(m_env->connection.get(), [] {});
        ThemeManager::shared().setBorderRadius(radius);
        const QMargins margins = view.accountButton()->parentWidget()->layout()->contentsMargins();
        QCOMPARE(margins.left(), around);
        QCOMPARE(margins.right(), 12 + around);
        QCOMPARE(view.accountButton()->look().radius, radius / 1.5);
        QCOMPARE(view.sidebarToggle()->look().radius, 4.0);
        ThemeManager::shared().reloadFromDefaults();
    }

    // A theme change measures every widget again: nothing in an open pane may move, so the first
    // layout must already be the one the theme change gives.
    void aThemeChangeMovesNothingInAPane_data() {
        QTest::addColumn<QString>("id");
        // The panes whose content does not arrive from the local server while they are measured.
        for (const char* id :
             {"general", "account", "browser", "appearance", "shortcuts", "privacy", "about"})
            QTest::newRow(id) << QString::fromLatin1(id);
    }
    void aThemeChangeMovesNothingInAPane() {
        QFETCH(QString, id);
        SettingsView view(m_env->connection.get(), [] {});
        view.selectTab(id);
        view.show();
        QVERIFY(waitExposed(&view));
        QWidget* pane = view.currentPane();
        const QMap<QString, QRect> before = settledGeometries(pane);
        QVERIFY(!before.isEmpty());
        ThemeManager::shared().setPreset(ThemePreset::midnight);
        const QMap<QString, QRect> after = settledGeometries(pane);
        ThemeManager::shared().setPreset(ThemePreset::system);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QRect now = after.value(it.key());
            QVERIFY2(now == it.value(),
                     qPrintable(QStringLiteral("%1 moved from (%2, %3) %4 x %5 to (%6, %7) %8 x %9")
                                    .arg(it.key())
                                    .arg(it.value().x())
                                    .arg(it.value().y())
                                    .arg(it.value().width())
                                    .arg(it.value().height())
                                    .arg(now.x())
                                    .arg(now.y())
                                    .arg(now.width())
                                    .arg(now.height())));
        }
        QCOMPARE(after.keys(), before.keys());
    }

    // Under a preset of its own the window's background shows between the rows of a scrolling
    // pane, exactly as where the pane has no content at all.
    void scrollContentShowsTheWindowBackground_data() {
        QTest::addColumn<QString>("id");
        for (const char* id : {"general", "browser", "mcp", "appearance", "shortcuts"})
            QTest::newRow(id) << QString::fromLatin1(id);
    }
    void scrollContentShowsTheWindowBackground() {
        QFETCH(QString, id);
        ThemeManager::shared().setPreset(ThemePreset::midnight);
        SettingsView view(m_env->connection.get(), [] {});
        view.selectTab(id);
        view.show();
        QVERIFY(waitExposed(&view));
        settledGeometries(view.currentPane());
        QScrollArea* scroll = nullptr;
        for (QScrollArea* shown : view.currentPane()->findChildren<QScrollArea*>()) {
            if (shown->isVisible() && shown->widget())
                scroll = shown;
        }
        QVERIFY(scroll);
        const QImage shown = view.grab().toImage();
        scroll->widget()->hide();
        const QImage bare = view.grab().toImage();
        scroll->widget()->show();
        ThemeManager::shared().setPreset(ThemePreset::system);

        int compared = 0;
        for (const QRect& rect : bareContent(scroll, &view)) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x, ++compared) {
                    if (shown.pixel(x, y) != bare.pixel(x, y))
                        QFAIL(qPrintable(QStringLiteral("(%1, %2) is %3 over %4")
                                             .arg(x)
                                             .arg(y)
                                             .arg(QColor(shown.pixel(x, y)).name(),
                                                  QColor(bare.pixel(x, y)).name())));
                }
            }
        }
        QVERIFY(compared > 1000);
    }
};

QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
