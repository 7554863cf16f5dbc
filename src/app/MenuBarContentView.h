#pragma once

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppDelegate;
class QMessageBox;
class UpdaterViewModel;

// The tray icon's menu. Before the coordinator exists it holds only "Initializing..."; then, in
// order: "Grant Accessibility Permission" (only while desktop capture cannot run), a separator,
// "Settings", a separator, "Check for Updates..." (enabled while a check can run) and
// "Quit Tovix" (Ctrl+Q). Rebuilt whenever what it shows changes and each time it opens.
class MenuBarContentView : public QObject {
    Q_OBJECT
public:
    MenuBarContentView(AppDelegate& delegate, UpdaterViewModel* updater, QObject* parent = nullptr);
    ~MenuBarContentView() override;

    QMenu* menu() { return m_menu.get(); }
    void rebuild();

    // "Grant Accessibility Permission": X11 has no permission to grant, so it tells the user why
    // capture cannot run, and polls until it can.
    void requestAccessibility();
    void quit();

    // Shows why capture cannot run; a message box by default.
    std::function<void(const QString& reason)> showPermissionReason;

private:
    static QKeySequence quitSequence();
    void followCoordinator();
    // Rebuilds on the next turn: a change can be announced from inside an entry's own action.
    void scheduleRebuild();

    AppDelegate& m_delegate;
    QPointer<UpdaterViewModel> m_updater;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QMessageBox> m_reasonBox;
    QPointer<QAction> m_quitAction;
    bool m_rebuildScheduled = false;
    bool m_fontSet = false;
};
