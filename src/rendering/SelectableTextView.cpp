#include "rendering/SelectableTextView.h"

#include "rendering/InlineMarkupScanner.h"
#include "rendering/RenderTheme.h"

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
    RenderTheme& theme = RenderTheme::shared();
    // The selection colour is taken once, when the view is made.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, RenderTheme::withAlpha(theme.accent(), 0.3));
    pal.setColor(QPalette::HighlightedText, theme.foreground());
    setPalette(pal);
    document()->setDefaultFont(RenderTheme::font(baseFontSize));
    m_fingerprint = themeFingerprint();
    connect(&theme, &RenderTheme::changed, this, [this] { setBlocks(m_blocks); });
}

int SelectableTextView::headingSize(int level) {
    return (4 - qMin(level, 3)) * 2 + 14;
}

QString SelectableTextView::themeFingerprint() const {
    const RenderTheme& theme = RenderTheme::shared();
    return theme.foreground().name(QColor::HexArgb) + u'-' +
           theme.background().name(QColor::HexArgb);
}

void SelectableTextView::setBlocks(const QList<SelectableTextBlock>& blocks) {
    const QString fingerprint = themeFingerprint();
    if (fingerprint != m_fingerprint) {
        m_fingerprint = fingerprint;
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
    m_blocks = blocks;
    render(same);
}

void SelectableTextView::render(qsizetype firstChanged) {
    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    // Empty the blocks from the first changed one on, keeping that block itself (a document
    // always has one) so that the blocks before it keep their formats.
    bool reuseBlock = true;
    if (firstChanged == 0) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    } else if (firstChanged < doc->blockCount()) {
        cursor.setPosition(doc->findBlockByNumber(static_cast<int>(firstChanged)).position());
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        cursor.movePosition(QTextCursor::End);
        reuseBlock = false;
    }
    for (qsizetype i = firstChanged; i < m_blocks.size(); ++i) {
        appendBlock(cursor, i, reuseBlock);
        reuseBlock = false;
    }
    cursor.endEditBlock();
    fitHeight();
}

void SelectableTextView::appendBlock(QTextCursor& cursor, qsizetype index, bool reuseBlock) {
    const SelectableTextBlock& block = m_blocks[index];
    const QColor foreground = RenderTheme::shared().foreground();

    QTextBlockFormat blockFormat;
    blockFormat.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    blockFormat.setTopMargin(index == 0 ? 0 : spacingAfter(m_blocks[index - 1]));
    QTextCharFormat format;
    format.setFont(RenderTheme::font(baseFontSize));
    format.setForeground(foreground);

    QString prefix;
    switch (block.kind) {
    case SelectableTextBlock::Kind::Paragraph:
        break;
    case SelectableTextBlock::Kind::Heading:
        format.setFont(RenderTheme::font(headingSize(block.level), QFont::Bold));
        break;
    case SelectableTextBlock::Kind::Blockquote:
        blockFormat.setLeftMargin(quoteIndent);
        format.setForeground(RenderTheme::withAlpha(foreground, 0.6));
        break;
    case SelectableTextBlock::Kind::ListItem: {
        // Bullet at indent - 10, text (and its wrapped lines) at indent; numbered items look
        // the same as bullets.
        const qreal indent = (block.indentLevel + 1) * listIndentStep;
        blockFormat.setLeftMargin(indent);
        blockFormat.setTextIndent(-bulletOffset);
        blockFormat.setTabPositions({QTextOption::Tab(bulletOffset - 0.5, QTextOption::LeftTab)});
        prefix = QStringLiteral("\u2022\t");
        break;
    }
    }

    if (reuseBlock) {
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(format);
    } else {
        cursor.insertBlock(blockFormat, format);
    }
    if (!prefix.isEmpty())
        cursor.insertText(prefix, format);
    insertInline(cursor, block.text, format, foreground);
}

void SelectableTextView::insertInline(QTextCursor& cursor, QStringView text,
                                      const QTextCharFormat& format, const QColor& foreground) {
    for (const InlineRun& run : InlineMarkupScanner::scan(text)) {
        const QString piece = text.mid(run.start, run.length).toString();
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
            runFormat.setFont(RenderTheme::monospaceFont(codeFontSize));
            runFormat.setBackground(RenderTheme::withAlpha(foreground, 0.1));
            break;
        }
        cursor.insertText(piece, runFormat);
    }
}
