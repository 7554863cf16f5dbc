#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

// Strict readers and plain writers for the JSON that travels to and from the local server.
//
// Reading: a required key must be present, not null and of its type; an optional key may be
// missing or null (both leave the field absent) but must otherwise be of its type. Each reader
// returns false on the first value it cannot accept, so a record's decoder is a chain of calls
// that fails as a whole. Integers must be whole numbers that fit a signed 64-bit integer.
namespace WireJson {

using Key = QLatin1StringView;

bool read(const QJsonValue& value, QString& out);
bool read(const QJsonValue& value, qint64& out);
bool read(const QJsonValue& value, bool& out);
bool read(const QJsonValue& value, double& out);
bool read(const QJsonValue& value, QStringList& out);
bool read(const QJsonValue& value, QMap<QString, QString>& out);

// A nested record, decoded by its own fromJson.
template <typename T> bool read(const QJsonValue& value, T& out) {
    if (!value.isObject())
        return false;
    std::optional<T> decoded = T::fromJson(value.toObject());
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

// A list of records: one bad element fails the whole list.
template <typename T> bool read(const QJsonValue& value, QList<T>& out) {
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    QList<T> result;
    result.reserve(array.size());
    for (const QJsonValue element : array) {
        T item;
        if (!read(element, item))
            return false;
        result.append(std::move(item));
    }
    out = std::move(result);
    return true;
}

template <typename T> bool required(const QJsonObject& json, Key key, T& out) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return false;
    return read(value, out);
}

template <typename T> bool optional(const QJsonObject& json, Key key, std::optional<T>& out) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    T decoded{};
    if (!read(value, decoded))
        return false;
    out = std::move(decoded);
    return true;
}

// Writing: absent optional fields leave their key out, so no request ever holds a JSON null.
QJsonValue toValue(const QString& value);
QJsonValue toValue(qint64 value);
QJsonValue toValue(int value);
QJsonValue toValue(double value);
QJsonValue toValue(bool value);
QJsonValue toValue(const QStringList& value);
QJsonValue toValue(const QMap<QString, QString>& value);

template <typename T> QJsonValue toValue(const T& record) {
    return record.toJson();
}

template <typename T> QJsonValue toValue(const QList<T>& records) {
    QJsonArray array;
    for (const T& record : records)
        array.append(toValue(record));
    return array;
}

template <typename T> void put(QJsonObject& json, Key key, const T& value) {
    json.insert(key, toValue(value));
}

template <typename T> void put(QJsonObject& json, Key key, const std::optional<T>& value) {
    if (value)
        json.insert(key, toValue(*value));
}

// Records list their fields once, in order, as
//     template <typename Self, typename F> static void fields(Self& self, F&& field) {
//         field("id", self.id); field("title", self.title); ...
//     }
// and get their JSON form from that list: a std::optional member is an optional key, any other
// member a required one.
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T> bool readValue(const QJsonValue& value, std::optional<T>& out) {
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    T decoded{};
    if (!read(value, decoded))
        return false;
    out = std::move(decoded);
    return true;
}
template <typename T> bool readValue(const QJsonValue& value, T& out) {
    if (value.isUndefined() || value.isNull())
        return false;
    return read(value, out);
}

// Fills `record` from `json`; false on the first field it cannot accept.
template <typename T> bool readRecordInto(const QJsonObject& json, T& record) {
    bool ok = true;
    // Once every key of the object has been matched, the remaining fields are known to be
    // absent without looking them up: a required one fails the record, an optional one stays
    // empty. Wide records with few keys present (most incoming frames) decode much faster so.
    const qsizetype present = json.size();
    qsizetype matched = 0;
    T::fields(record, [&](const auto& key, auto& member) {
        if (!ok)
            return;
        using Member = std::remove_cvref_t<decltype(member)>;
        if (matched == present) {
            if constexpr (!IsOptional<Member>::value)
                ok = false;
            return;
        }
        const QJsonValue value = json.value(Key(key, sizeof(key) - 1));
        if (!value.isUndefined())
            ++matched;
        ok = readValue(value, member);
    });
    return ok;
}

template <typename T> std::optional<T> readRecord(const QJsonObject& json) {
    std::optional<T> record(std::in_place);
    if (!readRecordInto(json, *record))
        return std::nullopt;
    return record;
}

template <typename T> QJsonObject writeRecord(const T& record) {
    QJsonObject json;
    T::fields(record, [&](const auto& key, const auto& member) {
        put(json, Key(key, sizeof(key) - 1), member);
    });
    return json;
}

} // namespace WireJson

// Gives a record with a fields() list its toJson() and fromJson().
#define TOVIX_WIRE_RECORD(Type)                                                                    \
    QJsonObject toJson() const {                                                                   \
        return WireJson::writeRecord(*this);                                                       \
    }                                                                                              \
    static std::optional<Type> fromJson(const QJsonObject& json) {                                 \
        return WireJson::readRecord<Type>(json);                                                   \
    }
