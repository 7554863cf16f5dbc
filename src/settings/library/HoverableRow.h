#pragma once

#include <QWidget>

// A list row whose buttons are part of it only while the pointer is over it: they are left out
// of the row (not merely transparent) otherwise, and the row repaints when the state changes.
class HoverableRow : public QWidget {
    Q_OBJECT
public:
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

protected:
    explicit HoverableRow(QWidget* parent = nullptr);

    // Puts the buttons side by side, 8 points apart, in a box shown only while hovered; returns
    // the box for the row's layout.
    QWidget* hoverButtons(QWidget* first, QWidget* second);
    // True keeps the row as it is when the pointer leaves, e.g. while a dialog opened from it is
    // up.
    virtual bool holdsHover() const { return false; }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
    QWidget* m_buttons = nullptr;
};
