#include "settings/library/HoverableRow.h"

#include <QHBoxLayout>

HoverableRow::HoverableRow(QWidget* parent) : Hoverable<QWidget>(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget* HoverableRow::hoverButtons(QWidget* first, QWidget* second) {
    m_buttons = new QWidget;
    auto* layout = new QHBoxLayout(m_buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(first);
    layout->addWidget(second);
    m_buttons->setVisible(isHovered());
    return m_buttons;
}

void HoverableRow::hoverChanged(bool hovered) {
    if (m_buttons)
        m_buttons->setVisible(hovered);
}
