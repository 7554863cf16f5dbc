#include "settings/library/ThemedLineEdit.h"

#include "settings/library/LibraryLook.h"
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

void ThemedLineEdit::applyTheme() {
    setPalette(LibraryLook::inputPalette(palette(), 0.6));
}
