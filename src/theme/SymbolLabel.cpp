#include "theme/SymbolLabel.h"

#include "theme/SymbolIcon.h"

#include <QPainter>
#include <QtMath>

SymbolLabel::SymbolLabel(const QString& symbol, qreal size, std::function<QColor()> color,
                         QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_color(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void SymbolLabel::setSymbol(const QString& symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolLabel::setColorSource(std::function<QColor()> color) {
    m_color = std::move(color);
    update();
}

QSize SymbolLabel::sizeHint() const {
    const int side = qCeil(m_size);
    return QSize(side, side);
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(p, QRectF(rect()), m_symbol, m_color ? m_color() : QColor(Qt::black));
}
