#include "chat/PlainSymbolButton.h"

#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"

#include <QPainter>
#include <QtMath>

PlainSymbolButton::PlainSymbolButton(const QString& symbol, qreal symbolSize,
                                     std::function<QColor()> color, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_symbolSize(symbolSize),
      m_color(std::move(color)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

QSize PlainSymbolButton::sizeHint() const {
    // A little room around the symbol keeps it easy to hit.
    const int side = qCeil(m_symbolSize) + 8;
    return {side, side};
}

void PlainSymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(m_symbolSize, m_symbolSize));
    SymbolIcon::paint(p, box.translated(QRectF(rect()).center() - box.center()), m_symbol,
                      m_color ? m_color() : palette().color(QPalette::ButtonText));
}
