#include "app/TovixApp.h"

#include "platform/x11/X11QtDisplay.h"

#include <QCursor>
#include <QImageReader>
#include <QPixmap>

TovixApp::TovixApp(AppDelegate::Options options, QObject* parent)
    : QObject(parent), m_appDelegate(std::move(options)) {
    // The icon comes first: nothing else has to be ready for it to appear in the tray.
    m_trayIcon.setIcon(menuBarIcon());
    m_trayIcon.setToolTip(QStringLiteral("Tovix"));
    m_trayIcon.show();
    // The dock request leaves now, not only once the event loop first runs.
    X11QtDisplay::flush();
    m_updaterViewModel = makeUpdaterViewModel();
    m_menuBarContent =
        std::make_unique<MenuBarContentView>(m_appDelegate, m_updaterViewModel.get());
    m_trayIcon.setContextMenu(m_menuBarContent->menu());
    // A left click opens the same menu as a right click, as the menu-bar icon does.
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    m_menuBarContent->menu()->popup(QCursor::pos());
            });
}

TovixApp::~TovixApp() {
    m_trayIcon.setContextMenu(nullptr);
}

// The resource lives in the static core library; registered explicitly so the linker keeps it.
static void registerTrayIconResource() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(TrayIcon);
        return true;
    }();
    Q_UNUSED(registered);
}

QIcon TovixApp::menuBarIcon() {
    registerTrayIconResource();
    QIcon icon;
    // Read as PNG by name: a file added without its format makes Qt load every image plugin (and
    // the libraries behind them) to sniff it, which stays resident for the life of the tray.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QImageReader reader(QStringLiteral(":/tovix/TovixIcon-sm-dark-%1.png").arg(size), "PNG");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

std::unique_ptr<UpdaterViewModel> TovixApp::makeUpdaterViewModel() {
    return std::make_unique<UpdaterViewModel>();
}
