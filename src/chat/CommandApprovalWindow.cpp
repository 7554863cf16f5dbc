#include "chat/CommandApprovalWindow.h"

#include "chat/CommandApprovalView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

CommandApprovalWindow::CommandApprovalWindow(CommandApprovalView* view, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      m_view(view) {
    setWindowTitle(QStringLiteral("Command Approval"));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(view, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Not resizable; a long command or description makes it taller rather than cut it off.
    const int contentHeight = view->heightForWidth(view->width());
    setFixedSize(qMax(minimumWidth, view->width()), qMax(minimumHeight, contentHeight));
}

void CommandApprovalWindow::present() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}
