#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QWidget>

#include <functional>

class LongTextView;
class QAbstractButton;
class QHBoxLayout;
class QLabel;

// Asks the user whether the agent may run a command: the command and the server's explanation,
// marked by its risk, with Deny and Approve and a countdown that denies by itself when it runs
// out. Answers at most once. The countdown starts when the view is shown and goes on while its
// window is minimised; a view that goes away unanswered (its window closed) stops counting and
// answers nothing. Drawn in the desktop's own colours and fonts.
class CommandApprovalView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int timeRemaining READ timeRemaining NOTIFY timeRemainingChanged)
public:
    enum class Risk { dangerous, normal, other };

    static constexpr int viewWidth = 450;
    static constexpr int commandMaximumHeight = 150;

    CommandApprovalView(const QString& requestId, const QString& command,
                        const QString& description, const QString& riskLevel,
                        int timeRemaining = 60, QWidget* parent = nullptr);

    QString requestId() const { return m_requestId; }
    QString command() const { return m_command; }
    QString description() const { return m_description; }
    QString riskLevel() const { return m_riskLevel; }
    // "dangerous" and "normal" exactly (case matters); anything else is other.
    static Risk risk(const QString& riskLevel);

    // Each runs at most once per view, only the first of them, after the countdown stopped.
    std::function<void()> onApprove;
    std::function<void()> onDeny;
    // Runs after either answer; the owner may close the window here or in the answer itself.
    std::function<void()> dismiss;

    // Seconds left; the header shows it.
    int timeRemaining() const { return m_timeRemaining; }
    // The countdown's step; a second, shorter in tests.
    int tickIntervalMs = 1000;
    // The clock the countdown runs on: the steady clock unless a test moves one by hand. Set it
    // before the countdown starts: it stops a running one.
    void setClock(Clock* clock) { m_timer.setClock(clock); }
    bool isCounting() const { return m_timer.isActive(); }
    bool hasAnswered() const { return m_answered; }

    void approve();
    void deny();
    // Starts the countdown from timeRemaining, replacing one that runs; nothing once answered.
    void startCountdown();
    void stopCountdown();
    // One step: denies when no time is left, else counts one second down.
    void tick();

    QAbstractButton* approveButton() const { return m_approveButton; }
    QAbstractButton* denyButton() const { return m_denyButton; }
    // The red warning under the command; null unless the risk is dangerous.
    QWidget* warningRow() const { return m_warningRow; }
    QLabel* countdownLabel() const { return m_countdownLabel; }
    // The command, in a view that scrolls beyond commandMaximumHeight.
    LongTextView* commandView() const { return m_commandView; }
    // The description, which scrolls when the dialog would not fit on the screen.
    LongTextView* descriptionView() const { return m_descriptionView; }
    // The header's symbol name and colour.
    QString riskSymbol() const;
    QColor riskColor() const;
    // The Approve button's fill.
    QColor approveTint() const;

signals:
    void timeRemainingChanged(int timeRemaining);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QHBoxLayout* buildHeader();
    QWidget* buildWarningRow();
    QHBoxLayout* buildButtons();
    void answer(const std::function<void()>& callback);
    void applyScrollBars();
    void setTimeRemaining(int seconds);

    QString m_requestId;
    QString m_command;
    QString m_description;
    QString m_riskLevel;
    int m_timeRemaining;
    bool m_answered = false;
    ClockTimer m_timer;
    QAbstractButton* m_approveButton = nullptr;
    QAbstractButton* m_denyButton = nullptr;
    QWidget* m_warningRow = nullptr;
    QLabel* m_countdownLabel = nullptr;
    LongTextView* m_commandView = nullptr;
    LongTextView* m_descriptionView = nullptr;
};
