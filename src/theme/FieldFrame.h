#pragma once

#include "theme/RoundedCard.h"
#include "theme/ThemedControlFrame.h"

#include <functional>

class QHBoxLayout;

// The frame of a text field: the control look (or a look of the view's own, asked at paint time)
// around the field, which sits inset by a padding in a row that other widgets (a leading symbol,
// trailing buttons) can share. Where asked, the outline takes another colour while the keyboard
// focus is inside.
class FieldFrame : public ThemedControlFrame {
    Q_OBJECT
public:
    using Look = RoundedCard::Look;

    // The control look: the faint field tint, the grey hairline, the control radius.
    static Look controlLook();
    // The control look with half the theme radius and, instead of the grey hairline, only a faint
    // edge that still shows where the tint barely differs from the pane.
    static Look softLook();

    explicit FieldFrame(QWidget* parent = nullptr);

    void setLook(std::function<Look()> look);
    void setFocusOutline(std::function<QColor()> color);
    bool hasFieldFocus() const;

    QHBoxLayout* row() const { return m_row; }
    void setPadding(int horizontal, int vertical);

    QColor fillColor() const override;
    qreal cornerRadius() const override;
    QColor outlineColor() const override;
    qreal outlineWidth() const override;

private:
    Look look() const;

    std::function<Look()> m_look;
    std::function<QColor()> m_focusOutline;
    QHBoxLayout* m_row;
};
