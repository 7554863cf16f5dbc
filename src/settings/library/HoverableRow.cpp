#include "settings/library/HoverableRow.h"

#include "theme/ThemeManager.h"

#include <QHBoxLayout>

HoverableRow::HoverableRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget* HoverableRow::hoverButtons(QWidget* first, QWidget* second) {
    m_buttons = new QWidget;
    auto* layout = new QHBoxLayout(m_buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(first);
    layout->addWidget(second);
    m_buttons->setVisible(m_hovered);
    return m_buttons;
}

void HoverableRow::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (m_buttons)
        m_buttons->setVisible(hovered);
    update();
}

void HoverableRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void HoverableRow::leaveEvent(QEvent* event) {
    if (!holdsHover())
        setHovered(false);
    QWidget::leaveEvent(event);
}
