#include "models/KeyablePanel.h"

KeyablePanel::KeyablePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_QuitOnClose, false);
}

void KeyablePanel::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
}
