#pragma once

#include "theme/HoverButton.h"

#include <functional>

class QPainter;

// A small labelled chip of the chat header: an optional symbol and a short text on the theme's
// background, rounded with the theme's radius. A chip that is not selected shows its text dimmed.
class GlassChip : public HoverButton {
    Q_OBJECT
public:
    GlassChip(const QString& text, const QString& icon, bool isSelected, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    bool isSelected() const { return m_isSelected; }
    // Repaints only when the selection changes.
    void setSelected(bool selected);

    // Called with true when the pointer enters the chip and false when it leaves.
    std::function<void(bool)> onHover;

    QSize sizeHint() const override;

    // The chip's rounded background in the theme's colours with its faint rim; the tooltip above
    // the chips wears the same.
    static void paintBackground(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged(bool hovered) override;

private:
    QString m_icon;
    bool m_isSelected;
};
