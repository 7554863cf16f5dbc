#include "settings/integrations/PaneScrollArea.h"

#include "settings/integrations/PaneColors.h"
#include "theme/ThemeManager.h"

#include <QScrollBar>

namespace {
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}
} // namespace

PaneScrollArea::PaneScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &PaneScrollArea::applyTheme);
    applyTheme();
}

void PaneScrollArea::applyTheme() {
    verticalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 28px;"
            " margin: 2px 2px 2px 2px; }"
            "QScrollBar::handle:vertical:hover { background: %2; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(rgba(PaneColors::foreground(0.25)), rgba(PaneColors::foreground(0.45))));
}
