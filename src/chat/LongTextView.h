#pragma once

#include <QPlainTextEdit>

// Read-only, selectable plain text of any length, wrapped within the view's width (a long word
// breaks anywhere) and scrolled beyond it. The text may be megabytes long (a server frame may be),
// so it is held in chunks of some thousand characters, each a block of its own, and only the
// chunks in view are ever laid out. A chunk ends at one of the text's own line breaks where it
// can, so that text of ordinary lines and paragraphs wraps as one. Only a single line longer than
// a chunk goes on across a seam, which on screen ends a wrapped line early, after a space where
// one is near; copying gives the text back without seams, every line break (carriage returns too)
// as "\n".
class LongTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    // A chunk is laid out whole once any of it is in view: a hundred lines or so, in a few ms.
    static constexpr int chunkLength = 8192;

    // `margin` surrounds the text inside the view.
    LongTextView(const QString& text, const QFont& font, int margin, QWidget* parent = nullptr);

    // The text's height, margins included, when the view is `width` wide, found by laying out
    // its first chunks only as far as `limit`: at least `limit` when it is taller.
    int textHeight(int width, int limit) const;
    // The whole text, as given.
    QString text() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    QString textBetween(int start, int end) const;
};
