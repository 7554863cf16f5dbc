#pragma once

#include <QString>

// A deterministic answer of roughly `size` characters that mixes what agents write: headings,
// prose with inline markup, bullet and numbered lists, quotes, fenced code and image lines.
inline QString sampleAnswer(qsizetype size) {
    static const QString pieces[] = {
        QStringLiteral("## Step %1: reading the configuration\n"),
        QStringLiteral("The loader reads **every key** from the file and falls back to the "
                       "*defaults* when a value is missing. Call `load()` once at start-up;\n"
                       "later calls return the cached copy and never touch the disk again.\n\n"),
        QStringLiteral("- keys are case sensitive\n- unknown keys are kept as they are\n"
                       "* comments start with a hash\n"),
        QStringLiteral("1. open the file\n2. parse each line\n3. close it again\n\n"),
        QStringLiteral("> Note: a value may span lines when it ends with a backslash.\n"),
        QStringLiteral("```cpp\nint main(int argc, char** argv) {\n    Config config;\n"
                       "    if (!config.load(argv[1]))\n        return 1;\n"
                       "    return run(config);\n}\n```\n"),
        QStringLiteral("Here is the diagram %1:\n![diagram](https://example.test/img/%1.png)\n"),
        QStringLiteral("A longer paragraph explains the trade-offs between the two designs in "
                       "plain words, with a [link](https://example.test) and a table-like line "
                       "| a | b | that stays text.\n\n"),
    };
    QString out;
    int step = 0;
    while (out.size() < size) {
        for (const QString& piece : pieces)
            out += piece.contains(QStringLiteral("%1")) ? piece.arg(step) : piece;
        ++step;
    }
    out.truncate(size);
    return out;
}
