#include "theme/ThemedTextEdit.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThinScrollBar.h"

#include <QEvent>

ThemedTextEdit::ThemedTextEdit(const QFont& font, QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setFont(font);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    applyTheme();
}

void ThemedTextEdit::setPlaceholderOpacity(qreal opacity) {
    m_placeholderOpacity = opacity;
    applyTheme();
}

void ThemedTextEdit::applyTheme() {
    setPalette(Theme::inputPalette(palette(), m_placeholderOpacity));
    ThinScrollBar::apply(this);
}

void ThemedTextEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QPlainTextEdit::changeEvent(event);
}
