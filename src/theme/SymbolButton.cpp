#include "theme/SymbolButton.h"

#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>

SymbolButton::SymbolButton(const QString& symbol, QWidget* parent)
    : HoverButton(parent), m_symbol(symbol) {
    setCursor(Qt::ArrowCursor);
}

void SymbolButton::setSymbol(const QString& symbol) {
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolButton::setColor(const QColor& color) {
    m_color = color;
    update();
}

void SymbolButton::setHoverHighlight(bool on) {
    m_tintOnHover = on;
    update();
}

void SymbolButton::setSymbolSize(qreal size) {
    m_symbolSize = size;
    update();
}

void SymbolButton::setSquareSize(int side) {
    m_side = side;
    setFixedSize(side, side);
}

void SymbolButton::setRoundedSide(RoundedSide side, qreal radius) {
    m_roundedSide = side;
    m_radius = radius;
    update();
}

QSize SymbolButton::sizeHint() const {
    return QSize(m_side, m_side);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    const QColor foreground = theme.foregroundColor(theme.preset());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered() && m_tintOnHover && isEnabled()) {
        QColor tint = foreground;
        tint.setAlphaF(0.1f);
        const QRectF r(rect());
        QPainterPath path;
        if (m_roundedSide == RoundedSide::none || m_radius <= 0) {
            path.addRect(r);
        } else {
            // Round only the outer side: a rounded rectangle reaching past the inner edge,
            // cut back to the button.
            const QRectF wide = m_roundedSide == RoundedSide::left ? r.adjusted(0, 0, m_radius, 0)
                                                                   : r.adjusted(-m_radius, 0, 0, 0);
            path.addRoundedRect(wide, m_radius, m_radius);
            QPainterPath clip;
            clip.addRect(r);
            path = path.intersected(clip);
        }
        p.fillPath(path, tint);
    }
    QColor symbolColor = m_color.isValid() ? m_color : foreground;
    // A colour set by the owner already says whether the button is usable.
    if (!isEnabled() && !m_color.isValid())
        symbolColor.setAlphaF(symbolColor.alphaF() * 0.3f);
    const QRectF box(QPointF(0, 0), QSizeF(m_symbolSize, m_symbolSize));
    SymbolIcon::paint(p, box.translated(QRectF(rect()).center() - box.center()), m_symbol,
                      symbolColor);
}
