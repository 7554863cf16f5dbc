#pragma once

#include <QString>
#include <QtGlobal>

// Diagnostics are plain lines on standard output. Callers never pass secrets or user content;
// where a line would carry content it carries its length instead.
namespace Log {
// Writes `text` as one line: every run of control, line-separator and direction-override
// characters in it becomes one space.
void line(const QString& text);

// Text from outside (the local server, the backend, a link, the desktop) made safe for one log
// line: every run of control, line-separator and direction-override characters becomes one
// space, the ends are trimmed, and at most `maxCharacters` user-perceived characters are kept,
// in at most maxBytesPerCharacter bytes of UTF-8 each on average. A cluster is cut only where the
// bytes run out (one cluster can be a letter with thousands of combining marks), and then at a
// character boundary.
constexpr int maxBytesPerCharacter = 8;
QString excerpt(const QString& text, int maxCharacters = 120);

// Sends Qt's messages (qDebug() to qFatal(), Qt's own and ours) through line() as one excerpt of
// at most maxQtMessageCharacters, in the format QT_MESSAGE_PATTERN sets: Qt quotes outside text
// in its warnings (an attribute of an answer's SVG), which must not break or forge log lines. A
// fatal message still ends the process. Returns the handler it replaces.
constexpr int maxQtMessageCharacters = 500;
QtMessageHandler installQtMessageHandler();
} // namespace Log
