// Parser throughput on a 100 KB mixed answer, against md4c's parser on the same text. The two
// parsers run in turn in one loop, so that a loaded machine slows both alike.
// Prints the time per answer of both and, last, "ratio: parse-vs-md4c <value>" (lower is better).
#include "SampleAnswer.h"
#include "common/Interleaved.h"
#include "rendering/MarkdownParser.h"

#include <QElapsedTimer>

#include <md4c.h>

#include <cstdio>
#include <functional>

namespace {
// One timed run in milliseconds.
std::function<double()> timed(std::function<void()> run) {
    return [run = std::move(run)] {
        QElapsedTimer one;
        one.start();
        run();
        return one.nsecsElapsed() / 1e6;
    };
}

int noBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}
int noSpan(MD_SPANTYPE, void*, void*) {
    return 0;
}
int noText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) {
    return 0;
}

volatile qsizetype sink = 0;
} // namespace

int main() {
    const QString answer = sampleAnswer(100 * 1024);
    const QByteArray utf8 = answer.toUtf8();

    MD_PARSER md = {};
    md.flags = MD_DIALECT_GITHUB;
    md.enter_block = noBlock;
    md.leave_block = noBlock;
    md.enter_span = noSpan;
    md.leave_span = noSpan;
    md.text = noText;

    // Best of about half a second of runs of each.
    Interleaved parsers;
    const int ours =
        parsers.add(timed([&] { sink = sink + MarkdownParser::parse(answer).size(); }));
    const int theirs = parsers.add(timed([&] {
        sink = sink + md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &md, nullptr);
    }));
    parsers.run(5, 500);

    // The same amount of text as one line full of almost-markup: must stay linear.
    QString line;
    while (line.size() < 100 * 1024)
        line += QStringLiteral("![ ]( ** *x ` ## > 1. ");
    Interleaved lines;
    const int longLine =
        lines.add(timed([&] { sink = sink + MarkdownParser::parse(line).size(); }));
    const int halfLine = lines.add(
        timed([&] { sink = sink + MarkdownParser::parse(line.left(line.size() / 2)).size(); }));
    lines.run(5, 500);

    std::printf("answer: %lld characters, %lld segments\n", static_cast<long long>(answer.size()),
                static_cast<long long>(MarkdownParser::parse(answer).size()));
    std::printf("%d rounds, best (median) per answer:\n", parsers.rounds());
    std::printf("MarkdownParser::parse: %.1f us (%.1f us)\n", parsers.best(ours) * 1000,
                parsers.median(ours) * 1000);
    std::printf("md4c md_parse:         %.1f us (%.1f us)\n", parsers.best(theirs) * 1000,
                parsers.median(theirs) * 1000);
    std::printf("one 100 KB line: %.1f us; half of it: %.1f us (ratio %.2f)\n",
                lines.best(longLine) * 1000, lines.best(halfLine) * 1000,
                lines.best(longLine) / lines.best(halfLine));
    std::printf("ratio: parse-vs-md4c %.3f\n", parsers.best(ours) / parsers.best(theirs));
    return 0;
}
