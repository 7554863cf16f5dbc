#include "settings/integrations/ThemedButton.h"

#include "settings/BusyIndicator.h"
#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
QColor colorOf(const std::function<QColor()>& source) {
    return source ? source() : QColor();
}
} // namespace

ThemedButton::ThemedButton(Look look, QWidget* parent)
    : QAbstractButton(parent), m_look(std::move(look)) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(m_look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
    m_frames.setInterval(50);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, [this] {
        updateGeometry();
        update();
    });
}

ThemedButton* ThemedButton::symbolButton(const QString& symbol, int side, qreal symbolSize,
                                         std::function<QColor()> content,
                                         std::function<QColor()> fill, const QString& tip,
                                         QWidget* parent) {
    auto* button = new ThemedButton(Look{.fill = std::move(fill),
                                         .content = std::move(content),
                                         .symbolSize = symbolSize,
                                         .spinnerSize = symbolSize,
                                         .circle = true},
                                    parent);
    button->setSymbol(symbol);
    button->setFixedSize(side, side);
    button->setToolTip(tip);
    return button;
}

void ThemedButton::setSymbol(const QString& symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    updateGeometry();
    update();
}

void ThemedButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_frames.start();
    else
        m_frames.stop();
    updateGeometry();
    update();
}

QFont ThemedButton::textFont() const {
    return ThemeManager::font(m_look.fontSize, QFont::Medium);
}

QSize ThemedButton::sizeHint() const {
    if (m_look.circle)
        return minimumSize().isValid() && !minimumSize().isEmpty() ? minimumSize() : QSize(28, 28);
    const QFontMetricsF metrics(textFont());
    const bool showText = !text().isEmpty() && !(m_busy && m_look.hideTextWhileBusy);
    const bool showIcon = m_busy || !m_symbol.isEmpty();
    qreal width = 0;
    qreal height = showText ? metrics.height() : 0;
    if (showIcon) {
        const qreal icon = m_busy ? m_look.spinnerSize : m_look.symbolSize;
        width += icon;
        height = qMax(height, icon);
    }
    if (showText) {
        if (showIcon)
            width += m_look.spacing;
        width += metrics.horizontalAdvance(text());
    }
    if (m_busy && m_look.hideTextWhileBusy && !text().isEmpty())
        height = qMax(height, metrics.height());
    return QSize(qCeil(width) + 2 * m_look.paddingH, qCeil(height) + 2 * m_look.paddingV);
}

QSize ThemedButton::minimumSizeHint() const {
    return sizeHint();
}

void ThemedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ThemedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    else if (isDown())
        p.setOpacity(0.7);

    const QRectF box(rect());
    QPainterPath shape;
    if (m_look.circle) {
        shape.addEllipse(box);
    } else {
        const qreal radius =
            m_look.radius ? qMin(m_look.radius(box.height()), box.height() / 2) : box.height() / 2;
        shape.addRoundedRect(box, radius, radius);
    }
    const QColor fill = colorOf(m_look.fill);
    if (fill.isValid() && fill.alpha() > 0)
        p.fillPath(shape, fill);
    const QColor outline = colorOf(m_look.outline);
    if (outline.isValid() && outline.alpha() > 0) {
        p.setPen(QPen(outline, 0.5));
        p.drawPath(shape);
        p.setPen(Qt::NoPen);
    }

    const QColor content = colorOf(m_look.content);
    const bool showText = !text().isEmpty() && !(m_busy && m_look.hideTextWhileBusy);
    const bool showIcon = m_busy || !m_symbol.isEmpty();
    const QFontMetricsF metrics(textFont());
    const qreal icon = m_busy ? m_look.spinnerSize : m_look.symbolSize;
    qreal width = 0;
    if (showIcon)
        width += icon;
    if (showText)
        width += (showIcon ? m_look.spacing : 0) + metrics.horizontalAdvance(text());
    qreal x = box.center().x() - width / 2;
    if (showIcon) {
        const QRectF iconRect(x, box.center().y() - icon / 2, icon, icon);
        if (m_busy)
            // One turn a second.
            BusyIndicator::paint(p, iconRect, content,
                                 qreal(QDateTime::currentMSecsSinceEpoch() % 1000) * 0.36);
        else
            SymbolIcon::paint(p, iconRect, m_symbol, content);
        x += icon + m_look.spacing;
    }
    if (showText) {
        p.setFont(textFont());
        p.setPen(content);
        p.drawText(QRectF(x, box.top(), box.right() - x, box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}
