#include "theme/PlainButton.h"

#include "theme/SymbolIcon.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

PlainButton::PlainButton(const QString& text, QWidget* parent) : HoverButton(parent), m_spin(this) {
    setText(text);
    setFont(Theme::font(12));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_look = [](const PlainButton&) { return Look{}; };
}

PlainButton* PlainButton::round(const QString& symbol, int side, qreal symbolSize,
                                LookProvider look, const QString& tip, QWidget* parent) {
    auto* button = new PlainButton({}, parent);
    button->setSymbol(symbol, symbolSize);
    button->setSpinnerSize(symbolSize);
    button->setFixedSize(side, side);
    button->setToolTip(tip);
    button->setLook([look = std::move(look), side](const PlainButton& b) {
        Look round = look(b);
        round.radius = side / 2.0;
        return round;
    });
    return button;
}

void PlainButton::setLook(LookProvider look) {
    m_look = std::move(look);
    update();
}

PlainButton::Look PlainButton::look() const {
    Look look = m_look(*this);
    if (!look.content.isValid())
        look.content = Theme::foreground();
    return look;
}

void PlainButton::setSymbol(const QString& name, qreal size) {
    m_symbolSize = size;
    setSymbol(name);
}

void PlainButton::setSymbol(const QString& name) {
    m_symbol = name;
    relayout();
}

void PlainButton::setTextFont(const QFont& font) {
    setFont(font);
    relayout();
}

void PlainButton::setDecorative() {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlainButton::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_spin.setOn(busy);
    relayout();
}

qreal PlainButton::spinnerSize() const {
    return m_spinnerSize > 0 ? m_spinnerSize : qMin<qreal>(QFontMetricsF(font()).height(), 14);
}

qreal PlainButton::opacity() const {
    // A spinner alone says enough; a text beside it is dimmed as on any disabled button.
    if (!isEnabled())
        return m_busy && !showsText() ? 1.0 : m_disabledOpacity;
    return isDown() ? pressedOpacity : 1.0;
}

void PlainButton::relayout() {
    updateGeometry();
    update();
}

bool PlainButton::showsText() const {
    return !text().isEmpty() && !(m_busy && m_busyHidesText);
}

PlainButton::Label PlainButton::label(const QRectF& box) const {
    const QFontMetricsF metrics(font());
    const auto content = [&](std::optional<qreal> icon, bool withText) {
        const qreal textWidth = withText ? metrics.horizontalAdvance(text()) : 0;
        const qreal gap = icon && withText ? m_spacing : 0;
        return QSizeF(icon.value_or(0) + gap + textWidth,
                      qMax(icon.value_or(0), withText ? metrics.height() : 0));
    };
    const std::optional<qreal> symbol =
        m_symbol.isEmpty() ? std::nullopt : std::optional<qreal>(m_symbolSize);
    const bool text = showsText();
    const std::optional<qreal> icon = m_busy ? std::optional<qreal>(spinnerSize()) : symbol;
    const QSizeF shown = content(icon, text);
    QSizeF size = shown;
    // A spinner in place of the whole label keeps the button's size.
    if (m_busy && !text)
        size = size.expandedTo(content(symbol, !this->text().isEmpty()));
    size.setWidth(qMax(size.width(), m_minimumLabelWidth));

    Label label{.size = size, .icon = std::nullopt, .text = std::nullopt};
    qreal x = qMax(box.left() + m_padding.width(), box.center().x() - shown.width() / 2);
    if (icon) {
        label.icon = QRectF(x, box.center().y() - *icon / 2, *icon, *icon);
        x += *icon + m_spacing;
    }
    if (text) {
        const qreal room = qMax<qreal>(0, box.right() - m_padding.width() - x);
        label.text = QRectF(x, box.top(), room, box.height());
    }
    return label;
}

QSize PlainButton::sizeHint() const {
    const QSizeF size = label(QRectF()).size;
    return QSize(qCeil(size.width() + 2 * m_padding.width()),
                 qCeil(size.height() + 2 * m_padding.height()));
}

void PlainButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    HoverButton::changeEvent(event);
}

void PlainButton::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    HoverButton::focusInEvent(event);
}

void PlainButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    HoverButton::focusOutEvent(event);
}

void PlainButton::paintEvent(QPaintEvent*) {
    const Look look = this->look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());

    const QRectF box(rect());
    const qreal radius = qBound<qreal>(0, look.radius, qMin(box.width(), box.height()) / 2);
    if (look.fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.fill);
        p.drawRoundedRect(box, radius, radius);
    }
    if (look.outline.isValid() && look.outline.alpha() > 0 && look.outlineWidth > 0) {
        // Just inside the edge, so that none of it is cut off.
        const qreal inset = look.outlineWidth / 2;
        const QRectF edge = box.adjusted(inset, inset, -inset, -inset);
        const qreal outlineRadius = qBound<qreal>(0, look.outlineRadius.value_or(radius) - inset,
                                                  qMin(edge.width(), edge.height()) / 2);
        p.setPen(QPen(look.outline, look.outlineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(edge, outlineRadius, outlineRadius);
    }

    const Label parts = label(box);
    if (parts.icon) {
        if (m_busy)
            BusyIndicator::paint(p, *parts.icon, look.content, m_spin.angle());
        else
            SymbolIcon::paint(p, *parts.icon, m_symbol, look.content);
    }
    if (parts.text) {
        QFont f = font();
        f.setUnderline(look.underline);
        p.setFont(f);
        p.setPen(look.content);
        const QString shown =
            QFontMetricsF(f).elidedText(text(), Qt::ElideRight, parts.text->width());
        p.drawText(parts.text->adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    if (showsFocusRing()) {
        // Keyboard focus: a ring in the accent colour, as the desktop draws one.
        p.setOpacity(1.0);
        p.setPen(QPen(Theme::accent(0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}
