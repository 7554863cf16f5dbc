#pragma once

#include <QWidget>

// The credit usage bar of the Account pane: a thin rounded track as wide as the card and over it
// a fill of 240 × fraction pixels, red above 90 % and in the accent colour otherwise.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    explicit UsageBar(QWidget* parent = nullptr);

    void setFraction(double fraction);
    qreal fillWidth() const;
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
};
