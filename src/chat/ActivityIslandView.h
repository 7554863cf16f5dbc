#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

class ActivityIslandViewModel;

// The activity island's drawing: a black pill hanging from the top edge of the screen, with the
// agent's status line over three pulsing bars and the name of the tool in use. Draws nothing while
// the model is not visible. The bars run only while the pill is on screen.
class ActivityIslandView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal topRadius = 0;
    static constexpr qreal bottomRadius = 20;
    static constexpr int sideInset = 18;
    static constexpr int bottomInset = 10;
    static constexpr int rowSpacing = 6;

    explicit ActivityIslandView(ActivityIslandViewModel* model, QWidget* parent = nullptr);

    // The pill's outline in rect: square top corners of topRadius, round bottom corners of
    // bottomRadius, both limited to half the width.
    static QPainterPath notchPath(const QRectF& rect, qreal topRadius, qreal bottomRadius);

    // What the two lines read: the status, or "Thinking..." while it is empty; the tool, or
    // "Working" while it is empty.
    QString detailText() const;
    QString titleText() const;

    bool areBarsAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateBars();
    // How far bar `index` has grown, 0 to 1.
    qreal barLevel(int index) const;
    void paintPill(QPainter& painter, const QRectF& area) const;
    void paintLines(QPainter& painter, const QRectF& area) const;
    void paintBars(QPainter& painter, const QRectF& area) const;

    QPointer<ActivityIslandViewModel> m_model;
    QVariantAnimation m_bars;
};
