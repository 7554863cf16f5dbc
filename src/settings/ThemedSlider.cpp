#include "settings/ThemedSlider.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

ThemedSlider::ThemedSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ThemedSlider::sizeHint() const {
    return QSize(200, int(knobDiameter) + 6);
}

QSize ThemedSlider::minimumSizeHint() const {
    return QSize(60, int(knobDiameter) + 6);
}

QRectF ThemedSlider::grooveRect() const {
    const qreal half = knobDiameter / 2;
    return QRectF(half, height() / 2.0 - 2, width() - knobDiameter, 4);
}

int ThemedSlider::valueAt(qreal x) const {
    const QRectF groove = grooveRect();
    const qreal span = qMax<qreal>(1, groove.width());
    return QStyle::sliderValueFromPosition(minimum(), maximum(), qRound(x - groove.left()),
                                           qRound(span));
}

void ThemedSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
    triggerAction(QAbstractSlider::SliderMove);
    event->accept();
}

void ThemedSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void ThemedSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (isSliderDown())
        setSliderDown(false);
    event->accept();
}

void ThemedSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF groove = grooveRect();
    const int span = qMax(1, qRound(groove.width()));
    const qreal position = groove.left() + QStyle::sliderPositionFromValue(minimum(), maximum(),
                                                                           sliderPosition(), span);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::foreground(0.15));
    p.drawRoundedRect(groove, 2, 2);
    p.setBrush(Theme::accent());
    p.drawRoundedRect(
        QRectF(groove.left(), groove.top(), position - groove.left(), groove.height()), 2, 2);

    const QRectF knob(position - knobDiameter / 2, height() / 2.0 - knobDiameter / 2, knobDiameter,
                      knobDiameter);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawEllipse(knob.translated(0, 1));
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    p.drawEllipse(knob);
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(knob.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
}
