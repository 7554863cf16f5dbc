#pragma once

#include <QPlainTextEdit>

// Read-only, selectable plain text of any length, wrapped within the view's width (a long word
// breaks anywhere) and scrolled beyond it. The text may be megabytes long (a server frame may be),
// so it is held in pieces of a few thousand characters, each a block of its own, and only the
// pieces in view are ever laid out. A long line goes on across the seams, each ending a piece
// after a space where one is near; copying gives the text back without them, every line break
// (carriage returns too) as "\n".
class LongTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int pieceLength = 2048;

    // `margin` surrounds the text inside the view.
    LongTextView(const QString& text, const QFont& font, int margin, QWidget* parent = nullptr);

    // The text's height, margins included, when the view is `width` wide, found by laying out
    // its first pieces only as far as `limit`: at least `limit` when it is taller.
    int textHeight(int width, int limit) const;
    // The whole text, as given.
    QString text() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    QString textBetween(int start, int end) const;
};
