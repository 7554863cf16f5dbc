// Checks the incremental Markdown parser against the whole-text parser. An answer arrives in
// pieces of any size, so for any text and any way of cutting it, each update must give exactly
// what parsing the text received so far in one go gives, and the segments it calls stable must
// not have changed.
//
// Input: one byte whose low four bits are the number of pieces N and whose next bit asks for one
// more update with a shorter text (which starts the parse over); then N bytes, each the length of
// a piece in UTF-16 units; the rest is the text, as UTF-8.

#include "rendering/IncrementalMarkdownParser.h"
#include "rendering/MarkdownParser.h"

#include <cstdint>

namespace {
void check(bool holds) {
    if (!holds)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t pieces = data[0] & 0x0F;
    const bool shrinkAtTheEnd = data[0] & 0x10;
    if (size < 1 + pieces)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1 + pieces),
                                           static_cast<qsizetype>(size - 1 - pieces));

    IncrementalMarkdownParser parser;
    QList<ContentSegment> previous;
    qsizetype received = 0;
    for (std::size_t i = 0; i <= pieces; ++i) {
        // The last piece is whatever is left.
        received = i < pieces ? std::min(text.size(), received + 1 + data[1 + i]) : text.size();
        const QString sofar = text.left(received);
        const QList<ContentSegment> segments = parser.update(sofar);
        check(segments == MarkdownParser::parse(sofar));
        check(parser.stableCount() <= previous.size() && parser.stableCount() <= segments.size());
        for (qsizetype s = 0; s < parser.stableCount(); ++s)
            check(segments.at(s) == previous.at(s));
        previous = segments;
    }
    if (shrinkAtTheEnd) {
        const QString shorter = text.left(text.size() / 2);
        check(parser.update(shorter) == MarkdownParser::parse(shorter));
        check(parser.stableCount() == 0);
    }
    return 0;
}
