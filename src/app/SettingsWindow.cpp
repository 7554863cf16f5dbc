#include "app/SettingsWindow.h"

#include "models/KeyableWindow.h"
#include "theme/WindowBackground.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {
SettingsWindow::ContentFactory& contentFactory() {
    static SettingsWindow::ContentFactory factory;
    return factory;
}

QPointer<KeyableWindow>& settingsWindow() {
    static QPointer<KeyableWindow> window;
    return window;
}
} // namespace

void SettingsWindow::setContentFactory(ContentFactory factory) {
    contentFactory() = std::move(factory);
}

KeyableWindow* SettingsWindow::window() {
    return settingsWindow();
}

void openSettingsWindow(WebSocketManager& wsManager) {
    QPointer<KeyableWindow>& window = settingsWindow();
    if (window) {
        window->makeKeyAndOrderFront();
        return;
    }
    if (!contentFactory())
        return;
    window = new KeyableWindow();
    // Rounded corners only where a compositor blends them; elsewhere they would show black.
    WindowBackground::prepare(window);
    window->setFixedSize(730, 600);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    KeyableWindow* built = window;
    layout->addWidget(contentFactory()(wsManager, [built] { built->close(); }));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->makeKeyAndOrderFront();
}
