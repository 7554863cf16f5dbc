#include "settings/OnboardingView.h"

#include "account/AuthManager.h"
#include "platform/Clock.h"
#include "settings/MagicLinkForm.h"
#include "settings/SocialLoginButton.h"
#include "settings/TovixLogoView.h"
#include "theme/LineDivider.h"
#include "theme/PlainButton.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"
#include "theme/WindowBackground.h"
#include "theme/WindowDrag.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

OnboardingView::OnboardingView(std::function<void()> onComplete, std::function<void()> onClose,
                               int completionDelayMs, Clock* clock, QWidget* parent)
    : QWidget(parent), m_onComplete(std::move(onComplete)), m_onClose(std::move(onClose)),
      m_completionDelayMs(completionDelayMs), m_clock(clock) {
    setFixedSize(480, 600);
    // The window has no frame: its background (where no control takes the press) moves it.
    new WindowDrag(this);
    setFont(Theme::font(14));

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(40, 40, 40, 40);
    main->setSpacing(24);
    main->addStretch(1);
    main->addLayout(buildHeader());
    main->addLayout(buildSignInOptions());
    m_error = new ThemedLabel({}, Theme::font(11), [] { return Theme::red(); });
    m_error->setWrapping();
    m_error->setAlignment(Qt::AlignHCenter);
    main->addWidget(m_error);
    m_keyringNote = ThemedLabel::foreground(keyringNote, Theme::font(11), 0.6);
    m_keyringNote->setWrapping();
    m_keyringNote->setAlignment(Qt::AlignHCenter);
    main->addWidget(m_keyringNote);
    main->addStretch(1);
    buildCloseButton();

    AuthManager& auth = AuthManager::shared();
    m_hadSession = auth.session().has_value();
    connect(&auth, &AuthManager::sessionChanged, this, &OnboardingView::sessionChanged);
    connect(&auth, &AuthManager::lastErrorChanged, this, &OnboardingView::refreshError);
    connect(&auth, &AuthManager::isSavedSessionAwaitedChanged, this,
            &OnboardingView::refreshKeyringNote);
    refreshError();
    refreshKeyringNote();
    WindowBackground::addEdge(this);
}

// The logo, the name and the tagline.
QVBoxLayout* OnboardingView::buildHeader() {
    auto* header = new QVBoxLayout;
    header->setSpacing(16);
    header->addWidget(new TovixLogoView(80, 20, this), 0, Qt::AlignHCenter);
    auto* name = ThemedLabel::foreground(QStringLiteral("Tovix"), Theme::title(32));
    header->addWidget(name, 0, Qt::AlignHCenter);
    auto* tagline =
        ThemedLabel::foreground(QStringLiteral("Your AI desktop companion"), Theme::font(16), 0.6);
    header->addWidget(tagline, 0, Qt::AlignHCenter);
    return header;
}

// The e-mail link, "OR", Google.
QVBoxLayout* OnboardingView::buildSignInOptions() {
    auto* options = new QVBoxLayout;
    options->setSpacing(20);
    m_form = new MagicLinkForm({Theme::font(12), Theme::font(14), 10, Theme::font(12), 10}, this);
    options->addWidget(m_form);
    auto* divider = new QHBoxLayout;
    divider->setSpacing(8);
    divider->addWidget(new LineDivider(0.1), 1, Qt::AlignVCenter);
    divider->addWidget(ThemedLabel::foreground(QStringLiteral("OR"), Theme::font(10), 0.3));
    divider->addWidget(new LineDivider(0.1), 1, Qt::AlignVCenter);
    options->addLayout(divider);
    m_google = new SocialLoginButton(QStringLiteral("Continue with Google"),
                                     QStringLiteral("google"), this);
    options->addWidget(m_google);
    return options;
}

// The close button lies over the column in the top-right corner; the padded square clicks.
void OnboardingView::buildCloseButton() {
    m_close = new PlainButton({}, this);
    m_close->setSymbol(QStringLiteral("xmark"), 14);
    m_close->setPadding(16, 16);
    m_close->setLook([](const PlainButton&) {
        PlainButton::Look look;
        look.content = Theme::foreground(0.4);
        return look;
    });
    m_close->adjustSize();
    m_close->move(width() - m_close->width(), 0);
    m_close->raise();
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
}

void OnboardingView::refreshError() {
    const QString error = AuthManager::shared().lastError();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

// Without it, a user whose keyring is still locked would take the window for a sign-out and sign
// in a second time.
void OnboardingView::refreshKeyringNote() {
    m_keyringNote->setVisible(AuthManager::shared().isSavedSessionAwaited());
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && AuthManager::shared().session())
        completeAfterSignIn();
}

void OnboardingView::sessionChanged() {
    const bool hasSession = AuthManager::shared().session().has_value();
    if (hasSession && !m_hadSession && isVisible())
        completeAfterSignIn();
    m_hadSession = hasSession;
}

void OnboardingView::completeAfterSignIn() {
    if (!m_onComplete)
        return;
    // On the application object: the call is not cancelled when the window goes.
    ClockTimer::singleShot(m_clock, m_completionDelayMs, QCoreApplication::instance(),
                           m_onComplete);
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    WindowBackground::paint(p, this, QRectF(rect()), 0, ThemeManager::shared());
}
