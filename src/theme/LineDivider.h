#pragma once

#include <QWidget>

#include <functional>

// A one-pixel line in a theme colour: horizontal (the full width offered) or vertical.
class LineDivider : public QWidget {
    Q_OBJECT
public:
    // In the foreground colour at an opacity.
    explicit LineDivider(qreal opacity, Qt::Orientation orientation = Qt::Horizontal,
                         QWidget* parent = nullptr);

    std::function<QColor()> color;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
};
