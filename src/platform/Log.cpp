#include "platform/Log.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdio>

namespace {
// Characters that could end the line, rewrite what a terminal shows, or reorder the text on
// screen (which can make a line read as something else).
bool isUnsafe(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}
// Every run of unsafe characters becomes one space, so that words on either side stay apart.
QString withoutUnsafeRuns(QStringView text) {
    QString clean;
    clean.reserve(text.size());
    bool inUnsafeRun = false;
    for (const QChar c : text) {
        if (isUnsafe(c)) {
            if (!inUnsafeRun)
                clean.append(u' ');
            inUnsafeRun = true;
            continue;
        }
        inUnsafeRun = false;
        clean.append(c);
    }
    return clean;
}

// The longest head of `text` that takes at most `maxBytes` in UTF-8, cut at a character (code
// point) boundary.
QStringView withinBytes(QStringView text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const char16_t u = text.at(at).unicode();
        const bool pair = QChar::isHighSurrogate(u) && at + 1 < text.size() &&
                          QChar::isLowSurrogate(text.at(at + 1).unicode());
        const qsizetype size = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        at += pair ? 2 : 1;
    }
    return text.first(at);
}

void writeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt itself ends the process once the handler returns from a fatal message.
    Log::line(Log::excerpt(qFormatLogMessage(type, context, message), Log::maxQtMessageCharacters));
}
} // namespace

namespace Log {
void line(const QString& text) {
    // Callers put outside text into their lines; here none of it can end the line early or
    // reach the terminal as a control sequence, whichever caller forgot to clean it.
    // One write, so that lines from several threads (Qt's messages come from any) never mix.
    const QByteArray bytes = withoutUnsafeRuns(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString excerpt(const QString& text, int maxCharacters) {
    const QString clean = withoutUnsafeRuns(text).trimmed();
    const qsizetype maxBytes = qsizetype(std::max(0, maxCharacters)) * maxBytesPerCharacter;
    // No more than fits in the bytes is looked at: the excerpt of a text of megabytes costs
    // no more than a short one's.
    QStringView head = QStringView(clean).left(maxBytes);
    if (head.size() < clean.size() && !head.isEmpty() && head.back().isHighSurrogate())
        head.chop(1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    qsizetype end = head.size();
    for (int seen = 0; seen < maxCharacters; ++seen) {
        if (finder.toNextBoundary() < 0)
            break;
        end = finder.position();
    }
    return withinBytes(head.first(end), maxBytes).toString();
}

QtMessageHandler installQtMessageHandler() {
    return qInstallMessageHandler(writeQtMessage);
}
} // namespace Log
