#pragma once

#include "rendering/ContentSegment.h"

// Turns an answer's Markdown into text groups, fenced code blocks and images. It reads a small
// line-based subset: fences, image lines, headings, block quotes, bullet and numbered items and
// paragraphs; inline markup stays in the text. Parsing never fails and runs in time linear in
// the text.
class MarkdownParser {
public:
    static QList<ContentSegment> parse(QStringView text);
};
