#pragma once

#include <QWidget>

#include <functional>

// The window that holds one command-approval dialog: titled "Command Approval", 450 × 350 points
// (taller when its content needs it, but never taller than the screen, title bar included),
// closable but neither resizable nor minimisable, above other windows, centred on the screen.
// Closing it with its close button reports onClosedByUser (the request must still be answered);
// closing it with closeAnswered() after an answer does not.
class CommandApprovalWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 450;
    static constexpr int leastHeight = 350;
    // Room kept for the window manager's title bar and border before their size is known.
    static constexpr int decorationAllowance = 48;

    explicit CommandApprovalWindow(QWidget* content, QWidget* parent = nullptr);

    void showCentred();
    // Closes the window for good without reporting anything.
    void closeAnswered();

    std::function<void()> onClosedByUser;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The height for content that asks for `wanted`, within the screen.
    int heightOnScreen(int wanted) const;

    QWidget* m_content;
    bool m_answered = false;
};
