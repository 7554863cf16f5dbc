#include "app/MenuBarContentView.h"

#include "app/AppDelegate.h"
#include "app/UpdaterViewModel.h"
#include "theme/ThemeManager.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QShortcut>
#include <QTimer>

MenuBarContentView::MenuBarContentView(AppDelegate& delegate, UpdaterViewModel* updater,
                                       QObject* parent)
    : QObject(parent), m_delegate(delegate), m_updater(updater), m_menu(std::make_unique<QMenu>()) {
    showPermissionReason = [this](const QString& reason) {
        if (!m_reasonBox) {
            m_reasonBox = new QMessageBox(QMessageBox::Information,
                                          QStringLiteral("Grant Accessibility Permission"),
                                          QString(), QMessageBox::Ok);
            m_reasonBox->setAttribute(Qt::WA_DeleteOnClose);
            m_reasonBox->setAttribute(Qt::WA_QuitOnClose, false);
        }
        m_reasonBox->setText(QStringLiteral("Tovix cannot watch selections or hot keys here: ") +
                             reason + QLatin1Char('.'));
        m_reasonBox->show();
        m_reasonBox->raise();
        m_reasonBox->activateWindow();
    };
    connect(&m_delegate, &AppDelegate::coordinatorChanged, this, [this] {
        followCoordinator();
        scheduleRebuild();
    });
    if (m_updater)
        connect(m_updater, &UpdaterViewModel::canCheckForUpdatesChanged, this,
                [this] { scheduleRebuild(); });
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { rebuild(); });
    // An action's key in a menu that belongs to no window is never active in Qt; a key of the
    // open menu itself is, since the popup is then the active window.
    auto* quitKey = new QShortcut(quitSequence(), m_menu.get());
    connect(quitKey, &QShortcut::activated, this, [this] {
        if (m_quitAction)
            m_quitAction->trigger();
    });
    followCoordinator();
    // Built once the event loop runs, so that start-up does not wait for the font look-up.
    scheduleRebuild();
}

MenuBarContentView::~MenuBarContentView() {
    if (m_reasonBox)
        m_reasonBox->deleteLater();
}

void MenuBarContentView::followCoordinator() {
    if (AppCoordinator* coordinator = m_delegate.coordinator())
        connect(&coordinator->permissionsManager(),
                &PermissionsManager::hasAccessibilityPermissionChanged, this,
                &MenuBarContentView::scheduleRebuild, Qt::UniqueConnection);
}

void MenuBarContentView::scheduleRebuild() {
    if (std::exchange(m_rebuildScheduled, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_rebuildScheduled = false;
        rebuild();
    });
}

void MenuBarContentView::rebuild() {
    if (!m_fontSet) {
        m_menu->setFont(ThemeManager::font(13));
        m_fontSet = true;
    }
    m_menu->clear();
    AppCoordinator* coordinator = m_delegate.coordinator();
    if (!coordinator) {
        m_menu->addAction(QStringLiteral("Initializing..."))->setEnabled(false);
        return;
    }
    if (!coordinator->permissionsManager().hasAccessibilityPermission())
        connect(m_menu->addAction(QStringLiteral("Grant Accessibility Permission")),
                &QAction::triggered, this, [this] { requestAccessibility(); });
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Settings")), &QAction::triggered, this, [this] {
        if (AppCoordinator* current = m_delegate.coordinator();
            current && m_delegate.openSettingsWindow)
            m_delegate.openSettingsWindow(current->wsManager());
    });
    m_menu->addSeparator();
    QAction* check = m_menu->addAction(QStringLiteral("Check for Updates..."));
    check->setEnabled(m_updater && m_updater->canCheckForUpdates());
    connect(check, &QAction::triggered, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    QAction* quitAction = m_menu->addAction(QStringLiteral("Quit Tovix"));
    quitAction->setShortcut(quitSequence());
    quitAction->setShortcutVisibleInContextMenu(true);
    connect(quitAction, &QAction::triggered, this, [this] { quit(); });
    m_quitAction = quitAction;
}

QKeySequence MenuBarContentView::quitSequence() {
    // Spelled out: some platform themes bind nothing to the standard quit key.
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}

void MenuBarContentView::requestAccessibility() {
    AppCoordinator* coordinator = m_delegate.coordinator();
    if (!coordinator)
        return;
    PermissionsManager& permissions = coordinator->permissionsManager();
    permissions.checkAccessibility();
    if (!permissions.hasAccessibilityPermission() && showPermissionReason)
        showPermissionReason(permissions.reason());
    permissions.startPolling();
}

void MenuBarContentView::quit() {
    QCoreApplication::quit();
}
