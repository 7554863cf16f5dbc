#pragma once

#include <QWidget>

#include <functional>

class Clock;
class MagicLinkForm;
class PlainButton;
class QVBoxLayout;
class SocialLoginButton;
class ThemedLabel;

// The content of the onboarding window: logo, name and tagline, the e-mail sign-in form, an "OR"
// divider, "Continue with Google", the last sign-in error and a close button. It signs nobody in
// by itself: the account service does, and once a session appears the view asks for completion
// after a short delay.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultCompletionDelayMs = 3000;
    static inline const QString keyringNote =
        QStringLiteral("Your keyring has not answered yet. If you were signed in, unlock it and "
                       "Tovix signs you in again.");

    // `onComplete` runs completionDelayMs after sign-in on `clock` (the steady clock when null; on
    // the application object, so it still runs when the window has gone meanwhile); `onClose` is
    // the close button's action.
    OnboardingView(std::function<void()> onComplete, std::function<void()> onClose,
                   int completionDelayMs = defaultCompletionDelayMs, Clock* clock = nullptr,
                   QWidget* parent = nullptr);

    MagicLinkForm* magicLinkForm() const { return m_form; }
    SocialLoginButton* googleButton() const { return m_google; }
    ThemedLabel* errorLabel() const { return m_error; }
    ThemedLabel* keyringNoteLabel() const { return m_keyringNote; }
    PlainButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* buildHeader();
    QVBoxLayout* buildSignInOptions();
    void buildCloseButton();

    void sessionChanged();
    void completeAfterSignIn();
    void refreshError();
    void refreshKeyringNote();

    std::function<void()> m_onComplete;
    std::function<void()> m_onClose;
    int m_completionDelayMs;
    Clock* m_clock = nullptr;
    bool m_hadSession = false;

    MagicLinkForm* m_form = nullptr;
    SocialLoginButton* m_google = nullptr;
    ThemedLabel* m_error = nullptr;
    ThemedLabel* m_keyringNote = nullptr;
    PlainButton* m_close = nullptr;
};
