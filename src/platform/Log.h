#pragma once

#include <QString>

// Diagnostics are plain lines on standard output. Callers never pass secrets or user content;
// where a line would carry content it carries its length instead.
namespace Log {
void line(const QString& text);
} // namespace Log
