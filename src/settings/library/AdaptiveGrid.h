#pragma once

#include <QWidget>

// Lays its items out in as many columns as fit, each column at least minimumColumn wide and at
// most maximumColumn, with the given spacing between columns and rows; each item keeps its own
// size (no wider than its column) and sits in the middle of its cell.
class AdaptiveGrid : public QWidget {
    Q_OBJECT
public:
    AdaptiveGrid(int minimumColumn, int maximumColumn, int spacing, QWidget* parent = nullptr);

    void addItem(QWidget* item);
    // Deletes every item.
    void clear();
    QList<QWidget*> items() const { return m_items; }

    int columnCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the items for the width (when place is true) and returns the height they take.
    int arrange(int width, bool place) const;

    int m_minimumColumn;
    int m_maximumColumn;
    int m_spacing;
    QList<QWidget*> m_items;
};
