#include "settings/PrivacySettingsView.h"

#include "settings/PrivacySection.h"
#include "settings/ProductLinks.h"
#include "theme/PlainButton.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QVBoxLayout>

PrivacySettingsView::PrivacySettingsView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading =
        ThemedLabel::foreground(QStringLiteral("Privacy Philosophy."), Theme::title(24));
    heading->setContentsMargins(0, 0, 0, 24);
    column->addWidget(heading);

    auto* body = new QVBoxLayout;
    body->setSpacing(32);
    const struct {
        const char* number;
        const char* title;
        const char* content;
    } statements[] = {
        {"01", "Our Philosophy",
         "Privacy is not a feature; it is our foundation. We believe that your digital assistant "
         "should be a private extension of your own mind, not a data collection point."},
        {"02", "Local-First",
         "Tovix does not store your chat history, files, or interactions on our servers. All "
         "conversation data is stored exclusively on your local device."},
        {"03", "Zero Telemetry",
         "We do not employ any telemetry or usage tracking systems. We do not monitor how you use "
         "the app or features. Your usage remains completely private."},
    };
    for (const auto& statement : statements) {
        auto* section = new PrivacySection(QString::fromLatin1(statement.number),
                                           QString::fromLatin1(statement.title),
                                           QString::fromLatin1(statement.content));
        body->addWidget(section);
        m_sections.append(section);
    }

    auto* more = new QVBoxLayout;
    more->setSpacing(12);
    more->setContentsMargins(0, 8, 0, 0);
    more->addWidget(ThemedLabel::foreground(
        QStringLiteral("For the full legal details, please visit our website."), Theme::font(13),
        0.5));
    m_policy = new PlainButton(QStringLiteral("Read Full Privacy Policy →"));
    // Takes no focus, or an opened window would hand the link its first key press.
    m_policy->setFocusPolicy(Qt::NoFocus);
    m_policy->setTextFont(Theme::font(13, QFont::Bold));
    m_policy->setPadding(0, 2);
    m_policy->setLook([](const PlainButton&) {
        PlainButton::Look look;
        look.content = Theme::accent();
        return look;
    });
    connect(m_policy, &QAbstractButton::clicked, this, &PrivacySettingsView::openPrivacyPolicy);
    more->addWidget(m_policy, 0, Qt::AlignLeft);
    body->addLayout(more);
    column->addLayout(body);
    column->addStretch(1);
}

void PrivacySettingsView::openPrivacyPolicy() {
    ProductLinks::open(ProductLinks::privacyPolicy());
}
