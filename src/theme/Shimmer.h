#pragma once

#include <QGradientStops>
#include <QGraphicsEffect>
#include <QVariantAnimation>

class QWidget;

// A light band that sweeps across a widget's own drawing (the glyphs of a progress text) to show
// that work is going on. The widget keeps its colours; the band is visible only where the widget
// draws. It runs while the widget is shown and starts afresh each time the widget appears.
class Shimmer : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(qreal phase READ phase WRITE setPhase)
public:
    static constexpr qreal endPhase = 1.5;
    // Logical pixels the band moves per unit of phase.
    static constexpr qreal travel = 200.0;
    static constexpr int durationMs = 850;

    // Puts a shimmer on target (which takes ownership) and returns it.
    static Shimmer* apply(QWidget* target);

    qreal phase() const { return m_phase; }
    void setPhase(qreal phase);
    bool isRunning() const;

    // Gray at 50 %, white at 80 %, gray at 50 %, evenly spaced.
    static QGradientStops gradient();

    // The content with the band laid over it at phase (content in logical pixels of its own
    // device pixel ratio). What the effect draws.
    static QImage composite(const QImage& content, qreal phase);

protected:
    void draw(QPainter* painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Shimmer(QWidget* target);
    void start();
    void stop();

    qreal m_phase = 0.0;
    QVariantAnimation m_animation;
};
