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

// Each reader takes a QJsonValue or a QJsonValueConstRef (what iterating and constFind yield,
// which saves building a QJsonValue for every field).
template <typename V> bool read(const V& value, QString& out) {
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool isWholeInt64(double value);

template <typename V> bool read(const V& value, qint64& out) {
    if (!value.isDouble())
        return false;
    // Integers that the parser kept exact come back unchanged; anything else must be a whole
    // double inside the signed 64-bit range.
    const double d = value.toDouble();
    if (!isWholeInt64(d))
        return false;
    out = value.toInteger(static_cast<qint64>(d));
    return true;
}

template <typename V> bool read(const V& value, bool& out) {
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

template <typename V> bool read(const V& value, double& out) {
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

template <typename V> bool read(const V& value, QStringList& out) {
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    QStringList result;
    result.reserve(array.size());
    for (const auto& element : array) {
        if (!element.isString())
            return false;
        result.append(element.toString());
    }
    out = std::move(result);
    return true;
}

template <typename V> bool read(const V& value, QMap<QString, QString>& out) {
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    QMap<QString, QString> result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return false;
        result.insert(it.key(), it.value().toString());
    }
    out = std::move(result);
    return true;
}

// Records that list their fields (below) are read in place; others through their fromJson.
template <typename T>
concept HasFieldList = requires(T& record) {
    T::fields(record, [](const auto&, auto&) {});
};
template <typename T> bool readRecordInto(const QJsonObject& json, T& record);

// A nested record.
template <typename V, typename T> bool read(const V& value, T& out) {
    if (!value.isObject())
        return false;
    if constexpr (HasFieldList<T>)
        return readRecordInto(value.toObject(), out);
    std::optional<T> decoded = T::fromJson(value.toObject());
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

// A list of records: one bad element fails the whole list.
template <typename V, typename T> bool read(const V& value, QList<T>& out) {
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    QList<T> result;
    result.reserve(array.size());
    for (const auto& element : array) {
        if (!read(element, result.emplace_back()))
            return false;
    }
    out = std::move(result);
    return true;
}

// A present value: null counts as absent.
template <typename V, typename T> bool readValue(const V& value, std::optional<T>& out) {
    if (value.isNull()) {
        out.reset();
        return true;
    }
    T decoded{};
    if (!read(value, decoded))
        return false;
    out = std::move(decoded);
    return true;
}
template <typename V, typename T> bool readValue(const V& value, T& out) {
    if (value.isNull())
        return false;
    return read(value, out);
}

template <typename T> bool required(const QJsonObject& json, Key key, T& out) {
    const auto found = json.constFind(key);
    return found != json.constEnd() && readValue(*found, out);
}

template <typename T> bool optional(const QJsonObject& json, Key key, std::optional<T>& out) {
    const auto found = json.constFind(key);
    if (found == json.constEnd()) {
        out.reset();
        return true;
    }
    return readValue(*found, out);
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

// Fills `record` from `json`; false on the first field it cannot accept.
template <typename T> bool readRecordInto(const QJsonObject& json, T& record) {
    bool ok = true;
    // Once every key of the object has been matched, the remaining fields are known to be
    // absent without looking them up. Wide records with few keys present (most incoming
    // frames) decode much faster so.
    const qsizetype present = json.size();
    qsizetype matched = 0;
    const auto end = json.constEnd();
    T::fields(record, [&](const auto& key, auto& member) {
        if (!ok)
            return;
        using Member = std::remove_cvref_t<decltype(member)>;
        const auto found = matched == present ? end : json.constFind(Key(key, sizeof(key) - 1));
        if (found == end) {
            if constexpr (IsOptional<Member>::value)
                member.reset();
            else
                ok = false;
            return;
        }
        ++matched;
        ok = readValue(*found, member);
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
