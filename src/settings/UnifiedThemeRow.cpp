#include "settings/UnifiedThemeRow.h"

#include "theme/SymbolIcon.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace {

constexpr qreal shadowMargin = 3;
constexpr qreal nameSize = 14;
constexpr qreal dot = 14;
constexpr qreal check = 12;

} // namespace

UnifiedThemeRow::UnifiedThemeRow(ThemePreset preset, bool isSelected, QWidget* parent)
    : HoverButton(parent), m_preset(preset), m_selected(isSelected) {
    setText(toString(preset));
    setFont(Theme::font(nameSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UnifiedThemeRow::setSelected(bool selected) {
    m_selected = selected;
    update();
}

QSize UnifiedThemeRow::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal label = qMax(metrics.height() + 8, dot);
    return QSize(
        qCeil(metrics.horizontalAdvance(text()) + 28 + 12 + dot + 8 + check + 2 * shadowMargin),
        qCeil(label + 20 + 2 * shadowMargin));
}

QSize UnifiedThemeRow::minimumSizeHint() const {
    return QSize(120, sizeHint().height());
}

void UnifiedThemeRow::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    const QColor background = theme.backgroundColor(m_preset);
    const QColor foreground = theme.foregroundColor(m_preset);
    const QColor accent = theme.accentColor(m_preset);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card =
        QRectF(rect()).adjusted(shadowMargin, shadowMargin - 1, -shadowMargin, -shadowMargin - 1);

    // A soft shadow below the card, then the card in the preset's own background.
    p.setPen(Qt::NoPen);
    for (int i = 2; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 12 * (3 - i)));
        p.drawRoundedRect(card.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5),
                          8 + i * 0.5, 8 + i * 0.5);
    }
    p.setBrush(background);
    p.drawRoundedRect(card, 8, 8);

    if (m_selected) {
        p.setPen(QPen(Theme::accent(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(1, 1, -1, -1), 7, 7);
    } else if (isHovered()) {
        p.setPen(QPen(Theme::foreground(0.2), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    }

    const QRectF label = card.adjusted(14, 10, -14, -10);
    p.setFont(font());
    p.setPen(foreground);
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());

    qreal right = label.right();
    if (m_selected) {
        SymbolIcon::paint(p, QRectF(right - check, label.center().y() - check / 2, check, check),
                          QStringLiteral("checkmark"), foreground);
        right -= check + 8;
    }
    const QRectF swatch(right - dot, label.center().y() - dot / 2, dot, dot);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 84));
    p.drawEllipse(swatch.adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(accent);
    p.setPen(QPen(QColor(255, 255, 255, 51), 1));
    p.drawEllipse(swatch.adjusted(0.5, 0.5, -0.5, -0.5));
}
