#include "rendering/InlineMarkupScanner.h"

namespace {
// The first occurrence of a needle at or after a position, for positions that never go back:
// each search resumes where the last one ended, so all searches together read the text once.
class ForwardFinder {
public:
    ForwardFinder(QStringView text, QStringView needle) : m_text(text), m_needle(needle) {}

    qsizetype from(qsizetype pos) {
        if (m_found == -1 || (m_found >= 0 && m_found >= pos))
            return m_found;
        m_found = m_text.indexOf(m_needle, pos);
        return m_found;
    }

private:
    QStringView m_text;
    QStringView m_needle;
    qsizetype m_found = -2; // -2: not searched yet, -1: none left
};
} // namespace

QList<InlineRun> InlineMarkupScanner::scan(QStringView text) {
    QList<InlineRun> runs;
    const qsizetype size = text.size();
    ForwardFinder doubleStar(text, u"**");
    ForwardFinder star(text, u"*");
    ForwardFinder backtick(text, u"`");

    qsizetype plainStart = 0;
    const auto addRun = [&](qsizetype markerStart, InlineRun::Style style, qsizetype innerStart,
                            qsizetype innerEnd) {
        if (markerStart > plainStart)
            runs.append({InlineRun::Style::Plain, plainStart, markerStart - plainStart});
        runs.append({style, innerStart, innerEnd - innerStart});
    };

    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (c == u'*') {
            if (i + 1 < size && text[i + 1] == u'*') {
                const qsizetype close = doubleStar.from(i + 3);
                if (close >= 0) {
                    addRun(i, InlineRun::Style::Bold, i + 2, close);
                    i = plainStart = close + 2;
                    continue;
                }
            }
            const qsizetype close = star.from(i + 2);
            if (close >= 0) {
                addRun(i, InlineRun::Style::Italic, i + 1, close);
                i = plainStart = close + 1;
                continue;
            }
        } else if (c == u'`') {
            const qsizetype close = backtick.from(i + 1);
            if (close >= i + 2) {
                addRun(i, InlineRun::Style::Code, i + 1, close);
                i = plainStart = close + 1;
                continue;
            }
        }
        ++i;
    }
    if (size > plainStart)
        runs.append({InlineRun::Style::Plain, plainStart, size - plainStart});
    return runs;
}
