#pragma once

#include <QWidget>

// A one-point horizontal rule in the text colour at a low opacity.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(qreal opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_opacity;
};
