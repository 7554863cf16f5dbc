#include "rendering/MarkdownLineParser.h"

namespace {
bool isNewline(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QStringView trimNewlines(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNewline(text[begin].unicode()))
        ++begin;
    while (end > begin && isNewline(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// "<digits>.<whitespace>" at the start; returns the length of that prefix or 0.
qsizetype numberedPrefix(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && line[i].isDigit())
        ++i;
    if (i == 0 || i + 1 >= line.size() || line[i] != u'.' || !line[i + 1].isSpace())
        return 0;
    return i + 2;
}
} // namespace

namespace {
// The characters below 256 that the line scan stops at: the newlines and '!'.
struct StopTable {
    bool stops[256] = {};
    constexpr StopTable() {
        for (char16_t c = 0x0A; c <= 0x0D; ++c)
            stops[c] = true;
        stops[0x85] = true;
        stops[u'!'] = true;
    }
};
constexpr StopTable stopTable;
} // namespace

MarkdownLineParser::Line MarkdownLineParser::nextLine(QStringView text, qsizetype from) {
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    Line line;
    for (qsizetype i = from; i < size; ++i) {
        const char16_t c = data[i];
        // One look-up lets almost every character pass.
        if (c < 256 ? !stopTable.stops[c] : (c != 0x2028 && c != 0x2029))
            continue;
        if (c == u'!') {
            if (i + 1 < size && data[i + 1] == u'[')
                line.hasImageMarker = true;
            continue;
        }
        // A CR LF pair ends one line: splitting it in two would double every line of a code block
        // written with Windows line endings.
        line.end = i;
        line.breakLength = (c == u'\r' && i + 1 < size && data[i + 1] == u'\n') ? 2 : 1;
        return line;
    }
    line.end = size;
    return line;
}

void MarkdownLineParser::feedLines(QStringView text) {
    qsizetype pos = 0;
    for (;;) {
        const Line line = nextLine(text, pos);
        feedLine(text.mid(pos, line.end - pos), line.hasImageMarker);
        if (line.breakLength == 0)
            break;
        pos = line.end + line.breakLength;
    }
}

void MarkdownLineParser::flushPending() {
    if (m_pending.isEmpty())
        return;
    m_output.append(ContentSegment::textGroup(std::move(m_pending)));
    m_pending = {};
    // A group mostly holds a few blocks: room for them at once rather than growing block by block.
    m_pending.reserve(8);
}

bool MarkdownLineParser::feedImage(QStringView trimmed) {
    // The first "![alt](address)" of the line, found the way a lazy "!\[(.*?)\]\((.*?)\)" finds
    // it, in one pass: the first "![", the first "](" after it, the first ")" after that.
    const qsizetype open = trimmed.indexOf(u"![");
    if (open < 0)
        return false;
    const qsizetype middle = trimmed.indexOf(u"](", open + 2);
    if (middle < 0)
        return false;
    const qsizetype close = trimmed.indexOf(u')', middle + 2);
    if (close < 0)
        return false;

    flushPending();
    const QStringView address = trimmed.mid(middle + 2, close - middle - 2);
    if (address.isEmpty())
        return true;
    const QUrl url(address.toString());
    if (!url.isValid())
        return true;
    m_output.append(
        ContentSegment::image(url, trimmed.mid(open + 2, middle - open - 2).toString()));
    return true;
}

void MarkdownLineParser::feedLine(QStringView line, bool hasImageMarker) {
    const QStringView trimmed = line.trimmed();

    if (trimmed.size() >= 3 && trimmed[0] == u'`' && trimmed[1] == u'`' && trimmed[2] == u'`') {
        flushPending();
        if (m_inCode) {
            m_output.append(
                ContentSegment::codeBlock(trimNewlines(m_code).toString(), std::move(m_language)));
            m_code.clear();
            m_inCode = false;
            m_language.reset();
        } else {
            const QStringView language = trimmed.mid(3).trimmed();
            m_language =
                language.isEmpty() ? std::nullopt : std::optional<QString>(language.toString());
            m_inCode = true;
        }
        return;
    }
    if (m_inCode) {
        m_code.append(line);
        m_code.append(u'\n');
        return;
    }
    if (hasImageMarker && feedImage(trimmed))
        return;
    if (trimmed.isEmpty())
        return; // a blank line neither ends nor splits a paragraph

    const QChar first = trimmed.front();
    if (first == u'#') {
        qsizetype level = 0;
        while (level < trimmed.size() && trimmed[level] == u'#')
            ++level;
        m_pending.append(SelectableTextBlock::heading(static_cast<int>(level),
                                                      trimmed.mid(level).trimmed().toString()));
    } else if (first == u'>') {
        m_pending.append(SelectableTextBlock::blockquote(trimmed.mid(1).trimmed().toString()));
    } else if ((first == u'-' || first == u'*') && trimmed.size() > 1 && trimmed[1] == u' ') {
        m_pending.append(
            SelectableTextBlock::listItem(trimmed.mid(2).trimmed().toString(), 0, false));
    } else if (const qsizetype prefix = numberedPrefix(trimmed); prefix > 0) {
        m_pending.append(
            SelectableTextBlock::listItem(trimmed.mid(prefix).trimmed().toString(), 1, true));
    } else if (!m_pending.isEmpty() &&
               m_pending.constLast().kind == SelectableTextBlock::Kind::Paragraph) {
        QString& text = m_pending.last().text;
        text.append(u' ');
        text.append(trimmed);
    } else {
        m_pending.append(SelectableTextBlock::paragraph(trimmed.toString()));
    }
}

QList<ContentSegment> MarkdownLineParser::finish() && {
    if (m_inCode)
        m_output.append(ContentSegment::codeBlock(std::move(m_code), std::move(m_language)));
    else
        flushPending();
    return std::move(m_output);
}
