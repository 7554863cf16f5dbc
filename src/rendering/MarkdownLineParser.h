#pragma once

#include "rendering/ContentSegment.h"

#include <QStringView>

#include <utility>

// The line-by-line state machine behind MarkdownParser. It is a plain value so that a growing
// answer can keep the state after its last complete line and resume from a copy of it.
class MarkdownLineParser {
public:
    // Index of the next line break at or after `from`, or -1; `length` receives its length
    // (2 for CR LF, which ends one line, 1 for any other newline character).
    static qsizetype findLineBreak(QStringView text, qsizetype from, qsizetype* length);

    void feedLine(QStringView line);
    // Feeds every line of `text` (the piece after the last break included, even when empty).
    void feedLines(QStringView text);
    // Closes what is still open (an unclosed fence, pending text) and hands out the segments.
    QList<ContentSegment> finish() &&;

    qsizetype segmentCount() const { return m_output.size(); }
    // Hands out the segments closed so far and forgets them; parsing goes on where it was.
    QList<ContentSegment> takeSegments() { return std::exchange(m_output, {}); }

private:
    void flushPending();
    bool feedImage(QStringView trimmed);

    QList<ContentSegment> m_output;
    QList<SelectableTextBlock> m_pending;
    bool m_inCode = false;
    QString m_code;
    std::optional<QString> m_language;
};
