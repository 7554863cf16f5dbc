#include "models/IniText.h"

#include <QStringEncoder>
#include <QStringList>

#include <optional>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

int hexValue(char16_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int octalValue(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The character a backslash and `c` stand for, where they name one.
char namedEscape(char c) {
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return c;
    default:
        return 0;
    }
}

// The letter a backslash is written with for `c`, where it has one.
char escapeLetter(char16_t c) {
    switch (c) {
    case '\a':
        return 'a';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    case '\v':
        return 'v';
    case '"':
        return '"';
    case '\\':
        return '\\';
    default:
        return 0;
    }
}

struct Line {
    QByteArrayView text;
    qsizetype equals = -1; // where the first '=' outside quotes is; -1 for none
};

// The next line of the text from `pos` on. Blank lines and comments (from a ';' at the start) are
// passed over; a line ends at a line break, or at a ';' (where a comment begins), outside quotes;
// a backslash takes the character after it, a line break too, into the line.
std::optional<Line> nextLine(QByteArrayView text, qsizetype& pos) {
    const qsizetype size = text.size();
    while (pos < size) {
        if (isBlank(text[pos]) || isLineBreak(text[pos])) {
            ++pos;
        } else if (text[pos] == ';') {
            while (pos < size && !isLineBreak(text[pos]))
                ++pos;
        } else {
            break;
        }
    }
    if (pos >= size)
        return std::nullopt;
    const qsizetype start = pos;
    Line line;
    bool quoted = false;
    while (pos < size) {
        const char c = text[pos];
        if (c == '\\') {
            ++pos;
            if (pos < size) {
                const char next = text[pos++];
                // "\r\n" and "\n\r" are one line break.
                if (pos < size && isLineBreak(next) && isLineBreak(text[pos]) && text[pos] != next)
                    ++pos;
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (isLineBreak(c) || c == ';')) {
            break;
        } else if (c == '=' && !quoted && line.equals < 0) {
            line.equals = pos - start;
        }
        ++pos;
    }
    line.text = text.sliced(start, pos - start);
    return line;
}

// A key as written: "%XX" and "%UXXXX" stand for a character by its code, a backslash for '/'.
QString unescapedKey(QByteArrayView written) {
    const QString text = QString::fromUtf8(written);
    QString key;
    key.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\')) {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            const bool wide = text[i + 1] == QLatin1Char('U');
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            bool ok = false;
            if (first + digits <= text.size()) {
                const ushort code = QStringView(text).sliced(first, digits).toUShort(&ok, 16);
                if (ok) {
                    key += QChar(code);
                    i = first + digits;
                    continue;
                }
            }
        }
        key += c;
        ++i;
    }
    return key;
}

QByteArray escapedKey(const QString& key) {
    QByteArray written;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == '/') {
            written += '\\';
        } else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                   u == '_' || u == '-' || u == '.') {
            written += char(u);
        } else {
            const int digits = u <= 0xFF ? 2 : 4;
            written += digits == 2 ? "%" : "%U";
            written += QByteArray::number(u, 16).toUpper().rightJustified(digits, '0');
        }
    }
    return written;
}

// Text written so that it reads back the same: the characters that would end or change the value
// escaped, the rest in UTF-8, and quotes around it where it has a separator or a blank at an end.
QByteArray escapedText(const QString& text) {
    QByteArray written;
    QStringEncoder utf8(QStringEncoder::Utf8);
    bool needsQuotes = false;
    // After a character written by its code, a hex digit would read as more of that code.
    bool afterCode = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ';' || u == ',' || u == '=')
            needsQuotes = true;
        if (afterCode && hexValue(u) >= 0) {
            written += "\\x" + QByteArray::number(u, 16);
            continue;
        }
        afterCode = false;
        if (u == 0) {
            written += "\\0";
            afterCode = true;
        } else if (const char letter = escapeLetter(u)) {
            written += '\\';
            written += letter;
        } else if (u <= 0x1F) {
            written += "\\x" + QByteArray::number(u, 16);
            afterCode = true;
        } else {
            written += QByteArray(utf8(QStringView(&c, 1)));
        }
    }
    if (needsQuotes || written.startsWith(' ') || written.endsWith(' ')) {
        written.prepend('"');
        written.append('"');
    }
    return written;
}

