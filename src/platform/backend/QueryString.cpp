#include "platform/backend/QueryString.h"

#include <QStringList>
#include <QUrl>

namespace QueryString {
QString encode(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString build(const QList<QPair<QString, QString>>& items) {
    QStringList parts;
    parts.reserve(items.size());
    for (const auto& [key, value] : items) {
        parts.append(encode(key) + QLatin1Char('=') + encode(value));
    }
    return parts.join(QLatin1Char('&'));
}
} // namespace QueryString
