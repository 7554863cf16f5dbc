#pragma once

#include "rendering/ContentSegment.h"

#include <QStringView>

#include <utility>

// The line-by-line state machine behind MarkdownParser. It is a plain value so that a growing
// answer can keep the state after its last complete line and resume from a copy of it.
class MarkdownLineParser {
public:
    // One line of a text, found in one pass that also notes whether the line holds "![", the
    // start of an image, so that no line is read twice for it.
    struct Line {
        qsizetype end = 0;         // where the line's break begins, or the text's end
        qsizetype breakLength = 0; // 2 for CR LF, which ends one line, 1 for any other newline
                                   // character, 0 at the end of the text
        bool hasImageMarker = false;
    };
    // The line that starts at `from`.
    static Line nextLine(QStringView text, qsizetype from);

    // Feeds one line; `hasImageMarker` says whether it holds "![" (a line without it cannot be
    // an image line, and is not searched for one).
    void feedLine(QStringView line, bool hasImageMarker);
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
