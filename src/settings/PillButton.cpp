#include "settings/PillButton.h"

#include "settings/BusyIndicator.h"
#include "theme/SymbolIcon.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

PillButton::PillButton(const QString& text, QWidget* parent) : HoverButton(parent) {
    setText(text);
    setFont(Theme::font(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_look = [](const PillButton&) {
        Look look;
        look.text = Theme::foreground();
        return look;
    };
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(900);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void PillButton::setLook(LookProvider look) {
    m_look = std::move(look);
    update();
}

PillButton::Look PillButton::look() const {
    return m_look(*this);
}

void PillButton::setSymbol(const QString& name, qreal size) {
    m_symbol = name;
    m_symbolSize = size;
    updateGeometry();
    update();
}

void PillButton::setTextFont(const QFont& font) {
    setFont(font);
    updateGeometry();
    update();
}

void PillButton::setPadding(qreal horizontal, qreal vertical) {
    m_horizontalPadding = horizontal;
    m_verticalPadding = vertical;
    updateGeometry();
}

void PillButton::setSpacing(qreal spacing) {
    m_spacing = spacing;
    updateGeometry();
}

void PillButton::setMinimumLabelWidth(qreal width) {
    m_minimumLabelWidth = width;
    updateGeometry();
}

void PillButton::setDisabledOpacity(qreal opacity) {
    m_disabledOpacity = opacity;
    update();
}

void PillButton::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        m_spin.start();
    else
        m_spin.stop();
    updateGeometry();
    update();
}

void PillButton::setBusyWidth(qreal width) {
    m_busyWidth = width;
    updateGeometry();
}

QSizeF PillButton::labelSize() const {
    const QFontMetricsF metrics(font());
    const qreal textHeight = metrics.height();
    if (m_busy) {
        const qreal side = qMax<qreal>(12, textHeight);
        return QSizeF(m_busyWidth > 0 ? m_busyWidth : qMax(side, m_minimumLabelWidth), textHeight);
    }
    qreal width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    qreal height = textHeight;
    if (!m_symbol.isEmpty()) {
        width += m_symbolSize + (text().isEmpty() ? 0 : m_spacing);
        height = qMax(height, m_symbolSize);
    }
    return QSizeF(qMax(width, m_minimumLabelWidth), height);
}

QSize PillButton::sizeHint() const {
    const QSizeF label = labelSize();
    return QSize(qCeil(label.width() + 2 * m_horizontalPadding),
                 qCeil(label.height() + 2 * m_verticalPadding));
}

void PillButton::paintEvent(QPaintEvent*) {
    const Look look = m_look(*this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Busy buttons are disabled too, but the spinner says enough.
    if (!isEnabled() && !m_busy)
        p.setOpacity(m_disabledOpacity);

    const QRectF bounds = QRectF(rect());
    const qreal radius = qBound<qreal>(0, look.radius, qMin(bounds.width(), bounds.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    if (look.fill.alpha() > 0)
        p.fillPath(shape, look.fill);
    if (look.outline.isValid() && look.outline.alpha() > 0 && look.outlineWidth > 0) {
        const qreal inset = look.outlineWidth / 2;
        p.setPen(QPen(look.outline, look.outlineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset),
                          qMax<qreal>(0, radius - inset), qMax<qreal>(0, radius - inset));
    }

    const QSizeF label = labelSize();
    const QRectF labelRect(bounds.center().x() - label.width() / 2,
                           bounds.center().y() - label.height() / 2, label.width(), label.height());
    if (m_busy) {
        const qreal side = qMin<qreal>(labelRect.height(), 14);
        BusyIndicator::paint(p,
                             QRectF(labelRect.center().x() - side / 2,
                                    labelRect.center().y() - side / 2, side, side),
                             look.text, m_spin.currentValue().toReal());
        return;
    }

    const QFontMetricsF metrics(font());
    qreal contentWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    if (!m_symbol.isEmpty())
        contentWidth += m_symbolSize + (text().isEmpty() ? 0 : m_spacing);
    qreal x = labelRect.center().x() - contentWidth / 2;
    if (!m_symbol.isEmpty()) {
        SymbolIcon::paint(
            p, QRectF(x, labelRect.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize),
            m_symbol, look.text);
        x += m_symbolSize + m_spacing;
    }
    if (!text().isEmpty()) {
        QFont f = font();
        f.setUnderline(look.underline);
        p.setFont(f);
        p.setPen(look.text);
        p.drawText(QRectF(x, labelRect.top(), labelRect.right() - x, labelRect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

void PillButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    HoverButton::changeEvent(event);
}