// What one text of a value stands for: itself, or a value of a type marked with '@'.
QVariant fromText(const QString& text) {
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@String(")))
            return text.sliced(8).chopped(1);
        // Byte arrays, geometry, date-times, serialised values and "@Invalid()": never written
        // by this store, and not read by it.
        for (const char* marked : {"@ByteArray(", "@Variant(", "@DateTime(", "@Rect(", "@Size(",
                                   "@Point(", "@Invalid("}) {
            if (text.startsWith(QLatin1String(marked)))
                return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.sliced(1);
    return text;
}

} // namespace

IniText IniText::parse(QByteArrayView text) {
    IniText ini;
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);
    bool general = true;
    qsizetype pos = 0;
    while (const std::optional<Line> line = nextLine(text, pos)) {
        if (line->text.startsWith('[')) {
            QByteArrayView name = line->text.sliced(1);
            if (const qsizetype end = name.indexOf(']'); end >= 0)
                name = name.first(end);
            general = name.trimmed().compare("general", Qt::CaseInsensitive) == 0;
            if (!general) {
                if (!ini.m_otherSections.isEmpty())
                    ini.m_otherSections += '\n';
                ini.m_otherSections += line->text.toByteArray() + '\n';
            }
            continue;
        }
        // A line without '=' sets nothing.
        if (line->equals < 0)
            continue;
        if (general)
            ini.m_entries.insert(unescapedKey(line->text.first(line->equals).trimmed()),
                                 line->text.sliced(line->equals + 1).toByteArray());
        else
            ini.m_otherSections += line->text.toByteArray() + '\n';
    }
    return ini;
}

QByteArray IniText::text() const {
    QByteArray text;
    if (!m_entries.isEmpty()) {
        text += "[General]\n";
        for (auto entry = m_entries.cbegin(); entry != m_entries.cend(); ++entry)
            text += escapedKey(entry.key()) + '=' + entry.value() + '\n';
    }
    if (!m_otherSections.isEmpty()) {
        if (!text.isEmpty())
            text += '\n';
        text += m_otherSections;
    }
    return text;
}

QVariant IniText::value(const QString& key) const {
    const auto entry = m_entries.constFind(key);
    return entry == m_entries.cend() ? QVariant() : unescapedValue(*entry);
}

void IniText::setValue(const QString& key, const QVariant& value) {
    m_entries.insert(key, escapedValue(value));
}

QByteArray IniText::escapedValue(const QVariant& value) {
    QString text = value.toString();
    if (text.contains(QChar::Null))
        text = QStringLiteral("@String(") + text + QLatin1Char(')');
    else if (text.startsWith(QLatin1Char('@')))
        text.prepend(QLatin1Char('@'));
    return escapedText(text);
}

QVariant IniText::unescapedValue(QByteArrayView written) {
    const qsizetype size = written.size();
    QStringList items;
    QString current;
    bool isList = false;
    bool inQuotes = false;
    bool currentQuoted = false;
    // Blanks at the end of an unquoted text are dropped, back to where the last escape or quote
    // ended; a value that ends inside an escape keeps them.
    qsizetype keep = 0;
    bool dropTrailingBlanks = true;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && isBlank(written[i]))
            ++i;
        keep = current.size();
    };
    const auto dropBlanks = [&] {
        while (current.size() > keep &&
               (current.back() == QLatin1Char(' ') || current.back() == QLatin1Char('\t')))
            current.chop(1);
    };
    skipBlanks();
    while (i < size) {
        const char c = written[i];
        if (c == '\\') {
            if (++i >= size) {
                dropTrailingBlanks = false;
                break;
            }
            const char e = written[i++];
            if (const char named = namedEscape(e)) {
                current += QLatin1Char(named);
            } else if (e == 'x' && i >= size) {
                dropTrailingBlanks = false;
                break;
            } else if (e == 'x' && hexValue(uchar(written[i])) >= 0) {
                char16_t code = 0;
                while (i < size && hexValue(uchar(written[i])) >= 0)
                    code = char16_t((code << 4) + hexValue(uchar(written[i++])));
                current += QChar(code);
            } else if (octalValue(e) >= 0) {
                char16_t code = char16_t(octalValue(e));
                while (i < size && octalValue(written[i]) >= 0)
                    code = char16_t((code << 3) + octalValue(written[i++]));
                current += QChar(code);
            } else if (isLineBreak(e) && i < size && isLineBreak(written[i]) && written[i] != e) {
                // A line break carried on: "\r\n" and "\n\r" are one; nothing of it is kept.
                ++i;
            }
            keep = current.size();
            continue;
        }
        if (c == '"') {
            ++i;
            currentQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!currentQuoted)
                dropBlanks();
            isList = true;
            items.append(current);
            current.clear();
            currentQuoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && written[end] != '\\' && written[end] != '"' && written[end] != ',')
            ++end;
        current += QString::fromUtf8(written.sliced(i, end - i));
        i = end;
    }
    if (dropTrailingBlanks && !currentQuoted)
        dropBlanks();
    if (!isList)
        return fromText(current);
    items.append(current);
    // A list's texts keep a leading '@' doubled, as single texts do.
    for (QString& item : items) {
        if (item.startsWith(QLatin1String("@@")))
            item.remove(0, 1);
    }
    return items;
}
