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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    // A long command or description makes the window taller rather than squeeze its content.
    const int contentHeight =
        content && content->hasHeightForWidth() ? content->heightForWidth(450) : 0;
    setFixedSize(450, qMax(350, contentHeight));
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
