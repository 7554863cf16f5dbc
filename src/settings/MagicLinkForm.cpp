#include "settings/MagicLinkForm.h"

#include "account/AuthManager.h"
#include "theme/PlainButton.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

MagicLinkForm::MagicLinkForm(const Style& style, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(
        ThemedLabel::foreground(QStringLiteral("Magic Link"), style.captionFont, 0.4));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(buildField(style), 1);
    row->addWidget(buildSendButton(style), 0, Qt::AlignVCenter);
    column->addLayout(row);
    m_notice = new ThemedLabel(sentNotice, Theme::font(11), [] { return Theme::accent(); });
    m_notice->setVisible(false);
    column->addWidget(m_notice);

    connect(m_send, &QAbstractButton::clicked, this, &MagicLinkForm::sendMagicLink);
    // Enter in the address field sends the link, as the button would.
    connect(m_field->lineEdit(), &QLineEdit::returnPressed, this, &MagicLinkForm::sendMagicLink);
    connect(m_field, &TextField::textChanged, this, &MagicLinkForm::refresh);
    connect(&AuthManager::shared(), &AuthManager::isLoadingChanged, this, &MagicLinkForm::refresh);
    refresh();
}

TextField* MagicLinkForm::buildField(const Style& style) {
    m_field = new TextField(style.fieldFont, QStringLiteral("Email address"), this);
    m_field->setPadding(qRound(style.fieldPadding), qRound(style.fieldPadding));
    m_field->setPlaceholderOpacity(0.4);
    m_field->setLook([] {
        return FieldFrame::Look{.fill = Theme::foreground(0.05),
                                .outline = Theme::foreground(0.1),
                                .outlineWidth = 1,
                                .radius = Theme::radius() * 0.5};
    });
    m_field->setFocusOutline([] { return Theme::accent(0.6); });
    return m_field;
}

PlainButton* MagicLinkForm::buildSendButton(const Style& style) {
    m_send = new PlainButton(QStringLiteral("Send Link"), this);
    m_send->setTextFont(style.buttonFont);
    m_send->setPadding(16, style.buttonVerticalPadding);
    m_send->setMinimumLabelWidth(QFontMetricsF(style.buttonFont).horizontalAdvance(m_send->text()));
    m_send->setLook([](const PlainButton&) {
        PlainButton::Look look;
        look.fill = Theme::accent();
        look.content = Theme::onAccent();
        look.radius = Theme::radius() * 0.5;
        return look;
    });
    return m_send;
}

QString MagicLinkForm::email() const {
    return m_field->text();
}

void MagicLinkForm::sendMagicLink() {
    AuthManager& auth = AuthManager::shared();
    if (email().isEmpty() || auth.isLoading())
        return;
    QPointer<MagicLinkForm> self(this);
    auth.signInWithMagicLink(email(), [self] {
        if (!self)
            return;
        // The request reports failure only through the last error.
        self->m_magicLinkSent = AuthManager::shared().lastError().isEmpty();
        self->m_notice->setVisible(self->m_magicLinkSent);
    });
}

void MagicLinkForm::refresh() {
    const bool loading = AuthManager::shared().isLoading();
    m_send->setBusy(loading);
    m_send->setEnabled(!email().isEmpty() && !loading);
}
