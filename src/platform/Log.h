#pragma once

#include <QString>

// Diagnostics are plain lines on standard output. Callers never pass secrets or user content;
// where a line would carry content it carries its length instead.
namespace Log {
// Writes `text` as one line: every run of control, line-separator and direction-override
// characters in it becomes one space.
void line(const QString& text);

// Text from outside (the local server, the backend, a link, the desktop) made safe for one log
// line: every run of control, line-separator and direction-override characters becomes one
// space, the ends are trimmed, and at most `maxCharacters` user-perceived characters are kept
// (a cluster is never cut).
QString excerpt(const QString& text, int maxCharacters = 120);
} // namespace Log
