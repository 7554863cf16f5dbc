#include "rendering/ImageFileName.h"

namespace {
constexpr qsizetype maxBaseLength = 120;

bool isShortSuffix(QStringView suffix) {
    if (suffix.isEmpty() || suffix.size() > 5)
        return false;
    for (QChar c : suffix) {
        if (!c.isLetterOrNumber())
            return false;
    }
    return true;
}
} // namespace

namespace ImageFileName {
QString fromUrl(const QUrl& url, const QString& fallback) {
    QString name;
    for (QChar c : url.fileName()) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            continue;
        name.append(c);
    }
    // Leading dots would hide the file (and "." or ".." name folders); trailing dots and spaces
    // are lost by many file systems.
    while (name.startsWith(u'.') || name.startsWith(u' '))
        name.remove(0, 1);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);

    QString base = name;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && isShortSuffix(QStringView(name).mid(dot + 1)))
        base = name.left(dot);
    if (base.isEmpty())
        return fallback;
    if (base.size() > maxBaseLength)
        base.truncate(maxBaseLength);
    return base + QStringLiteral(".png");
}
} // namespace ImageFileName
