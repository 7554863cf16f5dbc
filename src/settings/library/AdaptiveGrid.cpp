#include "settings/library/AdaptiveGrid.h"

#include <QResizeEvent>

AdaptiveGrid::AdaptiveGrid(int minimumColumn, int maximumColumn, int spacing, QWidget* parent)
    : QWidget(parent), m_minimumColumn(minimumColumn), m_maximumColumn(maximumColumn),
      m_spacing(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AdaptiveGrid::addItem(QWidget* item) {
    item->setParent(this);
    m_items.append(item);
    item->show();
    arrange(width(), true);
    updateGeometry();
}

void AdaptiveGrid::clear() {
    qDeleteAll(m_items);
    m_items.clear();
    updateGeometry();
}

int AdaptiveGrid::columnCount(int width) const {
    return qMax(1, (width + m_spacing) / (m_minimumColumn + m_spacing));
}

int AdaptiveGrid::arrange(int width, bool place) const {
    const int columns = columnCount(width);
    const int column =
        qMin(m_maximumColumn, qMax(m_minimumColumn, (width - (columns - 1) * m_spacing) / columns));
    int y = 0;
    for (qsizetype first = 0; first < m_items.size(); first += columns) {
        int rowHeight = 0;
        for (qsizetype i = first; i < qMin(first + columns, m_items.size()); ++i)
            rowHeight = qMax(rowHeight, m_items[i]->sizeHint().height());
        for (qsizetype i = first; i < qMin(first + columns, m_items.size()) && place; ++i) {
            const QSize hint = m_items[i]->sizeHint();
            const int itemWidth = qMin(hint.width(), column);
            const int x = int(i - first) * (column + m_spacing) + (column - itemWidth) / 2;
            m_items[i]->setGeometry(x, y + (rowHeight - hint.height()) / 2, itemWidth,
                                    hint.height());
        }
        y += rowHeight + m_spacing;
    }
    return m_items.isEmpty() ? 0 : y - m_spacing;
}

int AdaptiveGrid::heightForWidth(int width) const {
    return arrange(width, false);
}

QSize AdaptiveGrid::sizeHint() const {
    const int width = 3 * m_maximumColumn + 2 * m_spacing;
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveGrid::minimumSizeHint() const {
    return QSize(m_minimumColumn, heightForWidth(m_minimumColumn));
}

void AdaptiveGrid::resizeEvent(QResizeEvent* event) {
    arrange(event->size().width(), true);
    QWidget::resizeEvent(event);
}
