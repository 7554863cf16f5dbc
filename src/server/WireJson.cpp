#include "server/WireJson.h"

#include <cmath>

namespace WireJson {

bool isWholeInt64(double value) {
    return std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
           value < 9223372036854775808.0;
}

QJsonValue toValue(const QString& value) {
    return value;
}
QJsonValue toValue(qint64 value) {
    return value;
}
QJsonValue toValue(int value) {
    return static_cast<qint64>(value);
}
QJsonValue toValue(double value) {
    return value;
}
QJsonValue toValue(bool value) {
    return value;
}
QJsonValue toValue(const QStringList& value) {
    return QJsonArray::fromStringList(value);
}
QJsonValue toValue(const QMap<QString, QString>& value) {
    QJsonObject object;
    for (auto it = value.begin(); it != value.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace WireJson
