#pragma once

#include <QAbstractButton>

// One entry of a themed menu's list: the title, and when selected white text on the accent
// colour with a checkmark; a faint foreground tint while hovered.
class MenuOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuOptionRow(const QString& title, bool isSelected, QWidget* parent = nullptr);

    QString title() const { return text(); }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_selected;
    bool m_hovered = false;
};
