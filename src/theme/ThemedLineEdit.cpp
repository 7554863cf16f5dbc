#include "theme/ThemedLineEdit.h"

ThemedLineEdit::ThemedLineEdit(const QFont& font, const QString& placeholder, QWidget* parent)
    : ThemedInput(font, parent) {
    setFrame(false);
    setPlaceholderText(placeholder);
    setTextMargins(0, 0, 0, 0);
}
