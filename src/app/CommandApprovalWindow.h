#pragma once

#include <QWidget>

#include <functional>

// The window that holds one command-approval dialog: titled "Command Approval", 450 × 350 points
// (taller when its content needs it), closable but neither resizable nor minimisable, above other
// windows, centred on the screen.
// Closing it with its close button reports onClosedByUser (the request must still be answered);
// closing it with closeAnswered() after an answer does not.
class CommandApprovalWindow : public QWidget {
    Q_OBJECT
public:
    explicit CommandApprovalWindow(QWidget* content, QWidget* parent = nullptr);

    void showCentred();
    // Closes the window for good without reporting anything.
    void closeAnswered();

    std::function<void()> onClosedByUser;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_answered = false;
};
