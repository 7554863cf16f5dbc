#pragma once

#include <QList>
#include <QStringView>

// One styled stretch of a block's text; markers are not part of any run.
struct InlineRun {
    enum class Style { Plain, Bold, Italic, Code };
    Style style = Style::Plain;
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

// Finds **bold**, *italic* and `code` runs left to right without overlap, the way the pattern
// (\*\*(.+?)\*\*)|(\*(.+?)\*)|(`([^`]+)`) would, but in one linear pass: a long line full of
// unmatched markers costs no more than any other line. Runs do not nest; markers inside a run
// stay literal.
class InlineMarkupScanner {
public:
    static QList<InlineRun> scan(QStringView text);
};
