#include "chat/GlassChip.h"

#include "theme/SymbolIcon.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int chipIconSize = 10;
constexpr int textSize = 11;
constexpr int spacing = 4;
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 6;

QFont chipFont() {
    return ThemeManager::font(textSize, QFont::Medium);
}
} // namespace

GlassChip::GlassChip(const QString& text, const QString& icon, bool isSelected, QWidget* parent)
    : HoverButton(parent), m_icon(icon), m_isSelected(isSelected) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GlassChip::setSelected(bool selected) {
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    update();
}

QSize GlassChip::sizeHint() const {
    const QFontMetrics metrics(chipFont());
    int width = metrics.horizontalAdvance(text());
    if (!m_icon.isEmpty())
        width += chipIconSize + spacing;
    const int height = qMax(metrics.height(), chipIconSize);
    return {width + 2 * horizontalPadding, height + 2 * verticalPadding};
}

void GlassChip::paintBackground(QPainter& painter, const QRectF& rect) {
    const ThemeManager& theme = ThemeManager::shared();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = qMin(theme.borderRadius(), box.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, theme.backgroundColor(theme.preset()));
    // A faint rim keeps it readable over whatever lies behind the panel.
    QColor rim = theme.foregroundColor(theme.preset());
    rim.setAlphaF(0.12f);
    painter.setPen(QPen(rim, 1));
    painter.drawPath(shape);
    painter.restore();
}

void GlassChip::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter, QRectF(rect()));
    // Dimmed, the other turns' chips still read.
    const QColor foreground =
        m_isSelected ? theme.foregroundColor(theme.preset()) : Theme::secondaryText(0.6);

    qreal x = horizontalPadding;
    if (!m_icon.isEmpty()) {
        const QRectF iconBox(x, (height() - chipIconSize) / 2.0, chipIconSize, chipIconSize);
        SymbolIcon::paint(painter, iconBox, m_icon, foreground);
        x += chipIconSize + spacing;
    }
    painter.setFont(chipFont());
    painter.setPen(foreground);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void GlassChip::hoverChanged(bool hovered) {
    if (onHover)
        onHover(hovered);
}
