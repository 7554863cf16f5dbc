#include "theme/ThinScrollBar.h"

#include "theme/ThemeManager.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QScrollBar>
#include <QtMath>

namespace ThinScrollBar {

namespace {

// The space kept free above and below the track.
constexpr int endMargin = 4;

void style(QAbstractScrollArea* area, const QColor& text, int ends) {
    QColor handle = text;
    handle.setAlphaF(0.3f);
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { width: 8px; background: transparent; margin: %2px 2px "
            "%2px 0; } QScrollBar::handle:vertical { background: %1; border-radius: 3px; "
            "min-height: 24px; } QScrollBar::add-line:vertical, "
            "QScrollBar::sub-line:vertical { height: 0; } QScrollBar::add-page:vertical, "
            "QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(handle.name(QColor::HexArgb))
            .arg(ends));
}

QColor themeText() {
    const ThemeManager& theme = ThemeManager::shared();
    return theme.foregroundColor(theme.preset());
}

} // namespace

void apply(QAbstractScrollArea* area) {
    apply(area, themeText());
}

void apply(QAbstractScrollArea* area, const QColor& text) {
    style(area, text, endMargin);
}

void applyInsideCorners(QAbstractScrollArea* area, qreal cornerRadius) {
    style(area, themeText(), qMax(endMargin, qCeil(cornerRadius)));
}

} // namespace ThinScrollBar
