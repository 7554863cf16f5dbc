#include "settings/SettingsScrollArea.h"

#include "settings/SettingsTheme.h"
#include "theme/ThemeManager.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

SettingsScrollArea::SettingsScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setWidget(m_content);

    restyle();
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &SettingsScrollArea::restyle);
}

void SettingsScrollArea::restyle() {
    // Only the scroll bar is styled; the rest of the pane draws itself.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; min-height: 24px;"
                       " border-radius: 3px; margin: 2px 2px 2px 2px; }"
                       "QScrollBar::handle:vertical:hover { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }")
            .arg(rgba(SettingsTheme::foreground(0.25)), rgba(SettingsTheme::foreground(0.4))));
}
