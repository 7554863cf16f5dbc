#include "theme/ThinScrollBar.h"

#include "theme/ThemeManager.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QScrollBar>

namespace ThinScrollBar {

void apply(QAbstractScrollArea* area) {
    const ThemeManager& theme = ThemeManager::shared();
    apply(area, theme.foregroundColor(theme.preset()));
}

void apply(QAbstractScrollArea* area, const QColor& text) {
    QColor handle = text;
    handle.setAlphaF(0.3f);
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { width: 8px; background: transparent; margin: 4px 2px "
            "4px 0; } QScrollBar::handle:vertical { background: %1; border-radius: 3px; "
            "min-height: 24px; } QScrollBar::add-line:vertical, "
            "QScrollBar::sub-line:vertical { height: 0; } QScrollBar::add-page:vertical, "
            "QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(handle.name(QColor::HexArgb)));
}

} // namespace ThinScrollBar
