#include "theme/MenuOptionRow.h"

#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace {

constexpr qreal titleSize = 12;
constexpr qreal checkSize = 10;
constexpr qreal horizontalPadding = 8;
constexpr qreal verticalPadding = 6;
constexpr qreal spacing = 8;
constexpr qreal radius = 6;

} // namespace

MenuOptionRow::MenuOptionRow(const QString& title, bool isSelected, QWidget* parent)
    : HoverButton(parent), m_selected(isSelected) {
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MenuOptionRow::sizeHint() const {
    const QFontMetricsF metrics(ThemeManager::font(titleSize));
    const qreal width = 2 * horizontalPadding + metrics.horizontalAdvance(text()) +
                        (m_selected ? spacing + checkSize : 0);
    const qreal height = 2 * verticalPadding + qMax(metrics.height(), checkSize);
    return QSize(qCeil(width), qCeil(height));
}

void MenuOptionRow::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    const QColor foreground = theme.foregroundColor(theme.preset());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (m_selected) {
        p.setBrush(theme.accentColor(theme.preset()));
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    } else if (isHovered()) {
        QColor tint = foreground;
        tint.setAlphaF(0.1f);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }

    const QRectF content = QRectF(rect()).adjusted(horizontalPadding, verticalPadding,
                                                   -horizontalPadding, -verticalPadding);
    QRectF textRect = content;
    if (m_selected) {
        const QRectF check(content.right() - checkSize, content.center().y() - checkSize / 2,
                           checkSize, checkSize);
        SymbolIcon::paint(p, check, QStringLiteral("checkmark"),
                          theme.onAccentColor(theme.preset()));
        textRect.setRight(check.left() - spacing);
    }
    p.setFont(ThemeManager::font(titleSize));
    p.setPen(m_selected ? theme.onAccentColor(theme.preset()) : foreground);
    const QString elided =
        QFontMetricsF(p.font()).elidedText(text(), Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
}
