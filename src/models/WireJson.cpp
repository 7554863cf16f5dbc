#include "models/WireJson.h"

#include <QCborMap>

#include <algorithm>
#include <string_view>

namespace WireJson {

namespace {

// Up to this many fields, comparing keys in place beats copying each key out of the object.
constexpr qsizetype maxComparedFields = 16;

// Whether a Latin-1 name and a key of the same length hold the same text.
bool sameText(Key name, QStringView key) {
    const char16_t* const text = key.utf16();
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (text[i] != char16_t(uchar(name.data()[i])))
            return false;
    }
    return true;
}

} // namespace

FieldIndex::FieldIndex(std::vector<Key> fieldNames) : names(std::move(fieldNames)) {
    std::vector<qsizetype> order(names.size());
    for (qsizetype i = 0; i < size(); ++i)
        order[i] = i;
    if (size() <= maxComparedFields) {
        // Objects keep their keys sorted by code point, which for these ASCII names is byte order.
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return std::string_view(names[a].data(), names[a].size()) <
                   std::string_view(names[b].data(), names[b].size());
        });
        for (const qsizetype i : order) {
            sortedKeys.emplace_back(names[i]);
            sortedFields.push_back(i);
        }
    } else {
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return names[a].size() < names[b].size();
        });
        const qsizetype longest = names[order.back()].size();
        lengthStart.assign(longest + 2, 0);
        for (qsizetype length = 0, i = 0; length <= longest + 1; ++length) {
            while (i < size() && names[order[i]].size() < length)
                ++i;
            lengthStart[length] = i;
        }
        byLength = std::move(order);
    }
}

qsizetype FieldIndex::match(const QJsonObject& object, Match* out) const {
    return byLength.empty() ? matchByComparing(object, out) : matchByName(object, out);
}

qsizetype FieldIndex::matchByComparing(const QJsonObject& object, Match* out) const {
    const qsizetype count = qsizetype(sortedKeys.size());
    if (count == 0)
        return 0;
    // Shares the object's storage; only its keys are read from it.
    const QCborMap map = QCborMap::fromJsonObject(object);
    qsizetype written = 0;
    qsizetype next = 0;
    qsizetype at = 0;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it, ++at) {
        const auto key = it.key();
        // Start where the last key matched: with keys in order that is the first try, unless a
        // field is absent. Wrapping round keeps the result right for keys in any order.
        for (qsizetype step = 0, j = next; step < count; ++step, j = j + 1 == count ? 0 : j + 1) {
            if (key == sortedKeys[j]) {
                out[written++] = {sortedFields[j], at};
                next = j + 1 == count ? 0 : j + 1;
                break;
            }
        }
    }
    return written;
}

qsizetype FieldIndex::matchByName(const QJsonObject& object, Match* out) const {
    const qsizetype longest = qsizetype(lengthStart.size()) - 2;
    qsizetype written = 0;
    qsizetype at = 0;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it, ++at) {
        const QString key = it.key();
        if (key.size() > longest)
            continue;
        for (qsizetype i = lengthStart[key.size()]; i < lengthStart[key.size() + 1]; ++i) {
            if (sameText(names[byLength[i]], key)) {
                out[written++] = {byLength[i], at};
                break;
            }
        }
    }
    return written;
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
