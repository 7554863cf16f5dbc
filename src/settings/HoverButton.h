#pragma once

#include <QAbstractButton>

// A plain button (no platform chrome; subclasses draw it) that knows whether the pointer is over
// it and repaints when that changes. It takes no focus from a click.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }

signals:
    void hoveredChanged(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    bool m_hovered = false;
};
