#pragma once

#include <QWidget>

class QVBoxLayout;

// One area of the floating chat on the panel background: a rounded rectangle in the theme's
// background (glassy: a translucent backdrop under the glass tint), optionally outlined: in white
// at 12 % where the areas float over the desktop, in the window's edge colour on an opaque panel.
// The areas are not clipped to it.
class ChatPanelCard : public QWidget {
    Q_OBJECT
public:
    explicit ChatPanelCard(bool outlined, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_layout; }

    // The outline's colour and width over the desktop.
    static QColor outlineColor();
    static constexpr qreal outlineWidth = 0.5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_outlined;
    QVBoxLayout* m_layout;
};
