#include "rendering/InlineMarkupScanner.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {
// Runs as "P:plain|B:bold|I:italic|C:code".
QString describe(QStringView text) {
    QStringList out;
    for (const InlineRun& run : InlineMarkupScanner::scan(text)) {
        const char* tag = "P";
        switch (run.style) {
        case InlineRun::Style::Plain:
            break;
        case InlineRun::Style::Bold:
            tag = "B";
            break;
        case InlineRun::Style::Italic:
            tag = "I";
            break;
        case InlineRun::Style::Code:
            tag = "C";
            break;
        }
        out << QLatin1String(tag) + u':' + text.mid(run.start, run.length).toString();
    }
    return out.join(u'|');
}
} // namespace

class InlineMarkupScannerTest : public QObject {
    Q_OBJECT
private slots:
    void scans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"just text"_qs << u"P:just text"_qs;
        QTest::newRow("empty") << u""_qs << u""_qs;
        QTest::newRow("bold") << u"a **big** word"_qs << u"P:a |B:big|P: word"_qs;
        QTest::newRow("italic") << u"*soft*"_qs << u"I:soft"_qs;
        QTest::newRow("code") << u"call `f()` now"_qs << u"P:call |C:f()|P: now"_qs;
        QTest::newRow("lone pair") << u"a ** b"_qs << u"P:a ** b"_qs;
        QTest::newRow("unclosed star") << u"2 * 3"_qs << u"P:2 * 3"_qs;
        QTest::newRow("unclosed tick") << u"a `b"_qs << u"P:a `b"_qs;
        QTest::newRow("empty code") << u"``x"_qs << u"P:``x"_qs;
        QTest::newRow("bold with inner star, closed by three") << u"**a*b***"_qs << u"B:a*b|P:*"_qs;
        QTest::newRow("unclosed bold falls back to italic") << u"**a*"_qs << u"I:*a"_qs;
        QTest::newRow("no nesting") << u"**a `b` c**"_qs << u"B:a `b` c"_qs;
        QTest::newRow("markers inside code stay") << u"`*x*`"_qs << u"C:*x*"_qs;
        QTest::newRow("several") << u"*i* and **b** and `c`"_qs
                                 << u"I:i|P: and |B:b|P: and |C:c"_qs;
    }
    void scans() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(text), expected);
    }

    void agreesWithTheRegularExpression() {
        // The scanner must find what the pattern it replaces finds, on text full of markers.
        const QRegularExpression pattern(u"(\\*\\*(.+?)\\*\\*)|(\\*(.+?)\\*)|(`([^`]+)`)"_qs);
        QVERIFY(pattern.isValid());
        const QString alphabet = u"**`ab `"_qs;
        QRandomGenerator random(11);
        for (int round = 0; round < 2000; ++round) {
            QString text;
            for (int i = 0, n = random.bounded(24); i < n; ++i)
                text += alphabet[random.bounded(alphabet.size())];

            QStringList expected;
            qsizetype cursor = 0;
            for (auto it = pattern.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                if (match.capturedStart() > cursor)
                    expected << u"P:"_qs + text.mid(cursor, match.capturedStart() - cursor);
                if (match.capturedLength(1) > 0)
                    expected << u"B:"_qs + match.captured(2);
                else if (match.capturedLength(3) > 0)
                    expected << u"I:"_qs + match.captured(4);
                else
                    expected << u"C:"_qs + match.captured(6);
                cursor = match.capturedEnd();
            }
            if (cursor < text.size())
                expected << u"P:"_qs + text.mid(cursor);
            QCOMPARE(describe(text), expected.join(u'|'));
        }
    }

    void longLineOfUnmatchedMarkers() {
        // Every marker opens and nothing closes except at the very end.
        QString text = u"**"_qs;
        for (int i = 0; i < 50000; ++i)
            text += u"a `"_qs;
        text += u"**"_qs;
        const auto runs = InlineMarkupScanner::scan(text);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].style, InlineRun::Style::Bold);
        QCOMPARE(runs[0].length, text.size() - 4);
    }
};

QTEST_GUILESS_MAIN(InlineMarkupScannerTest)
#include "InlineMarkupScannerTest.moc"
