#include "settings/library/ThemedLabel.h"

#include "theme/ThemeManager.h"

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, std::function<QColor()> color,
                         QWidget* parent)
    : QLabel(text, parent), m_color(std::move(color)) {
    setFont(font);
    setTextFormat(Qt::PlainText);
    applyColor();
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &ThemedLabel::applyColor);
}

void ThemedLabel::setColor(std::function<QColor()> color) {
    m_color = std::move(color);
    applyColor();
}

QColor ThemedLabel::color() const {
    return m_color ? m_color() : palette().color(QPalette::WindowText);
}

void ThemedLabel::applyColor() {
    if (!m_color)
        return;
    QPalette p = palette();
    const QColor color = m_color();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}
