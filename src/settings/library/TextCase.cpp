#include "settings/library/TextCase.h"

namespace TextCase {

QString capitalized(const QString& text) {
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            result += text.at(i++);
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        // The first letter may be a surrogate pair.
        const qsizetype first = text.at(i).isHighSurrogate() && i + 1 < end ? 2 : 1;
        result += text.mid(i, first).toUpper();
        result += text.mid(i + first, end - i - first).toLower();
        i = end;
    }
    return result;
}

} // namespace TextCase
