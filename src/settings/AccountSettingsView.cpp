#include "settings/AccountSettingsView.h"

#include "account/AuthManager.h"
#include "settings/CreditsUsage.h"
#include "settings/MagicLinkForm.h"
#include "settings/SocialLoginButton.h"
#include "settings/UsageBar.h"
#include "theme/BusyIndicator.h"
#include "theme/LineDivider.h"
#include "theme/PlainButton.h"
#include "theme/RoundedCard.h"
#include "theme/ScrollArea.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

ThemedLabel* sectionTitle(const QString& text) {
    return ThemedLabel::foreground(text, Theme::font(13, QFont::DemiBold));
}

} // namespace

AccountSettingsView::AccountSettingsView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollArea(this);
    outer->addWidget(scroll);
    QVBoxLayout* column = scroll->contentLayout();
    column->setContentsMargins(0, 10, 12, 0);
    column->setSpacing(24);

    m_signedIn = buildSignedInFace();
    m_signedOut = buildSignedOutFace();
    column->addWidget(m_signedIn);
    column->addWidget(m_signedOut);
    column->addStretch(1);

    AuthManager& auth = AuthManager::shared();
    connect(&auth, &AuthManager::sessionChanged, this, [this] {
        refreshUser();
        refreshFace();
    });
    connect(&auth, &AuthManager::userProfileChanged, this, &AccountSettingsView::refreshPlan);
    connect(&auth, &AuthManager::usageChanged, this, &AccountSettingsView::refreshPlan);
    connect(&auth, &AuthManager::lastErrorChanged, this, &AccountSettingsView::refreshError);
    refreshUser();
    refreshPlan();
    refreshError();
    refreshFace();
}

QString AccountSettingsView::avatarInitial() {
    const auto& session = AuthManager::shared().session();
    if (!session || !session->user.email)
        return QStringLiteral("U");
    return session->user.email->left(1).toUpper();
}

QString AccountSettingsView::planName() {
    const auto& profile = AuthManager::shared().userProfile();
    return profile ? displayName(profile->planType) : QStringLiteral("Free");
}

bool AccountSettingsView::isSignedInFace() const {
    return !m_signedIn->isHidden();
}

QWidget* AccountSettingsView::buildSignedInFace() {
    auto* face = new QWidget;
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addLayout(buildUserCard());
    column->addWidget(new LineDivider(0.1));
    column->addLayout(buildAccountManagement());
    column->addLayout(buildPlanAndUsage());
    return face;
}

