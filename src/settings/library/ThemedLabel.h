#pragma once

#include <QColor>
#include <QLabel>

#include <functional>

// A label in a fixed font whose text colour is read from the theme, again after every theme
// change.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, const QFont& font, std::function<QColor()> color,
                QWidget* parent = nullptr);

    void setColor(std::function<QColor()> color);
    QColor color() const;

private:
    void applyColor();

    std::function<QColor()> m_color;
};
