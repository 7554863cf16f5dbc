#include "chat/CommandApprovalWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

CommandApprovalWindow::CommandApprovalWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint),
      m_content(content) {
    setWindowTitle(QStringLiteral("Command Approval"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The application lives in the tray: closing this window must not end it.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    // A long command or description makes the window taller rather than squeeze its content, up
    // to the screen's height; beyond that the content makes do with less.
    int contentHeight = 0;
    if (content)
        contentHeight = content->hasHeightForWidth() ? content->heightForWidth(contentWidth)
                                                     : content->sizeHint().height();
    setFixedSize(contentWidth, heightOnScreen(qMax(leastHeight, contentHeight)));
}

int CommandApprovalWindow::heightOnScreen(int wanted) const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    // The title bar and border are known once the window manager has framed the window.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const int decoration = qMax(decorationAllowance, frame.top() + frame.bottom());
    const int room = screen->availableGeometry().height() - decoration;
    // The content's least height stays, should a screen be shorter still.
    const int least = m_content ? m_content->minimumSizeHint().height() : 0;
    return qMin(wanted, qMax(room, least));
}

void CommandApprovalWindow::showCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        // The title bar stays on the screen, where the window can be moved by it.
        frame.moveTop(qMax(frame.top(), screen->availableGeometry().top()));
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
