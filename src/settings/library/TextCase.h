#pragma once

#include <QString>

namespace TextCase {

// Each word's first letter in upper case and the rest in lower case; words are separated by
// spaces, tabs and line breaks, which are kept as they are ("pro_byok tools" → "Pro_byok Tools").
QString capitalized(const QString& text);

} // namespace TextCase
