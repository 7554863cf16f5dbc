#include "platform/Log.h"

#include <QTextBoundaryFinder>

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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, clean);
    for (int seen = 0; seen < maxCharacters; ++seen) {
        if (finder.toNextBoundary() < 0)
            return clean;
    }
    return clean.left(finder.position());
}

QtMessageHandler installQtMessageHandler() {
    return qInstallMessageHandler(writeQtMessage);
}
} // namespace Log
