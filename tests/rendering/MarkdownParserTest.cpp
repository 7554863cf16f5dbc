#include "rendering/MarkdownParser.h"
#include "rendering/IncrementalMarkdownParser.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {
// A compact picture of a parse: text groups as G[...] with P: paragraph, H<level>:, Q:, and
// L<index><o|u>: list items; code as C(<language>){code}; images as I(<alt>){address}.
QString describe(const QList<ContentSegment>& segments) {
    QStringList out;
    for (const ContentSegment& s : segments) {
        switch (s.kind) {
        case ContentSegment::Kind::TextGroup: {
            QStringList blocks;
            for (const SelectableTextBlock& b : s.blocks) {
                switch (b.kind) {
                case SelectableTextBlock::Kind::Paragraph:
                    blocks << u"P:"_qs + b.text;
                    break;
                case SelectableTextBlock::Kind::Heading:
                    blocks << u"H%1:"_qs.arg(b.level) + b.text;
                    break;
                case SelectableTextBlock::Kind::Blockquote:
                    blocks << u"Q:"_qs + b.text;
                    break;
                case SelectableTextBlock::Kind::ListItem:
                    blocks << u"L%1%2:"_qs.arg(b.index).arg(b.ordered ? u"o"_qs : u"u"_qs) + b.text;
                    break;
                }
            }
            out << u"G["_qs + blocks.join(u'|') + u"]"_qs;
            break;
        }
        case ContentSegment::Kind::CodeBlock:
            out << u"C(%1){%2}"_qs.arg(s.language.value_or(u"-"_qs), s.code);
            break;
        case ContentSegment::Kind::Image:
            out << u"I(%1){%2}"_qs.arg(s.alt, s.url.toString());
            break;
        }
    }
    return out.join(u' ');
}
} // namespace

