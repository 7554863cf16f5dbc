#include "chat/LongTextView.h"

#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace {

// The block state of a chunk that goes on with the line of the block before it.
constexpr int continuesLine = 1;

// Line breaks within a chunk are kept as line separators, which break the line without making a
// block: a text of many short lines makes a few thousand blocks, not millions.
void fill(QTextDocument* document, QString text) {
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    QTextCursor cursor(document);
    // One edit: the document tells of the change once.
    cursor.beginEditBlock();
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = qMin<qsizetype>(LongTextView::chunkLength, text.size() - at);
        if (at + length < text.size()) {
            // At one of the text's own line breaks, where the seam shows as nothing. Failing one
            // in the chunk's second half, after a space near the end: the line is then cut
            // where it may wrap.
            const qsizetype half = length / 2;
            const qsizetype lineEnd =
                QStringView(text).mid(at + half, length - half).lastIndexOf(QLatin1Char('\n'));
            if (lineEnd >= 0) {
                length = half + lineEnd + 1;
            } else {
                for (qsizetype back = 0; back < LongTextView::chunkLength / 8; ++back) {
                    if (text.at(at + length - 1 - back).isSpace()) {
                        length -= back;
                        break;
                    }
                }
            }
            // Never between the halves of a surrogate pair.
            if (text.at(at + length - 1).isHighSurrogate())
                --length;
        }
        QString chunk = text.mid(at, length);
        at += length;
        // A chunk that ends a line is followed by a block of its own.
        const bool endsLine = chunk.endsWith(QLatin1Char('\n'));
        if (endsLine)
            chunk.chop(1);
        chunk.replace(QLatin1Char('\n'), QChar::LineSeparator);
        cursor.insertText(chunk);
        if (at < text.size() || endsLine) {
            cursor.insertBlock();
            if (!endsLine)
                cursor.block().setUserState(continuesLine);
        }
    }
    cursor.endEditBlock();
}

} // namespace

LongTextView::LongTextView(const QString& text, const QFont& font, int margin, QWidget* parent)
    : QPlainTextEdit(parent) {
    // Filled before a layout is attached, so that filling it lays nothing out.
    auto* document = new QTextDocument(this);
    document->setUndoRedoEnabled(false);
    fill(document, text);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    setDocument(document);
    document->setDocumentMargin(margin);
    setFont(font);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    // Read-only text shows no caret, even with keyboard selection.
    setCursorWidth(0);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
}

int LongTextView::textHeight(int width, int limit) const {
    const QTextDocument* document = this->document();
    const qreal margin = document->documentMargin();
    const qreal lineWidth = qMax<qreal>(1, width - 2 * margin);
    qreal height = 2 * margin;
    for (QTextBlock block = document->begin(); block.isValid() && height < limit;
         block = block.next()) {
        QTextLayout layout(block.text(), font());
        layout.setTextOption(document->defaultTextOption());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid() && height < limit;
             line = layout.createLine()) {
            // As the view lays its lines out.
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            height += line.height();
            if (line.leading() < 0)
                height += qCeil(line.leading());
        }
        layout.endLayout();
    }
    // The view shows its last line only with a pixel to spare besides the margins.
    return qCeil(height) + 1;
}

QString LongTextView::text() const {
    return textBetween(0, document()->characterCount() - 1);
}

QString LongTextView::textBetween(int start, int end) const {
    QString text;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        // The break before this block lies within, and is one of the text's own.
        if (block.position() > start && block.userState() != continuesLine)
            text += QLatin1Char('\n');
        const int from = qMax(start, block.position()) - block.position();
        const int to = qMin(end, block.position() + block.length() - 1) - block.position();
        text += QStringView(block.text()).mid(from, qMax(0, to - from));
    }
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QMimeData* LongTextView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}
