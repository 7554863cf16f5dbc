#pragma once

#include "theme/HoverButton.h"

// One entry of a themed menu's list: the title, and when selected white text on the accent
// colour with a checkmark; a faint foreground tint while hovered.
class MenuOptionRow : public HoverButton {
    Q_OBJECT
public:
    MenuOptionRow(const QString& title, bool isSelected, QWidget* parent = nullptr);

    QString title() const { return text(); }
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
};
