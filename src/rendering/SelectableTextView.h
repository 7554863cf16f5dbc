#pragma once

#include "rendering/ContentSegment.h"
#include "rendering/FittedTextEdit.h"
#include "rendering/InlineMarkupScanner.h"

#include <QRgb>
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

protected:
    void changeEvent(QEvent* event) override;

private:
    // A block's formats and the text shown before its own (a list item's bullet).
    struct Style {
        QTextBlockFormat block;
        QTextCharFormat format;
        QString prefix;
    };

    // The text colours the document was written in; other colours leave it as it is.
    struct Colors {
        QRgb foreground = 0;
        QRgb background = 0;
        // The quotes'.
        QRgb secondary = 0;
        friend bool operator==(const Colors&, const Colors&) = default;
    };
    // The last block as the document shows it, so that text added to it while an answer streams
    // is styled without working its style and runs out again.
    struct Tail {
        qsizetype index = -1;
        Style style;
        QList<InlineRun> runs;
    };

    // Rewrites the document from block `firstChanged` on; with `keptShown` >= 0, that block keeps
    // its format and the first `keptShown` characters it shows, and `runs` are its inline runs.
    void render(qsizetype firstChanged, qsizetype keptShown = -1, QList<InlineRun> runs = {});
    void appendBlock(QTextCursor& cursor, qsizetype index, bool reuseBlock);
    Style styleOf(qsizetype index) const;
    // Appends `text` at the cursor, its inline `runs` styled on top of `format`, leaving out the
    // first `skipShown` characters it shows.
    static void insertInline(QTextCursor& cursor, QStringView text, const QList<InlineRun>& runs,
                             const QTextCharFormat& format, const QColor& foreground,
                             qsizetype skipShown = 0);
    // How many of the characters `before` shows `after` shows the same way, from the start:
    // equal characters in equal inline styles.
    static qsizetype sharedShownLength(QStringView before, const QList<InlineRun>& beforeRuns,
                                       QStringView after, const QList<InlineRun>& afterRuns);
    static bool sameExceptText(const SelectableTextBlock& a, const SelectableTextBlock& b);
    static Colors themeColors();

    QList<SelectableTextBlock> m_blocks;
    Colors m_colors;
    Tail m_tail;
};
