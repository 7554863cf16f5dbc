#include "theme/FieldFrame.h"

#include "theme/Theme.h"

#include <QApplication>
#include <QHBoxLayout>

FieldFrame::Look FieldFrame::controlLook() {
    return {.fill = Theme::fieldTint(),
            .outline = Theme::hairline(),
            .outlineWidth = 0.5,
            .radius = Theme::controlRadius()};
}

FieldFrame::Look FieldFrame::softLook() {
    Look look = controlLook();
    look.outline = Theme::hairline(0.3);
    look.radius = Theme::radius() * 0.5;
    return look;
}

FieldFrame::FieldFrame(QWidget* parent) : ThemedControlFrame(parent), m_look(controlLook) {
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(8);
}

void FieldFrame::setLook(std::function<Look()> look) {
    m_look = std::move(look);
    updateLook();
}

void FieldFrame::setFocusOutline(std::function<QColor()> color) {
    if (!m_focusOutline)
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (isAncestorOf(old) || isAncestorOf(now))
                updateLook();
        });
    m_focusOutline = std::move(color);
    updateLook();
}

bool FieldFrame::hasFieldFocus() const {
    return isAncestorOf(QApplication::focusWidget());
}

void FieldFrame::setPadding(int horizontal, int vertical) {
    m_row->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

FieldFrame::Look FieldFrame::look() const {
    return m_look ? m_look() : controlLook();
}

QColor FieldFrame::fillColor() const {
    return look().fill;
}

qreal FieldFrame::cornerRadius() const {
    return look().radius;
}

QColor FieldFrame::outlineColor() const {
    if (m_focusOutline && hasFieldFocus())
        return m_focusOutline();
    const Look current = look();
    return current.outlineWidth > 0 ? current.outline : QColor();
}

qreal FieldFrame::outlineWidth() const {
    return look().outlineWidth;
}
