#include "models/KeyableWindow.h"

KeyableWindow::KeyableWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    // A tool window without a parent must not count as the application's last window: the
    // application lives in the tray.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void KeyableWindow::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
}
