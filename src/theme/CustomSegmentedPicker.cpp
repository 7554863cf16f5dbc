#include "theme/CustomSegmentedPicker.h"

#include "theme/ThemeManager.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr qreal inset = 2;
constexpr qreal verticalPadding = 6;
constexpr qreal textSize = 11;

QFont segmentFont(bool selected) {
    return ThemeManager::font(textSize, selected ? QFont::Bold : QFont::Medium);
}

// A spring of 0.3 s response and 0.7 damping settles with a small overshoot.
QEasingCurve springCurve() {
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(0.8);
    return curve;
}

} // namespace

CustomSegmentedPicker::CustomSegmentedPicker(QWidget* parent)
    : Hoverable<ThemedControlFrame>(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_titleProvider = [](const QVariant& item) { return item.toString(); };
    m_motion.setDuration(300);
    m_motion.setEasingCurve(springCurve());
    connect(&m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toRectF();
        update();
    });
}

void CustomSegmentedPicker::setItems(const QVariantList& items) {
    m_items = items;
    m_motion.stop();
    m_highlight = targetHighlight();
    updateGeometry();
    update();
}

void CustomSegmentedPicker::setTitleProvider(std::function<QString(const QVariant&)> provider) {
    if (provider)
        m_titleProvider = std::move(provider);
    updateGeometry();
    update();
}

QString CustomSegmentedPicker::title(const QVariant& item) const {
    return m_titleProvider(item);
}

void CustomSegmentedPicker::setSelection(const QVariant& item) {
    if (item == m_selection)
        return;
    m_selection = item;
    m_motion.stop();
    m_highlight = targetHighlight();
    update();
    emit selectionChanged(m_selection);
}

QRectF CustomSegmentedPicker::segmentRect(int index) const {
    if (m_items.isEmpty() || index < 0 || index >= m_items.size())
        return {};
    const QRectF inner = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal width = inner.width() / m_items.size();
    return QRectF(inner.left() + index * width, inner.top(), width, inner.height());
}

int CustomSegmentedPicker::selectedIndex() const {
    return m_items.indexOf(m_selection);
}

QRectF CustomSegmentedPicker::targetHighlight() const {
    return segmentRect(selectedIndex());
}

int CustomSegmentedPicker::indexAt(const QPointF& point) const {
    for (int i = 0; i < m_items.size(); ++i) {
        if (segmentRect(i).contains(point))
            return i;
    }
    return -1;
}

void CustomSegmentedPicker::choose(int index) {
    if (index < 0)
        return;
    const QRectF from =
        m_highlight.isValid() ? m_highlight : QRectF(segmentRect(index).center(), QSizeF(0, 0));
    const QVariant item = m_items.at(index);
    if (item != m_selection) {
        m_selection = item;
        emit selectionChanged(m_selection);
    }
    m_motion.stop();
    m_motion.setStartValue(from);
    m_motion.setEndValue(targetHighlight());
    m_motion.start();
}

QSize CustomSegmentedPicker::sizeHint() const {
    qreal width = 0;
    qreal height = 0;
    const QFontMetricsF metrics(segmentFont(true));
    for (const QVariant& item : m_items) {
        width = qMax(width, metrics.horizontalAdvance(title(item)) + 24);
        height = qMax(height, metrics.height());
    }
    if (m_items.isEmpty())
        height = metrics.height();
    return QSize(qCeil(width * m_items.size() + 2 * inset),
                 qCeil(height + 2 * verticalPadding + 2 * inset));
}

QSize CustomSegmentedPicker::minimumSizeHint() const {
    return QSize(qCeil(2 * inset), sizeHint().height());
}

void CustomSegmentedPicker::resizeEvent(QResizeEvent* event) {
    m_motion.stop();
    m_highlight = targetHighlight();
    ThemedControlFrame::resizeEvent(event);
}

void CustomSegmentedPicker::paintEvent(QPaintEvent* event) {
    ThemedControlFrame::paintEvent(event);
    const ThemeManager& theme = ThemeManager::shared();
    const QColor foreground = theme.foregroundColor(theme.preset());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    p.setClipPath(clip);

    const qreal radius = segmentRadius();
    const int selected = selectedIndex();
    const int hovered = m_items.indexOf(m_hoveredItem);
    if (hovered >= 0 && hovered != selected) {
        QColor tint = foreground;
        tint.setAlphaF(0.1f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(segmentRect(hovered), radius, radius);
    }
    if (selected >= 0 && m_highlight.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.accentColor(theme.preset()));
        p.drawRoundedRect(m_highlight, radius, radius);
    }
    for (int i = 0; i < m_items.size(); ++i) {
        const bool isSelected = i == selected;
        p.setFont(segmentFont(isSelected));
        p.setPen(isSelected ? theme.onAccentColor(theme.preset()) : foreground);
        p.drawText(segmentRect(i), Qt::AlignCenter, title(m_items.at(i)));
    }
}

void CustomSegmentedPicker::mouseMoveEvent(QMouseEvent* event) {
    const int index = indexAt(event->position());
    const QVariant hovered = index >= 0 ? m_items.at(index) : QVariant();
    if (hovered != m_hoveredItem) {
        m_hoveredItem = hovered;
        update();
    }
    ThemedControlFrame::mouseMoveEvent(event);
}

void CustomSegmentedPicker::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes the release come here.
    event->accept();
}

void CustomSegmentedPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        choose(indexAt(event->position()));
    ThemedControlFrame::mouseReleaseEvent(event);
}

void CustomSegmentedPicker::hoverChanged(bool hovered) {
    // The pointer's segment is known again at its next move.
    if (!hovered)
        m_hoveredItem = QVariant();
}
