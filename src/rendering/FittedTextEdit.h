#pragma once

#include <QTextEdit>

class QTextCursor;

// A read-only, selectable text view without frame, background or scroll bars that wraps at a
// given width and is exactly as tall as its text (plus a small padding), so that a stack of
// them shows the whole answer and the enclosing scroll area does the scrolling.
class FittedTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit FittedTextEdit(QWidget* parent = nullptr);

    void setWrapWidth(int width);
    int wrapWidth() const { return lineWrapColumnOrWidth(); }
    // Extra height below the text.
    void setHeightPadding(int padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Ends an edit of the document begun with cursor.beginEditBlock(). The view takes the height
    // of the edited text before the text edit learns of the new size, so the text edit never
    // sets itself up to scroll a text that was taller than the view for a moment.
    void endEdit(QTextCursor& cursor);

protected:
    // Follows the document's height; called by itself whenever the layout changes size.
    void fitHeight();

private:
    int m_heightPadding = 0;
    // Where the last edit of the document began.
    int m_changedFrom = 0;
};
