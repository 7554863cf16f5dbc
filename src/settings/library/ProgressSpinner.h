#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

// An indeterminate progress indicator: a ring of spokes whose brightest spoke turns. It only runs
// while shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);

    void setDiameter(int diameter);
    // The spokes' colour; the theme's text colour when unset.
    void setColor(std::function<QColor()> color);

    bool isSpinning() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int spokes = 8;

    int m_diameter = 18;
    int m_step = 0;
    std::function<QColor()> m_color;
    QTimer m_timer;
};
