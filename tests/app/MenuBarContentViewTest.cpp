#include "app/MenuBarContentView.h"

#include "app/AppDelegate.h"
#include "app/UpdaterViewModel.h"
#include "models/SettingsStore.h"

#include "AppTestEnvironment.h"
#include "support/Gallery.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// The entries as the user reads them; a separator is "-".
QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}
} // namespace

class MenuBarContentViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<UpdaterViewModel> m_updater;

    void makeDelegate() {
        AppDelegate::Options options;
        options.coordinator = m_env->coordinator(m_dir.filePath("no-server"));
        options.auth = m_env->auth.get();
        options.logEvent = [](const QString&, const QVariantMap&) {};
        m_delegate = std::make_unique<AppDelegate>(options);
    }

private slots:
    void initTestCase() {
        SettingsStore::useFile(m_dir.filePath("settings.ini"));
        // No update feed: a check can never run.
        m_updater = std::make_unique<UpdaterViewModel>(UpdaterConfig{});
    }
    void init() { m_env = std::make_unique<AppTestEnvironment>(true); }
    void cleanup() {
        m_delegate.reset();
        m_env.reset();
    }

    void showsOnlyInitializingBeforeTheCoordinator() {
        makeDelegate();
        MenuBarContentView view(*m_delegate, m_updater.get());
        QTRY_COMPARE(entries(view.menu()), QStringList{"Initializing..."});
        QVERIFY(!view.menu()->actions().first()->isEnabled());
    }

    void listsTheEntriesOnceTheCoordinatorExists_data() {
        QTest::addColumn<bool>("permission");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("capture cannot run")
            << false << QStringList{"Grant Accessibility Permission", "-",         "Settings", "-",
                                    "Check for Updates...",           "Quit Tovix"};
        QTest::newRow("capture runs")
            << true << QStringList{"-", "Settings", "-", "Check for Updates...", "Quit Tovix"};
    }
    void listsTheEntriesOnceTheCoordinatorExists() {
        QFETCH(bool, permission);
        QFETCH(QStringList, expected);
        m_env->hasPermission = permission;
        makeDelegate();
        MenuBarContentView view(*m_delegate, m_updater.get());
        m_delegate->applicationDidFinishLaunching();
        QTRY_COMPARE(entries(view.menu()), expected);
        QVERIFY(!entry(view.menu(), "Check for Updates...")->isEnabled());
        // Ctrl+Q, whatever the platform theme binds to the standard quit key (some bind none).
        QCOMPARE(entry(view.menu(), "Quit Tovix")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QCOMPARE(entry(view.menu(), "Settings")->shortcut(), QKeySequence());

        for (const Gallery::Appearance appearance : Gallery::appearances()) {
            Gallery::apply(appearance);
            view.menu()->popup(QPoint(20, 20));
            QTRY_VERIFY(view.menu()->isVisible());
            if (permission)
                GALLERY_SAVE(view.menu(), "tray/menu", appearance);
            else
                GALLERY_SAVE(view.menu(), "tray/menu-no-capture", appearance);
            view.menu()->hide();
        }
    }

    void theGrantEntryTellsWhyAndGoesOnceCaptureCanRun() {
        m_env->hasPermission = false;
        makeDelegate();
        MenuBarContentView view(*m_delegate, m_updater.get());
        QString told;
        view.showPermissionReason = [&](const QString& reason) { told = reason; };
        m_delegate->applicationDidFinishLaunching();
        QTRY_VERIFY(entry(view.menu(), "Grant Accessibility Permission"));
        PermissionsManager& permissions = m_delegate->coordinator()->permissionsManager();
        permissions.pollIntervalMs = 10;
        entry(view.menu(), "Grant Accessibility Permission")->trigger();
        QCOMPARE(told, QStringLiteral("this is a Wayland session"));
        QVERIFY(permissions.isPolling());
        m_env->hasPermission = true;
        QTRY_VERIFY(permissions.hasAccessibilityPermission());
        QTRY_COMPARE(entries(view.menu()).first(), QStringLiteral("-"));
    }

    // The key the entry shows works while the menu is open (the key event goes through Qt's
    // shortcut map, as a real one does).
    void theQuitKeyInTheOpenMenuQuits() {
        makeDelegate();
        MenuBarContentView view(*m_delegate, m_updater.get());
        m_delegate->applicationDidFinishLaunching();
        QTRY_VERIFY(entry(view.menu(), "Quit Tovix"));
        view.menu()->popup(QPoint(20, 20));
        QTRY_VERIFY(view.menu()->isVisible());
        QTRY_COMPARE(QApplication::activePopupWidget(), view.menu());
        QSignalSpy quit(entry(view.menu(), "Quit Tovix"), &QAction::triggered);
        QTest::keyClick(view.menu(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.count(), 1);
        view.menu()->hide();
    }

    void settingsOpensWithTheCoordinatorsConnection() {
        makeDelegate();
        MenuBarContentView view(*m_delegate, m_updater.get());
        WebSocketManager* opened = nullptr;
        m_delegate->openSettingsWindow = [&](WebSocketManager& ws) { opened = &ws; };
        m_delegate->applicationDidFinishLaunching();
        QTRY_VERIFY(entry(view.menu(), "Settings"));
        entry(view.menu(), "Settings")->trigger();
        QCOMPARE(opened, &m_delegate->coordinator()->wsManager());
    }
};

QTEST_MAIN(MenuBarContentViewTest)
#include "MenuBarContentViewTest.moc"
