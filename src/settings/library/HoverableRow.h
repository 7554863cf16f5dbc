#pragma once

#include "theme/Hoverable.h"

#include <QWidget>

// A list row whose buttons are part of it only while the pointer is over it: they are left out
// of the row (not merely transparent) otherwise, and the row repaints when the state changes.
class HoverableRow : public Hoverable<QWidget> {
    Q_OBJECT
protected:
    explicit HoverableRow(QWidget* parent = nullptr);

    // Puts the buttons side by side, 8 points apart, in a box shown only while hovered; returns
    // the box for the row's layout.
    QWidget* hoverButtons(QWidget* first, QWidget* second);

    void hoverChanged(bool hovered) override;

private:
    QWidget* m_buttons = nullptr;
};
