#pragma once

#include "models/KeyableWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>

class Clock;
class OnboardingView;

// Builds and holds the onboarding window, the first thing a user without a session sees. The
// owner shows the window and sets isVisible; completion is reported through onComplete, at most
// once per window and only while a session exists. Main thread only.
class OnboardingWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible WRITE setVisible NOTIFY isVisibleChanged)
public:
    explicit OnboardingWindowController(QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    // The onboarding window while it exists; owned by the controller.
    KeyableWindow* window() const { return m_window; }
    // Replaces the window (the earlier one is closed and released); nullptr clears it.
    void setWindow(KeyableWindow* window);
    OnboardingView* view() const;

    bool isVisible() const { return m_isVisible; }
    void setVisible(bool visible);

    // Called once sign-in has completed.
    std::function<void()> onComplete;

    // Builds a new window, centred, and stores it in window(). Does not show it.
    void showOnboarding();
    // The close button's action: closes and clears the window and sets isVisible to false,
    // without calling onComplete.
    void closeOnboarding();

    // How long after sign-in completion is reported (3 s; shorter in tests).
    void setCompletionDelay(int milliseconds) { m_completionDelayMs = milliseconds; }
    // The clock that delay runs on (the steady clock when null), for windows built after.
    void setClock(Clock* clock) { m_clock = clock; }

signals:
    void isVisibleChanged(bool isVisible);

private:
    void forwardOnComplete();

    QPointer<KeyableWindow> m_window;
    bool m_isVisible = false;
    bool m_completed = false;
    int m_completionDelayMs;
    Clock* m_clock = nullptr;
};
