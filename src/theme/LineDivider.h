#pragma once

#include <QWidget>

// A one-pixel line in the text colour at an opacity: horizontal (the full width offered) or
// vertical.
class LineDivider : public QWidget {
    Q_OBJECT
public:
    explicit LineDivider(qreal opacity, Qt::Orientation orientation = Qt::Horizontal,
                         QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_opacity;
};
