#include "app/CommandApprovalWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

CommandApprovalWindow::CommandApprovalWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("Command Approval"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The application lives in the tray: closing this window must not end it.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(450, 350);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

void CommandApprovalWindow::showCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void CommandApprovalWindow::closeAnswered() {
    m_answered = true;
    close();
}

void CommandApprovalWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!m_answered && event->isAccepted() && onClosedByUser) {
        m_answered = true;
        onClosedByUser();
    }
}
