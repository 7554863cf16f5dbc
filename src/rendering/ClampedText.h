#pragma once

#include <QFont>
#include <QStringList>

// Plain text broken into the lines it takes at a width: wrapped at word boundaries (and inside a
// word too long for a line), line breaks kept. With a line limit the last line shown takes the
// rest of the text, its line breaks as spaces, cut off with "…" when it does not fit.
namespace ClampedText {

// maxLines 0 keeps every line. Lines are trimmed; empty text gives no lines.
QStringList lines(const QString& text, const QFont& font, qreal width, int maxLines);

} // namespace ClampedText
