#pragma once

#include "models/QuickAction.h"
#include "theme/HoverButton.h"

#include <QPainterPath>

#include <functional>

// One action of the quick-actions menu, in the row or in the overflow popover: the action's title
// on a plain background that takes the theme's accent colour while the pointer is over it.
class QuickActionButton : public HoverButton {
    Q_OBJECT
public:
    static constexpr int height = 28;
    static constexpr int horizontalPadding = 8;
    static constexpr int hoverFadeMs = 150;

    explicit QuickActionButton(const QuickAction& action, QWidget* parent = nullptr);

    const QuickAction& action() const { return m_action; }

    // Runs when the button is clicked.
    std::function<void()> onTap;

    // The outline of the container, in this button's coordinates: the hover background is cut
    // to it, so that the container's rounded corners stay round.
    void setOuterClip(const QPainterPath& path);
    const QPainterPath& outerClip() const { return m_outerClip; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The menu's text: the system font at 12 pixels, medium weight.
    static QFont titleFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuickAction m_action;
    QPainterPath m_outerClip;
};
