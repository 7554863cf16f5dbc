#include "rendering/FittedTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtMath>

FittedTextEdit::FittedTextEdit(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Read-only text shows no caret, even with keyboard selection.
    setCursorWidth(0);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(400);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &FittedTextEdit::fitHeight);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int from, int, int) { m_changedFrom = from; });
    fitHeight();
}

void FittedTextEdit::endEdit(QTextCursor& cursor) {
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    {
        const QSignalBlocker quiet(layout);
        cursor.endEditBlock();
    }
    // What the held-back signals of the layout would have set off: the view takes the text's
    // height, whose resize lets the text edit work out its (empty) scroll range, and the text is
    // repainted from the first change down.
    fitHeight();
    const QTextBlock changed = document()->findBlock(m_changedFrom);
    const int top = changed.isValid() ? qFloor(layout->blockBoundingRect(changed).top()) : 0;
    viewport()->update(0, top, viewport()->width(), qMax(0, viewport()->height() - top));
}

void FittedTextEdit::setWrapWidth(int width) {
    if (width <= 0 || width == lineWrapColumnOrWidth())
        return;
    setLineWrapColumnOrWidth(width);
    updateGeometry();
    fitHeight();
}

void FittedTextEdit::setHeightPadding(int padding) {
    m_heightPadding = padding;
    fitHeight();
}

void FittedTextEdit::fitHeight() {
    const int height = qCeil(document()->size().height()) + m_heightPadding;
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

QSize FittedTextEdit::sizeHint() const {
    return {lineWrapColumnOrWidth(), height()};
}

QSize FittedTextEdit::minimumSizeHint() const {
    return {0, height()};
}
