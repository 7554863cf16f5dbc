#include "rendering/SelectableTextView.h"

#include "rendering/InlineMarkupScanner.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {
constexpr qreal lineSpacing = 5;
constexpr qreal paragraphSpacing = 12;
constexpr qreal headingSpacing = 8;
constexpr qreal quoteIndent = 12;
constexpr qreal listIndentStep = 16;
constexpr qreal bulletOffset = 10;

// Spacing after a block; in the document it becomes the next block's top margin, so that the
// last block carries no trailing space.
qreal spacingAfter(const SelectableTextBlock& block) {
    return block.kind == SelectableTextBlock::Kind::Heading ? headingSpacing : paragraphSpacing;
}
} // namespace

SelectableTextView::SelectableTextView(QWidget* parent) : FittedTextEdit(parent) {
    setHeightPadding(4);
    // The selection colour is taken once, when the view is made.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, Theme::faded(Theme::accent(), 0.3));
    pal.setColor(QPalette::HighlightedText, Theme::foreground());
    setPalette(pal);
    document()->setDefaultFont(Theme::font(baseFontSize));
    m_colors = themeColors();
}

void SelectableTextView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange) {
        // Text added later to the last block takes the style as it is now.
        m_tail.index = -1;
        setBlocks(m_blocks);
    }
    FittedTextEdit::changeEvent(event);
}

int SelectableTextView::headingSize(int level) {
    return (4 - qMin(level, 3)) * 2 + 14;
}

SelectableTextView::Colors SelectableTextView::themeColors() {
    return {Theme::foreground().rgba(), Theme::background().rgba(),
            Theme::secondaryText(0.6).rgba()};
}

void SelectableTextView::setBlocks(const QList<SelectableTextBlock>& blocks) {
    const Colors colors = themeColors();
    if (colors != m_colors) {
        m_colors = colors;
        m_blocks = blocks;
        render(0);
        return;
    }
    qsizetype same = 0;
    const qsizetype common = qMin(blocks.size(), m_blocks.size());
    while (same < common && blocks[same] == m_blocks[same])
        ++same;
    if (same == blocks.size() && same == m_blocks.size())
        return;
    // The last block's text changed (a streaming paragraph grows at its end): what it shows
    // up to the first changed character stays in the document.
    if (same + 1 == m_blocks.size() && same < blocks.size() &&
        sameExceptText(m_blocks[same], blocks[same])) {
        QList<InlineRun> runs = InlineMarkupScanner::scan(blocks[same].text);
        const QList<InlineRun> shown =
            m_tail.index == same ? m_tail.runs : InlineMarkupScanner::scan(m_blocks[same].text);
        const qsizetype kept =
            sharedShownLength(m_blocks[same].text, shown, blocks[same].text, runs);
        m_blocks = blocks;
        render(same, kept, std::move(runs));
        return;
    }
    m_blocks = blocks;
    render(same);
}

bool SelectableTextView::sameExceptText(const SelectableTextBlock& a,
                                        const SelectableTextBlock& b) {
    return a.kind == b.kind && a.level == b.level && a.index == b.index && a.ordered == b.ordered &&
           a.indentLevel == b.indentLevel;
}

qsizetype SelectableTextView::sharedShownLength(QStringView before,
                                                const QList<InlineRun>& beforeRuns,
                                                QStringView after,
                                                const QList<InlineRun>& afterRuns) {
    qsizetype shown = 0;
    for (qsizetype i = 0; i < qMin(beforeRuns.size(), afterRuns.size()); ++i) {
        if (beforeRuns[i].style != afterRuns[i].style)
            break;
        const QStringView a = before.mid(beforeRuns[i].start, beforeRuns[i].length);
        const QStringView b = after.mid(afterRuns[i].start, afterRuns[i].length);
        qsizetype same = 0;
        while (same < a.size() && same < b.size() && a[same] == b[same])
            ++same;
        shown += same;
        if (same < a.size() || same < b.size())
            break;
    }
    return shown;
}

