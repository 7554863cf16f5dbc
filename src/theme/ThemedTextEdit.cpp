#include "theme/ThemedTextEdit.h"

ThemedTextEdit::ThemedTextEdit(const QFont& font, QWidget* parent) : ThemedInput(font, parent) {
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
}