class MarkdownParserTest : public QObject {
    Q_OBJECT
private slots:
    void parses_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty") << u""_qs << u""_qs;
        QTest::newRow("blank lines only") << u"\n  \n\t\n"_qs << u""_qs;
        QTest::newRow("blank line joins paragraphs") << u"one\n\ntwo"_qs << u"G[P:one two]"_qs;
        QTest::newRow("heading then lines") << u"# Title\na\nb"_qs << u"G[H1:Title|P:a b]"_qs;
        QTest::newRow("heading without space") << u"#word"_qs << u"G[H1:word]"_qs;
        QTest::newRow("deep heading") << u"#### deep"_qs << u"G[H4:deep]"_qs;
        QTest::newRow("quotes stay apart") << u"> a\n>b"_qs << u"G[Q:a|Q:b]"_qs;
        QTest::newRow("bullets") << u"- one\n*   two"_qs << u"G[L0u:one|L0u:two]"_qs;
        QTest::newRow("hyphen word is text") << u"-word"_qs << u"G[P:-word]"_qs;
        QTest::newRow("numbered") << u"42. answer\n7.\tseven"_qs << u"G[L1o:answer|L1o:seven]"_qs;
        QTest::newRow("numbered needs space") << u"1.x\n2) y"_qs << u"G[P:1.x 2) y]"_qs;
        QTest::newRow("line after item is new paragraph")
            << u"- item\nafter\n\nmore"_qs << u"G[L0u:item|P:after more]"_qs;
        QTest::newRow("fence with language")
            << u"```json\n{\"a\": 1}\n\n```"_qs << u"C(json){{\"a\": 1}}"_qs;
        QTest::newRow("fence keeps indentation")
            << u"```\n  if x:\n\n    y\n```"_qs << u"C(-){  if x:\n\n    y}"_qs;
        QTest::newRow("unclosed fence") << u"```\nline"_qs << u"C(-){line\n}"_qs;
        QTest::newRow("lone fence") << u"```"_qs << u"C(-){}"_qs;
        QTest::newRow("closing fence language ignored") << u"```py\nx\n```js"_qs << u"C(py){x}"_qs;
        QTest::newRow("four backticks") << u"````\nx\n```"_qs << u"C(`){x}"_qs;
        QTest::newRow("text code text")
            << u"before\n```\ncode\n```\nafter"_qs << u"G[P:before] C(-){code} G[P:after]"_qs;
        QTest::newRow("image alone")
            << u"![cat](https://x.test/cat.png)"_qs << u"I(cat){https://x.test/cat.png}"_qs;
        QTest::newRow("image amid words")
            << u"see ![a](https://x.test/a.png) and ![b](https://x.test/b.png) too"_qs
            << u"I(a){https://x.test/a.png}"_qs;
        QTest::newRow("image in heading wins")
            << u"# ![](https://x.test/h.png)"_qs << u"I(){https://x.test/h.png}"_qs;
        QTest::newRow("empty address still splits")
            << u"one\n![x]()\ntwo"_qs << u"G[P:one] G[P:two]"_qs;
        QTest::newRow("image without close is text")
            << u"![x](https://x.test/a.png"_qs << u"G[P:![x](https://x.test/a.png]"_qs;
        QTest::newRow("unicode newlines")
            << u"a\u2028b\u2029# c\u0085d\u000Be\u000C"_qs << u"G[P:a b|H1:c|P:d e]"_qs;
        QTest::newRow("crlf paragraph") << u"one\r\ntwo"_qs << u"G[P:one two]"_qs;
        QTest::newRow("crlf code keeps its lines")
            << u"```c\r\nint a;\r\nint b;\r\n```\r\n"_qs << u"C(c){int a;\nint b;}"_qs;
        QTest::newRow("lone cr ends a line") << u"```\ra\rb"_qs << u"C(-){a\nb\n}"_qs;
        QTest::newRow("markup left inline")
            << u"a **b** | t |\n---"_qs << u"G[P:a **b** | t | ---]"_qs;
    }
    void parses() {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        QCOMPARE(describe(MarkdownParser::parse(markdown)), expected);
    }

    void idsFollowIdentifyingContent() {
        const auto grown = [](const QString& a, const QString& b) {
            return std::pair(MarkdownParser::parse(a).constFirst().id(),
                             MarkdownParser::parse(b).constFirst().id());
        };
        // A text group keeps its id while later blocks grow, and changes when a block is added
        // or its first block changes.
        auto [a, b] = grown(u"# T\npart"_qs, u"# T\npart two"_qs);
        QCOMPARE(a, b);
        std::tie(a, b) = grown(u"# T"_qs, u"# T\nmore"_qs);
        QVERIFY(a != b);
        std::tie(a, b) = grown(u"para"_qs, u"paragraph"_qs);
        QVERIFY(a != b);
        // A code block changes with its code, not its language.
        std::tie(a, b) = grown(u"```a\nx\n```"_qs, u"```b\nx\n```"_qs);
        QCOMPARE(a, b);
        std::tie(a, b) = grown(u"```\nx"_qs, u"```\nx\ny"_qs);
        QVERIFY(a != b);

        const auto two =
            MarkdownParser::parse(u"![a](https://x.test/i.png)\n![b](https://x.test/i.png)"_qs);
        QCOMPARE(two.size(), 2);
        QCOMPARE(two[0].id(), u"img-https://x.test/i.png"_qs);
        QCOMPARE(two[1].id(), two[0].id());
    }

    void longSingleParagraphParses() {
        // A long answer on one line, full of almost-markup, is one paragraph.
        QString line;
        while (line.size() < 100 * 1024)
            line += u"![ ]( ** *x ` ## > 1. "_qs;
        const auto segments = MarkdownParser::parse(line);
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments[0].blocks.size(), 1);
        QCOMPARE(segments[0].blocks[0].text, line.trimmed());
    }

    void imageLinesAgreeWithTheRegularExpression() {
        // The first "![alt](address)" of a line, as the lazy pattern finds it.
        const QRegularExpression pattern(u"!\\[(.*?)\\]\\((.*?)\\)"_qs);
        const QStringList pieces = {u"!["_qs, u"]"_qs, u"("_qs, u")"_qs,    u"]("_qs,
                                    u"!"_qs,  u"["_qs, u"x"_qs, u"y.png"_qs};
        QRandomGenerator random(5);
        for (int round = 0; round < 3000; ++round) {
            QString line = u"a"_qs; // never a block marker at the start
            for (int i = 0, n = random.bounded(12); i < n; ++i)
                line += pieces[random.bounded(pieces.size())];

            QString expected = u"G[P:"_qs + line + u"]"_qs;
            const QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch()) {
                expected = match.captured(2).isEmpty()
                               ? QString()
                               : u"I(%1){%2}"_qs.arg(match.captured(1), match.captured(2));
            }
            QCOMPARE(describe(MarkdownParser::parse(line)), expected);
        }
    }

    void incrementalMatchesFullParse_data() {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("mixed") << u"# Title\nintro line\nmore intro\n\n- a\n- b\n1. c\n> q\n"
                                  "```python\ndef f():\n    return 1\n```\nafter\n"
                                  "![img](https://x.test/a.png)\ntail text **bold**"_qs;
        QTest::newRow("crlf") << u"para\r\n```\r\ncode\r\nmore\r\n```\r\nend\r\n"_qs;
        QTest::newRow("open fence") << u"text\n```js\nlet a = 1;\nlet b = 2;\n"_qs;
    }
    void incrementalMatchesFullParse() {
        QFETCH(QString, markdown);
        // Every split point, and random chunkings, give the same segments as a full parse.
        for (qsizetype cut = 0; cut <= markdown.size(); ++cut) {
            IncrementalMarkdownParser parser;
            parser.update(markdown.left(cut));
            QCOMPARE(describe(parser.update(markdown)), describe(MarkdownParser::parse(markdown)));
        }
        QRandomGenerator random(7);
        for (int round = 0; round < 20; ++round) {
            IncrementalMarkdownParser parser;
            qsizetype end = 0;
            while (end < markdown.size()) {
                end = qMin(markdown.size(), end + 1 + random.bounded(6));
                const QString prefix = markdown.left(end);
                const qsizetype before = parser.segments().size();
                const QList<ContentSegment> previous = parser.segments();
                const auto& now = parser.update(prefix);
                QCOMPARE(describe(now), describe(MarkdownParser::parse(prefix)));
                QVERIFY(parser.stableCount() <= qMin(before, now.size()));
                for (qsizetype i = 0; i < parser.stableCount(); ++i)
                    QCOMPARE(now[i], previous[i]);
            }
        }
    }

    void randomAnswersParseTheSameIncrementally() {
        // Answers made of the pieces the parser reacts to, fed in random chunks.
        const QStringList pieces = {u"```"_qs,
                                    u"```py"_qs,
                                    u"\n"_qs,
                                    u"\r\n"_qs,
                                    u"\r"_qs,
                                    u"# "_qs,
                                    u"> "_qs,
                                    u"- "_qs,
                                    u"* "_qs,
                                    u"12. "_qs,
                                    u"!["_qs,
                                    u"]("_qs,
                                    u"https://x.test/i.png"_qs,
                                    u")"_qs,
                                    u"**"_qs,
                                    u"`"_qs,
                                    u"word"_qs,
                                    u" "_qs,
                                    u"\u2028"_qs};
        QRandomGenerator random(42);
        for (int round = 0; round < 300; ++round) {
            QString answer;
            for (int i = 0, n = 5 + random.bounded(60); i < n; ++i)
                answer += pieces[random.bounded(pieces.size())];
            const QList<ContentSegment> full = MarkdownParser::parse(answer);
            // Whole texts and appended pieces, mixed, read the same.
            IncrementalMarkdownParser parser;
            for (qsizetype end = 0; end < answer.size();) {
                const qsizetype start = end;
                end = qMin(answer.size(), end + 1 + random.bounded(8));
                if (random.bounded(2))
                    parser.append(QStringView(answer).mid(start, end - start));
                else
                    parser.update(answer.left(end));
            }
            QCOMPARE(parser.segments(), full);
        }
    }

    void incrementalStartsOverOnEdit() {
        IncrementalMarkdownParser parser;
        parser.update(u"```\nabc\n```\nhello"_qs);
        const auto& segments = parser.update(u"other\ntext"_qs);
        QCOMPARE(parser.stableCount(), 0);
        QCOMPARE(describe(segments), u"G[P:other text]"_qs);
    }
};

QTEST_GUILESS_MAIN(MarkdownParserTest)
#include "MarkdownParserTest.moc"
