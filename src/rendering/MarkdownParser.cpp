#include "rendering/MarkdownParser.h"

#include "rendering/MarkdownLineParser.h"

QList<ContentSegment> MarkdownParser::parse(QStringView text) {
    MarkdownLineParser parser;
    parser.feedLines(text);
    return std::move(parser).finish();
}
