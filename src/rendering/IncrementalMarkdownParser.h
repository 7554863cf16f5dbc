#pragma once

#include "rendering/MarkdownLineParser.h"

// Parses an answer that grows at its end without going over the same lines again: the state
// after the last complete line is kept, and each update reads only the new complete lines and
// the unfinished last line. Any other change of the text starts over. The result always equals
// MarkdownParser::parse of the whole text.
class IncrementalMarkdownParser {
public:
    const QList<ContentSegment>& update(const QString& text);
    // The same as update() with the last text followed by `more`, without comparing the texts.
    const QList<ContentSegment>& append(QStringView more);
    void reset();

    const QList<ContentSegment>& segments() const { return m_segments; }
    // The number of leading segments that are the same as after the previous update: they were
    // complete then and a growing text cannot change them.
    qsizetype stableCount() const { return m_stableCount; }

private:
    QString m_text;
    MarkdownLineParser m_committed;
    qsizetype m_committedEnd = 0;
    // The number of leading segments in m_segments that the complete lines closed.
    qsizetype m_committedCount = 0;
    QList<ContentSegment> m_segments;
    qsizetype m_stableCount = 0;
};