void SelectableTextView::render(qsizetype firstChanged, qsizetype keptShown,
                                QList<InlineRun> runs) {
    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    qsizetype first = firstChanged;
    if (keptShown >= 0) {
        // The block keeps its format and the text it shows up to `keptShown`; the rest of it
        // and the blocks after it are written anew. Only that block is laid out again.
        const Style style = m_tail.index == firstChanged ? m_tail.style : styleOf(firstChanged);
        const QTextBlock block = doc->findBlockByNumber(static_cast<int>(firstChanged));
        cursor.setPosition(block.position() + static_cast<int>(style.prefix.size() + keptShown));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        insertInline(cursor, m_blocks[firstChanged].text, runs, style.format, Theme::foreground(),
                     keptShown);
        m_tail = {firstChanged, style, std::move(runs)};
        ++first;
    } else {
        // The last block written below becomes the tail.
        m_tail.index = -1;
    }
    // Remove the blocks from the first changed one on. The document's first block stays (a
    // document always has one); later ones go with the line break before them, so that a group
    // that lost its last blocks keeps no empty block at its end and the blocks before keep
    // their formats.
    bool reuseBlock = true;
    if (first != firstChanged) {
        reuseBlock = false;
    } else if (first == 0) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    } else if (first < doc->blockCount()) {
        cursor.setPosition(doc->findBlockByNumber(static_cast<int>(first)).position() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        reuseBlock = false;
    } else {
        cursor.movePosition(QTextCursor::End);
        reuseBlock = false;
    }
    for (qsizetype i = first; i < m_blocks.size(); ++i) {
        appendBlock(cursor, i, reuseBlock);
        reuseBlock = false;
    }
    endEdit(cursor);
}

SelectableTextView::Style SelectableTextView::styleOf(qsizetype index) const {
    const SelectableTextBlock& block = m_blocks[index];
    const QColor foreground = Theme::foreground();

    Style style;
    style.block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    style.block.setTopMargin(index == 0 ? 0 : spacingAfter(m_blocks[index - 1]));
    style.format.setFont(Theme::font(baseFontSize));
    style.format.setForeground(foreground);

    switch (block.kind) {
    case SelectableTextBlock::Kind::Paragraph:
        break;
    case SelectableTextBlock::Kind::Heading:
        style.format.setFont(Theme::font(headingSize(block.level), QFont::Bold));
        break;
    case SelectableTextBlock::Kind::Blockquote:
        style.block.setLeftMargin(quoteIndent);
        style.format.setForeground(Theme::secondaryText(0.6));
        break;
    case SelectableTextBlock::Kind::ListItem: {
        // Bullet at indent - 10, text (and its wrapped lines) at indent; numbered items look
        // the same as bullets.
        const qreal indent = (block.indentLevel + 1) * listIndentStep;
        style.block.setLeftMargin(indent);
        style.block.setTextIndent(-bulletOffset);
        style.block.setTabPositions({QTextOption::Tab(bulletOffset - 0.5, QTextOption::LeftTab)});
        style.prefix = QStringLiteral("\u2022\t");
        break;
    }
    }
    return style;
}

void SelectableTextView::appendBlock(QTextCursor& cursor, qsizetype index, bool reuseBlock) {
    const Style style = styleOf(index);
    if (reuseBlock) {
        cursor.setBlockFormat(style.block);
        cursor.setBlockCharFormat(style.format);
    } else {
        cursor.insertBlock(style.block, style.format);
    }
    if (!style.prefix.isEmpty())
        cursor.insertText(style.prefix, style.format);
    QList<InlineRun> runs = InlineMarkupScanner::scan(m_blocks[index].text);
    insertInline(cursor, m_blocks[index].text, runs, style.format, Theme::foreground());
    m_tail = {index, style, std::move(runs)};
}

void SelectableTextView::insertInline(QTextCursor& cursor, QStringView text,
                                      const QList<InlineRun>& runs, const QTextCharFormat& format,
                                      const QColor& foreground, qsizetype skipShown) {
    for (const InlineRun& run : runs) {
        const qsizetype skip = qMin(skipShown, run.length);
        skipShown -= skip;
        if (skip == run.length)
            continue;
        const QString piece = text.mid(run.start + skip, run.length - skip).toString();
        QTextCharFormat runFormat = format;
        switch (run.style) {
        case InlineRun::Style::Plain:
            break;
        case InlineRun::Style::Bold:
            runFormat.setFontWeight(QFont::Bold);
            break;
        case InlineRun::Style::Italic:
            runFormat.setFontItalic(true);
            break;
        case InlineRun::Style::Code:
            runFormat.setFont(Theme::monospaced(codeFontSize));
            runFormat.setBackground(Theme::faded(foreground, 0.1));
            break;
        }
        cursor.insertText(piece, runFormat);
    }
}
