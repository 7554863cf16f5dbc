#include "settings/ThemedLineEdit.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"

ThemedLineEdit::ThemedLineEdit(const QFont& font, const QString& placeholder, QWidget* parent)
    : QLineEdit(parent) {
    setFrame(false);
    setFont(font);
    setPlaceholderText(placeholder);
    setTextMargins(0, 0, 0, 0);
    applyTheme();
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &ThemedLineEdit::applyTheme);
}

void ThemedLineEdit::setPlaceholderOpacity(qreal opacity) {
    m_placeholderOpacity = opacity;
    applyTheme();
}

void ThemedLineEdit::applyTheme() {
    setPalette(Theme::inputPalette(palette(), m_placeholderOpacity));
}
