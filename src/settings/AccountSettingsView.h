#pragma once

#include <QWidget>

class BusyIndicator;
class MagicLinkForm;
class PlainButton;
class QHBoxLayout;
class QVBoxLayout;
class SocialLoginButton;
class ThemedLabel;
class UsageBar;

// The Account pane. Signed in: the user's initial, e-mail address and role, Sign Out, and a card
// with the plan and the credit usage. Signed out: the e-mail sign-in form, "Continue with Google"
// and the last sign-in error. Every value comes from the account service, which it observes.
class AccountSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AccountSettingsView(QWidget* parent = nullptr);

    // The initial of the session user's address upper-cased; "U" without an address.
    static QString avatarInitial();
    // The plan's display name; "Free" without a profile.
    static QString planName();

    bool isSignedInFace() const;
    QWidget* signedOutFace() const { return m_signedOut; }

    ThemedLabel* avatarLabel() const { return m_avatar; }
    ThemedLabel* emailLabel() const { return m_email; }
    ThemedLabel* roleLabel() const { return m_role; }
    PlainButton* signOutButton() const { return m_signOut; }
    ThemedLabel* planLabel() const { return m_plan; }
    BusyIndicator* usageSpinner() const { return m_usageSpinner; }
    QWidget* usageBlock() const { return m_usageBlock; }
    ThemedLabel* creditsLabel() const { return m_credits; }
    UsageBar* usageBar() const { return m_usageBar; }
    ThemedLabel* resetLabel() const { return m_reset; }

    MagicLinkForm* magicLinkForm() const { return m_form; }
    SocialLoginButton* googleButton() const { return m_google; }
    ThemedLabel* errorLabel() const { return m_error; }

    // Sign Out's action: asks the account service to sign out.
    void signOut();

private:
    QWidget* buildSignedInFace();
    QHBoxLayout* buildUserCard();
    QVBoxLayout* buildAccountManagement();
    QVBoxLayout* buildPlanAndUsage();
    QWidget* buildUsageBlock();
    QWidget* buildSignedOutFace();
    QVBoxLayout* buildInvitation();
    QHBoxLayout* buildOrSeparator();
    void refreshFace();
    void refreshUser();
    void refreshPlan();
    void refreshError();

    QWidget* m_signedIn;
    QWidget* m_signedOut;

    ThemedLabel* m_avatar = nullptr;
    ThemedLabel* m_email = nullptr;
    ThemedLabel* m_role = nullptr;
    PlainButton* m_signOut = nullptr;
    ThemedLabel* m_plan = nullptr;
    BusyIndicator* m_usageSpinner = nullptr;
    QWidget* m_usageBlock = nullptr;
    ThemedLabel* m_credits = nullptr;
    UsageBar* m_usageBar = nullptr;
    ThemedLabel* m_reset = nullptr;

    MagicLinkForm* m_form = nullptr;
    SocialLoginButton* m_google = nullptr;
    ThemedLabel* m_error = nullptr;
};
