#pragma once

#include <QPointer>
#include <QWidget>

class CommandApprovalView;

// The small window around one approval request: a title bar with a close button, "Command
// Approval", above other windows, at least 450 × 350 and tall enough for its content. Closing it
// stops the view's countdown without an answer. Which request it shows, when it opens and when it
// goes are the owner's decisions; one window serves one request.
class CommandApprovalWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 450;
    static constexpr int minimumHeight = 350;

    // Takes the view as its content.
    explicit CommandApprovalWindow(CommandApprovalView* view, QWidget* parent = nullptr);

    CommandApprovalView* view() const { return m_view; }

    // Centres the window on the main screen, shows it in front and gives it the focus.
    void present();

private:
    QPointer<CommandApprovalView> m_view;
};
