#include "settings/RoundedTextField.h"

#include "settings/SettingsTheme.h"
#include "theme/ThemeManager.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

RoundedTextField::RoundedTextField(const QString& placeholder, qreal padding, const QFont& font,
                                   QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(font);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setTextMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    const int inset = qRound(padding);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &RoundedTextField::textChanged);
    refresh();
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &RoundedTextField::refresh);
}

QString RoundedTextField::text() const {
    return m_edit->text();
}

void RoundedTextField::refresh() {
    QPalette p = m_edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, SettingsTheme::foreground());
    p.setColor(QPalette::PlaceholderText, SettingsTheme::foreground(0.4));
    p.setColor(QPalette::Highlight, SettingsTheme::accent(0.35));
    p.setColor(QPalette::HighlightedText, SettingsTheme::foreground());
    m_edit->setPalette(p);
    update();
}

void RoundedTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = SettingsTheme::radius() * 0.5;
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(SettingsTheme::foreground(0.05));
    p.setPen(
        QPen(m_edit->hasFocus() ? SettingsTheme::accent(0.6) : SettingsTheme::foreground(0.1), 1));
    p.drawRoundedRect(bounds, radius, radius);
}
