#include "rendering/IncrementalMarkdownParser.h"

void IncrementalMarkdownParser::reset() {
    m_text.clear();
    m_committed = {};
    m_committedEnd = 0;
    m_committedCount = 0;
    m_segments.clear();
    m_stableCount = 0;
}

const QList<ContentSegment>& IncrementalMarkdownParser::update(const QString& text) {
    if (!text.startsWith(m_text)) {
        m_committed = {};
        m_committedEnd = 0;
        m_committedCount = 0;
        m_text.clear();
    }
    return append(QStringView(text).mid(m_text.size()));
}

const QList<ContentSegment>& IncrementalMarkdownParser::append(QStringView more) {
    const qsizetype stable = m_committedCount;
    // A copy of its own, grown in place: sharing the caller's string would make the caller's
    // next append copy the whole answer.
    m_text.append(more);
    const QString& text = m_text;

    // Complete lines move into the kept state. A CR at the very end may still become CR LF,
    // so the line before it waits for the next update.
    qsizetype pos = m_committedEnd;
    for (;;) {
        const MarkdownLineParser::Line line = MarkdownLineParser::nextLine(text, pos);
        if (line.breakLength == 0 ||
            (line.breakLength == 1 && text[line.end] == u'\r' && line.end + 1 == text.size()))
            break;
        m_committed.feedLine(QStringView(text).mid(pos, line.end - pos), line.hasImageMarker);
        pos = line.end + line.breakLength;
    }
    m_committedEnd = pos;

    // The segments the complete lines closed stay in the list; only the ones after them are
    // made again, so an update costs the same however many segments came before.
    m_segments.resize(m_committedCount);
    m_segments.append(m_committed.takeSegments());
    m_committedCount = m_segments.size();
    MarkdownLineParser tail = m_committed;
    tail.feedLines(QStringView(text).mid(pos));
    m_segments.append(std::move(tail).finish());
    m_stableCount = stable;
    return m_segments;
}
