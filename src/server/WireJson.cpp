#include "server/WireJson.h"

#include <cmath>

namespace WireJson {

bool read(const QJsonValue& value, QString& out) {
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool read(const QJsonValue& value, qint64& out) {
    if (!value.isDouble())
        return false;
    // Integers that the parser kept exact come back unchanged; anything else must be a whole
    // double inside the signed 64-bit range.
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0)
        return false;
    out = value.toInteger(static_cast<qint64>(d));
    return true;
}

bool read(const QJsonValue& value, bool& out) {
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool read(const QJsonValue& value, double& out) {
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

bool read(const QJsonValue& value, QStringList& out) {
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    QStringList result;
    result.reserve(array.size());
    for (const QJsonValue element : array) {
        if (!element.isString())
            return false;
        result.append(element.toString());
    }
    out = std::move(result);
    return true;
}

bool read(const QJsonValue& value, QMap<QString, QString>& out) {
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    QMap<QString, QString> result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
        result.insert(it.key(), it.value().toString());
    }
    out = std::move(result);
    return true;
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
