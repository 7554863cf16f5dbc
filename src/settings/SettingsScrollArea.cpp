#include "settings/SettingsScrollArea.h"

#include "theme/ThemeManager.h"
#include "theme/ThinScrollBar.h"

SettingsScrollArea::SettingsScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::NoRole);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    restyle();
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &SettingsScrollArea::restyle);
}

QVBoxLayout* SettingsScrollArea::contentLayout() {
    // The column is made on first use: setWidget deletes the widget it replaces, so a column
    // made up front would be lost under an owner that brings its own content.
    if (!m_layout || widget() != m_layout->parentWidget()) {
        auto* column = new QWidget;
        column->setAutoFillBackground(false);
        m_layout = new QVBoxLayout(column);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        setWidget(column);
    }
    return m_layout;
}

void SettingsScrollArea::restyle() {
    ThinScrollBar::apply(this);
}
