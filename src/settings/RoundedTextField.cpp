#include "settings/RoundedTextField.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLineEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

RoundedTextField::RoundedTextField(const QString& placeholder, qreal padding, const QFont& font,
                                   QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_edit = new ThemedLineEdit(font, placeholder, this);
    m_edit->setPlaceholderOpacity(0.4);
    auto* layout = new QHBoxLayout(this);
    const int inset = qRound(padding);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &RoundedTextField::textChanged);
}

QString RoundedTextField::text() const {
    return m_edit->text();
}

void RoundedTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = Theme::radius() * 0.5;
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(Theme::foreground(0.05));
    p.setPen(QPen(m_edit->hasFocus() ? Theme::accent(0.6) : Theme::foreground(0.1), 1));
    p.drawRoundedRect(bounds, radius, radius);
}