// The initial in a round badge, the address and the role.
QHBoxLayout* AccountSettingsView::buildUserCard() {
    auto* card = new QHBoxLayout;
    card->setSpacing(16);
    card->setContentsMargins(0, 0, 0, 10);
    auto* avatar = new RoundedCard([] {
        RoundedCard::Look look;
        look.fill = Theme::accent(0.1);
        look.radius = 30;
        return look;
    });
    avatar->setFixedSize(60, 60);
    auto* avatarLayout = new QVBoxLayout(avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    m_avatar = new ThemedLabel({}, Theme::title(24), [] { return Theme::accent(); });
    m_avatar->setAlignment(Qt::AlignCenter);
    avatarLayout->addWidget(m_avatar);
    card->addWidget(avatar);
    auto* who = new QVBoxLayout;
    who->setSpacing(4);
    who->addStretch(1);
    m_email = ThemedLabel::foreground({}, Theme::font(16, QFont::Medium));
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    who->addWidget(m_email);
    m_role = ThemedLabel::foreground({}, Theme::font(12), 0.5);
    who->addWidget(m_role);
    who->addStretch(1);
    card->addLayout(who, 1);
    return card;
}

QVBoxLayout* AccountSettingsView::buildAccountManagement() {
    auto* management = new QVBoxLayout;
    management->setSpacing(8);
    management->addWidget(sectionTitle(QStringLiteral("Account Management")));
    m_signOut = new PlainButton(QStringLiteral("Sign Out"));
    m_signOut->setSymbol(QStringLiteral("rectangle.portrait.and.arrow.right"), 12);
    m_signOut->setTextFont(Theme::font(12));
    m_signOut->setPadding(12, 6);
    m_signOut->setSpacing(6);
    m_signOut->setLook([](const PlainButton& button) {
        PlainButton::Look look;
        look.fill = Theme::accent(button.isDown() ? 0.4 : 0.3);
        look.content = Theme::accent();
        look.radius = Theme::controlRadius();
        return look;
    });
    connect(m_signOut, &QAbstractButton::clicked, this, &AccountSettingsView::signOut);
    management->addWidget(m_signOut, 0, Qt::AlignLeft);
    return management;
}

// A card with the plan's name and, once the usage has come, the credits used.
QVBoxLayout* AccountSettingsView::buildPlanAndUsage() {
    auto* planSection = new QVBoxLayout;
    planSection->setSpacing(16);
    planSection->addWidget(sectionTitle(QStringLiteral("Plan & Usage")));
    auto* planCard = new RoundedCard([] {
        RoundedCard::Look look;
        look.fill = Theme::foreground(0.03);
        look.outline = Theme::foreground(0.05);
        look.radius = Theme::controlRadius();
        return look;
    });
    auto* planColumn = new QVBoxLayout(planCard);
    planColumn->setContentsMargins(16, 16, 16, 16);
    planColumn->setSpacing(12);
    auto* planRow = new QHBoxLayout;
    planRow->setSpacing(6);
    planRow->addWidget(
        ThemedLabel::foreground(QStringLiteral("Current Plan:"), Theme::font(12), 0.6));
    m_plan = new ThemedLabel({}, Theme::font(12, QFont::Bold), [] { return Theme::accent(); });
    planRow->addWidget(m_plan);
    planRow->addStretch(1);
    planColumn->addLayout(planRow);
    m_usageSpinner = new BusyIndicator(14);
    planColumn->addWidget(m_usageSpinner, 0, Qt::AlignHCenter);
    planColumn->addWidget(buildUsageBlock());
    planSection->addWidget(planCard);
    return planSection;
}

// The credits used of the limit, as text and as a bar, and when they reset.
QWidget* AccountSettingsView::buildUsageBlock() {
    m_usageBlock = new QWidget;
    auto* usage = new QVBoxLayout(m_usageBlock);
    usage->setContentsMargins(0, 0, 0, 0);
    usage->setSpacing(6);
    auto* usageRow = new QHBoxLayout;
    usageRow->addWidget(ThemedLabel::foreground(QStringLiteral("AI Usage:"), Theme::font(11), 0.6));
    usageRow->addStretch(1);
    m_credits = ThemedLabel::foreground({}, Theme::font(11), 0.6);
    usageRow->addWidget(m_credits);
    usage->addLayout(usageRow);
    m_usageBar = new UsageBar;
    usage->addWidget(m_usageBar);
    m_reset = ThemedLabel::foreground({}, Theme::font(10), 0.4);
    m_reset->setContentsMargins(0, 2, 0, 0);
    usage->addWidget(m_reset);
    return m_usageBlock;
}

QWidget* AccountSettingsView::buildSignedOutFace() {
    auto* face = new QWidget;
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addLayout(buildInvitation());

    m_form = new MagicLinkForm(
        {Theme::font(12, QFont::DemiBold), Theme::font(13), 8, Theme::font(12, QFont::Medium), 8});
    m_form->setContentsMargins(0, 10, 0, 0);
    column->addWidget(m_form);
    column->addLayout(buildOrSeparator());
    m_google =
        new SocialLoginButton(QStringLiteral("Continue with Google"), QStringLiteral("google"));
    column->addWidget(m_google);

    m_error = new ThemedLabel({}, Theme::font(11), [] { return Theme::red(); });
    m_error->setWrapping();
    m_error->setContentsMargins(0, 10, 0, 0);
    column->addWidget(m_error);
    return face;
}

QVBoxLayout* AccountSettingsView::buildInvitation() {
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        ThemedLabel::foreground(QStringLiteral("Sign in to Tovix"), Theme::font(18, QFont::Bold)));
    auto* invitation = ThemedLabel::foreground(
        QStringLiteral("Sync your history, quick actions, and settings across devices."),
        Theme::font(13), 0.6);
    invitation->setWrapping();
    header->addWidget(invitation);
    return header;
}

// "OR" between two hairlines, between the e-mail form and the Google button.
QHBoxLayout* AccountSettingsView::buildOrSeparator() {
    auto* separator = new QHBoxLayout;
    separator->setContentsMargins(0, 10, 0, 10);
    separator->setSpacing(8);
    separator->addWidget(new LineDivider(0.1), 1, Qt::AlignVCenter);
    separator->addWidget(
        ThemedLabel::foreground(QStringLiteral("OR"), Theme::font(10, QFont::Bold), 0.3));
    separator->addWidget(new LineDivider(0.1), 1, Qt::AlignVCenter);
    return separator;
}

void AccountSettingsView::refreshFace() {
    const bool signedIn = AuthManager::shared().session().has_value();
    m_signedIn->setVisible(signedIn);
    m_signedOut->setVisible(!signedIn);
}

void AccountSettingsView::refreshUser() {
    const auto& session = AuthManager::shared().session();
    if (!session)
        return;
    m_avatar->setText(avatarInitial());
    m_email->setText(session->user.email.value_or(QStringLiteral("No email")));
    m_role->setText(session->user.role.value_or(QStringLiteral("Free")));
}

void AccountSettingsView::refreshPlan() {
    AuthManager& auth = AuthManager::shared();
    m_plan->setText(planName());
    const auto& usage = auth.usage();
    m_usageSpinner->setVisible(!usage);
    m_usageBlock->setVisible(usage.has_value());
    if (!usage)
        return;
    m_credits->setText(CreditsUsage::creditsText(usage->creditsUsed, usage->creditLimit));
    m_usageBar->setFraction(CreditsUsage::fillFraction(usage->creditsUsed, usage->creditLimit));
    m_reset->setText(QStringLiteral("Credits reset on ") +
                     CreditsUsage::resetText(usage->nextResetDate));
}

void AccountSettingsView::refreshError() {
    const QString error = AuthManager::shared().lastError();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

void AccountSettingsView::signOut() {
    AuthManager::shared().signOut();
}
