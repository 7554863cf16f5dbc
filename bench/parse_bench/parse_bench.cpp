// Parser throughput on a 100 KB mixed answer, against md4c's parser on the same text.
// Prints the time per answer of both and, last, "ratio: parse-vs-md4c <value>" (lower is better).
#include "SampleAnswer.h"
#include "rendering/MarkdownParser.h"

#include <QElapsedTimer>

#include <md4c.h>

#include <cstdio>
#include <functional>

namespace {
// Best time per run in microseconds over about half a second of runs.
double bestMicros(const std::function<void()>& run) {
    double best = 1e18;
    QElapsedTimer total;
    total.start();
    int runs = 0;
    while (total.elapsed() < 500 || runs < 5) {
        QElapsedTimer one;
        one.start();
        run();
        best = qMin(best, one.nsecsElapsed() / 1000.0);
        ++runs;
    }
    return best;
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

    const double ours = bestMicros([&] { sink = sink + MarkdownParser::parse(answer).size(); });
    const double theirs = bestMicros([&] {
        sink = sink + md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &md, nullptr);
    });

    // The same amount of text as one line full of almost-markup: must stay linear.
    QString line;
    while (line.size() < 100 * 1024)
        line += QStringLiteral("![ ]( ** *x ` ## > 1. ");
    const double longLine = bestMicros([&] { sink = sink + MarkdownParser::parse(line).size(); });
    const double halfLine =
        bestMicros([&] { sink = sink + MarkdownParser::parse(line.left(line.size() / 2)).size(); });

    std::printf("answer: %lld characters, %lld segments\n", static_cast<long long>(answer.size()),
                static_cast<long long>(MarkdownParser::parse(answer).size()));
    std::printf("MarkdownParser::parse: %.1f us per answer\n", ours);
    std::printf("md4c md_parse:         %.1f us per answer\n", theirs);
    std::printf("one 100 KB line: %.1f us; half of it: %.1f us (ratio %.2f)\n", longLine, halfLine,
                longLine / halfLine);
    std::printf("ratio: parse-vs-md4c %.3f\n", ours / theirs);
    return 0;
}
