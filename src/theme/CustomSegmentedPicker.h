#pragma once

#include "theme/Hoverable.h"
#include "theme/ThemedControlFrame.h"

#include <QRectF>
#include <QVariant>
#include <QVariantAnimation>

#include <functional>

// Chooses one of a few items shown side by side as equal segments. The chosen segment is white
// text on the accent colour; a click moves that highlight to the clicked segment with a springy
// motion. Items are compared with QVariant equality; titleProvider names each segment.
class CustomSegmentedPicker : public Hoverable<ThemedControlFrame> {
    Q_OBJECT
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
public:
    explicit CustomSegmentedPicker(QWidget* parent = nullptr);

    void setItems(const QVariantList& items);
    QVariantList items() const { return m_items; }
    void setTitleProvider(std::function<QString(const QVariant&)> provider);
    QString title(const QVariant& item) const;

    QVariant selection() const { return m_selection; }
    // From outside: the highlight jumps to the item.
    void setSelection(const QVariant& item);

    // The segment under the pointer; invalid when none.
    QVariant hoveredItem() const { return m_hoveredItem; }

    // Geometry, for tests and hit-testing.
    QRectF segmentRect(int index) const;
    QRectF highlightRect() const { return m_highlight; }
    qreal segmentRadius() const { return qMax<qreal>(0, cornerRadius() - 2); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectionChanged(const QVariant& item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverChanged(bool hovered) override;

private:
    int indexAt(const QPointF& point) const;
    int selectedIndex() const;
    QRectF targetHighlight() const;
    void choose(int index);

    QVariantList m_items;
    std::function<QString(const QVariant&)> m_titleProvider;
    QVariant m_selection;
    QVariant m_hoveredItem;
    QRectF m_highlight;
    QVariantAnimation m_motion;
};
