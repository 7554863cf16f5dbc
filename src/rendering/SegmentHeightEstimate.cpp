#include "rendering/SegmentHeightEstimate.h"

#include "rendering/DownloadableImageView.h"
#include "rendering/MarkdownMessageView.h"
#include "rendering/SelectableTextView.h"
#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QtMath>

namespace {
// The metrics of the fonts the views use, read once: the fonts do not change while we run.
struct Metrics {
    QFontMetricsF text{Theme::font(SelectableTextView::baseFontSize)};
    QFontMetricsF headings[3]{
        QFontMetricsF(Theme::font(SelectableTextView::headingSize(1), QFont::Bold)),
        QFontMetricsF(Theme::font(SelectableTextView::headingSize(2), QFont::Bold)),
        QFontMetricsF(Theme::font(SelectableTextView::headingSize(3), QFont::Bold))};
    QFontMetricsF code{Theme::monospaced(SelectableTextView::codeFontSize)};
    QFontMetricsF small{Theme::font(10)};
};

const Metrics& metrics() {
    static const Metrics shared;
    return shared;
}

// Lines of `length` characters of average width wrapped at `width`.
int wrappedLines(qsizetype length, qreal charWidth, qreal width) {
    return qMax(1, qCeil(length * charWidth / qMax<qreal>(1, width)));
}

int textGroupHeight(const QList<SelectableTextBlock>& blocks, int width) {
    // The spacing the text view puts between lines and blocks, and below its text.
    constexpr qreal lineGap = 5;
    constexpr qreal blockGap = 12;
    constexpr qreal headingGap = 8;
    constexpr int padding = 4;
    const Metrics& m = metrics();
    qreal height = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const SelectableTextBlock& block = blocks[i];
        if (i > 0)
            height +=
                blocks[i - 1].kind == SelectableTextBlock::Kind::Heading ? headingGap : blockGap;
        const QFontMetricsF& font = block.kind == SelectableTextBlock::Kind::Heading
                                        ? m.headings[qBound(1, block.level, 3) - 1]
                                        : m.text;
        qreal indent = 0;
        if (block.kind == SelectableTextBlock::Kind::ListItem)
            indent = (block.indentLevel + 1) * 16;
        else if (block.kind == SelectableTextBlock::Kind::Blockquote)
            indent = 12;
        const int lines = wrappedLines(block.text.size(), font.averageCharWidth(), width - indent);
        height += lines * (font.height() + lineGap);
    }
    return qCeil(height) + padding;
}

int codeBlockHeight(const QString& code, int width) {
    constexpr int padding = 12;
    const Metrics& m = metrics();
    // The header: a line of small text between 8 pixels above and below, in a tool button.
    const qreal header = m.small.height() + 2 * 8 + 6;
    const qreal codeWidth = width - 2 * padding;
    int lines = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = code.indexOf(u'\n', start);
        const qsizetype length = (end < 0 ? code.size() : end) - start;
        lines += wrappedLines(length, m.code.horizontalAdvance(u'x'), codeWidth);
        if (end < 0)
            break;
        start = end + 1;
    }
    return qCeil(header + lines * m.code.lineSpacing()) + 2 * padding;
}

int imageHeight() {
    // The placeholder: a busy bar over a line of small text, padded above and below.
    constexpr int busyBar = 6;
    constexpr int spacing = 6;
    return 2 * DownloadableImageView::placeholderPadding + busyBar + spacing +
           qCeil(metrics().small.height()) + 2 * MarkdownMessageView::imagePadding;
}
} // namespace

int SegmentHeightEstimate::of(const ContentSegment& segment, int width) {
    switch (segment.kind) {
    case ContentSegment::Kind::TextGroup:
        return textGroupHeight(segment.blocks, width);
    case ContentSegment::Kind::CodeBlock:
        return codeBlockHeight(segment.code, width);
    case ContentSegment::Kind::Image:
        return imageHeight();
    }
    return 0;
}
