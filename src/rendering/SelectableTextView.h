#pragma once

#include "rendering/ContentSegment.h"
#include "rendering/FittedTextEdit.h"

#include <QTextCharFormat>

class QTextCursor;

// One text group of an answer as a single block of rich text that can be selected across its
// paragraphs, headings, quotes and list items and copied. Setting new blocks rewrites only the
// text from the first block that changed, so an answer that grows at its end costs little.
class SelectableTextView : public FittedTextEdit {
    Q_OBJECT
public:
    static constexpr int baseFontSize = 14;
    static constexpr int codeFontSize = 13;

    explicit SelectableTextView(QWidget* parent = nullptr);

    void setBlocks(const QList<SelectableTextBlock>& blocks);
    const QList<SelectableTextBlock>& blocks() const { return m_blocks; }

    // The width the text wraps to: the width of the message column.
    void setBaseWidth(int width) { setWrapWidth(width); }
    int baseWidth() const { return wrapWidth(); }

    // Heading size for a level: 20, 18, then 16 for level 3 and deeper.
    static int headingSize(int level);

    // Appends `text` at the cursor with its inline runs styled on top of `format`, leaving out
    // the first `skipShown` characters it shows.
    static void insertInline(QTextCursor& cursor, QStringView text, const QTextCharFormat& format,
                             const QColor& foreground, qsizetype skipShown = 0);
    // How many of the characters `before` shows `after` shows the same way, from the start:
    // equal characters in equal inline styles.
    static qsizetype sharedShownLength(QStringView before, QStringView after);

protected:
    void changeEvent(QEvent* event) override;

private:
    // A block's formats and the text shown before its own (a list item's bullet).
    struct Style {
        QTextBlockFormat block;
        QTextCharFormat format;
        QString prefix;
    };

    // Rewrites the document from block `firstChanged` on; with `keptShown` >= 0, that block keeps
    // its format and the first `keptShown` characters it shows.
    void render(qsizetype firstChanged, qsizetype keptShown = -1);
    void appendBlock(QTextCursor& cursor, qsizetype index, bool reuseBlock);
    Style styleOf(qsizetype index) const;
    static bool sameExceptText(const SelectableTextBlock& a, const SelectableTextBlock& b);
    QString themeFingerprint() const;

    QList<SelectableTextBlock> m_blocks;
    QString m_fingerprint;
};
