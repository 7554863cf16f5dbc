#pragma once

#include "app/AppDelegate.h"
#include "app/MenuBarContentView.h"
#include "app/UpdaterViewModel.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

// The application object: the delegate, the one update view model and the tray icon with its
// menu, which opens on either mouse button.
class TovixApp : public QObject {
    Q_OBJECT
public:
    explicit TovixApp(AppDelegate::Options options = {}, QObject* parent = nullptr);
    ~TovixApp() override;

    AppDelegate& appDelegate() { return m_appDelegate; }
    MenuBarContentView& menuBarContent() { return *m_menuBarContent; }
    QSystemTrayIcon& trayIcon() { return m_trayIcon; }

    // The tray artwork, "TovixIcon-sm-dark", in every size the tray may ask for.
    static QIcon menuBarIcon();

private:
    static std::unique_ptr<UpdaterViewModel> makeUpdaterViewModel();

    AppDelegate m_appDelegate;
    QSystemTrayIcon m_trayIcon;
    std::unique_ptr<UpdaterViewModel> m_updaterViewModel;
    std::unique_ptr<MenuBarContentView> m_menuBarContent;
};
