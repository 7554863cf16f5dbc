#include "settings/library/PlainButton.h"

#include "settings/BusyIndicator.h"
#include "theme/RoundedCard.h"
#include "theme/SymbolIcon.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent), m_font(Theme::font(13)) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PlainButton::PlainButton(const QString& text, const QFont& font, QWidget* parent)
    : PlainButton(parent) {
    setText(text);
    setLabelFont(font);
}

void PlainButton::setSymbol(const QString& name, qreal size) {
    m_symbol = name;
    m_symbolSize = size;
    updateGeometry();
    update();
}

void PlainButton::setLabelFont(const QFont& font) {
    m_font = font;
    updateGeometry();
    update();
}

void PlainButton::setContentColor(std::function<QColor()> color) {
    m_contentColor = std::move(color);
    update();
}

void PlainButton::setFill(std::function<QColor()> fill) {
    m_fill = std::move(fill);
    update();
}

void PlainButton::setCornerRadius(std::function<qreal()> radius) {
    m_radius = std::move(radius);
    update();
}

void PlainButton::setStroke(std::function<QColor()> color, qreal width) {
    m_stroke = std::move(color);
    m_strokeWidth = width;
    update();
}

void PlainButton::setStrokeCornerRadius(std::function<qreal()> radius) {
    m_strokeRadius = std::move(radius);
    update();
}

void PlainButton::setPadding(qreal horizontal, qreal vertical) {
    m_horizontalPadding = horizontal;
    m_verticalPadding = vertical;
    updateGeometry();
    update();
}

void PlainButton::setSpacing(qreal spacing) {
    m_spacing = spacing;
    updateGeometry();
    update();
}

void PlainButton::setDecorative() {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlainButton::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy && !m_spinner) {
        m_spinner = new BusyIndicator(18, this);
        m_spinner->setColor([this] { return contentColor(); });
    }
    if (m_spinner) {
        placeSpinner();
        m_spinner->setVisible(busy);
    }
    update();
}

QColor PlainButton::contentColor() const {
    return m_contentColor ? m_contentColor() : Theme::foreground();
}

QColor PlainButton::fillColor() const {
    return m_fill ? m_fill() : QColor(Qt::transparent);
}

QSizeF PlainButton::contentSize() const {
    const QFontMetricsF metrics(m_font);
    const bool hasSymbol = !m_symbol.isEmpty();
    const bool hasText = !text().isEmpty();
    qreal width = 0;
    qreal height = 0;
    if (hasSymbol) {
        width += m_symbolSize;
        height = m_symbolSize;
    }
    if (hasText) {
        width += metrics.horizontalAdvance(text());
        height = qMax(height, metrics.height());
    }
    if (hasSymbol && hasText)
        width += m_spacing;
    return QSizeF(width, height);
}

QSize PlainButton::sizeHint() const {
    const QSizeF content = contentSize();
    return QSize(qCeil(content.width() + 2 * m_horizontalPadding),
                 qCeil(content.height() + 2 * m_verticalPadding));
}

QSize PlainButton::minimumSizeHint() const {
    return sizeHint();
}

void PlainButton::resizeEvent(QResizeEvent* event) {
    placeSpinner();
    QAbstractButton::resizeEvent(event);
}

void PlainButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void PlainButton::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PlainButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void PlainButton::placeSpinner() {
    if (!m_spinner)
        return;
    const int side = qMax(10, qMin(16, height() - 4));
    m_spinner->setDiameter(side);
    m_spinner->setGeometry(
        QRect(0, 0, side, side).translated(rect().center() - QPoint(side / 2, side / 2)));
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled() && !m_busy)
        p.setOpacity(0.5);
    const QRectF box(rect());
    const qreal radius = m_radius ? qMax<qreal>(0, m_radius()) : 0;
    RoundedCard::paint(p, box, {.fill = fillColor(), .radius = radius});
    if (m_stroke) {
        const qreal strokeRadius = m_strokeRadius ? qMax<qreal>(0, m_strokeRadius()) : radius;
        RoundedCard::paint(
            p, box, {.outline = m_stroke(), .outlineWidth = m_strokeWidth, .radius = strokeRadius});
    }
    if (m_busy)
        return;

    const QColor color = contentColor();
    const QSizeF content = contentSize();
    qreal x = qMax(box.left() + m_horizontalPadding, box.center().x() - content.width() / 2);
    if (!m_symbol.isEmpty()) {
        const QRectF symbolRect(x, box.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize);
        SymbolIcon::paint(p, symbolRect, m_symbol, color);
        x += m_symbolSize + m_spacing;
    }
    if (!text().isEmpty()) {
        p.setFont(m_font);
        p.setPen(color);
        const qreal room = qMax<qreal>(0, box.right() - m_horizontalPadding - x);
        const QString shown = QFontMetricsF(m_font).elidedText(text(), Qt::ElideRight, room);
        p.drawText(QRectF(x, box.top(), room + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   shown);
    }
    if (hasFocus() && m_keyboardFocus) {
        // Keyboard focus: a ring in the accent colour, as the desktop draws one.
        p.setOpacity(1.0);
        p.setPen(QPen(Theme::accent(0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}
