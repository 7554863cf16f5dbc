#pragma once

#include "models/QuickAction.h"

#include <QAbstractButton>
#include <QPainterPath>
#include <QVariantAnimation>

#include <functional>

// One action of the quick-actions menu, in the row or in the overflow popover: the action's title
// on a plain background that takes the theme's accent colour while the pointer is over it.
class QuickActionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int height = 28;
    static constexpr int horizontalPadding = 8;
    static constexpr int hoverFadeMs = 150;

    explicit QuickActionButton(const QuickAction& action, QWidget* parent = nullptr);

    const QuickAction& action() const { return m_action; }
    bool isHovered() const { return m_hovered; }
    // How far the accent background has faded in, 0 to 1.
    qreal hoverProgress() const { return m_hoverProgress; }

    // Runs when the button is clicked.
    std::function<void()> onTap;

    // The outline of the container, in this button's coordinates: the hover background is cut
    // to it, so that the container's rounded corners stay round.
    void setOuterClip(const QPainterPath& path);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The menu's text: the system font at 12 pixels, medium weight.
    static QFont titleFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    QuickAction m_action;
    bool m_hovered = false;
    qreal m_hoverProgress = 0;
    QPainterPath m_outerClip;
    QVariantAnimation m_hoverAnimation;
};
