#include "theme/ThemedLineEdit.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QEvent>

ThemedLineEdit::ThemedLineEdit(const QFont& font, const QString& placeholder, QWidget* parent)
    : QLineEdit(parent) {
    setFrame(false);
    setFont(font);
    setPlaceholderText(placeholder);
    setTextMargins(0, 0, 0, 0);
    applyTheme();
}

void ThemedLineEdit::setPlaceholderOpacity(qreal opacity) {
    m_placeholderOpacity = opacity;
    applyTheme();
}

void ThemedLineEdit::applyTheme() {
    setPalette(Theme::inputPalette(palette(), m_placeholderOpacity));
}

void ThemedLineEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QLineEdit::changeEvent(event);
}
