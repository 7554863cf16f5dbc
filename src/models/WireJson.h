#pragma once

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// Strict readers and plain writers for the JSON of our records: what travels to and from the local
// server and the hosted backend.
//
// Reading: a required key must be present, not null and of its type; an optional key may be
// missing or null (both leave the field absent) but must otherwise be of its type. Each reader
// returns false on the first value it cannot accept, so a record's decoder is a chain of calls
// that fails as a whole. Integers must be whole numbers that fit a signed 64-bit integer.
namespace WireJson {

using Key = QLatin1StringView;

// Each reader takes a QJsonValue or a QJsonValueConstRef (what iterating and constFind yield,
// which saves building a QJsonValue for every field), together with the value's type, so that
// the type is asked for once per value.
using Type = QJsonValue::Type;

template <typename V> bool readAs(const V& value, Type type, QString& out) {
    if (type != QJsonValue::String)
        return false;
    out = value.toString();
    return true;
}

// A number read as a double, NaN (which JSON cannot hold) for anything that is not a number.
template <typename V> double numberOrNaN(const V& value) {
    return value.toDouble(std::numeric_limits<double>::quiet_NaN());
}

// Below 2^53 the double is the exact value and must be whole. Beyond it every double is whole,
// and whether the number fits is asked of the value itself: the parser keeps integers exact, and
// the largest signed 64-bit integer rounds up to 2^63, just outside the range, as a double.
// toInteger gives its fallback for what does not fit, so two different fallbacks tell.
template <typename V> bool readWhole(const V& value, double d, qint64& out) {
    if (d > -9007199254740992.0 && d < 9007199254740992.0) {
        const auto whole = static_cast<qint64>(d);
        if (static_cast<double>(whole) != d)
            return false;
        out = whole;
        return true;
    }
    if (std::isnan(d))
        return false;
    const qint64 whole = value.toInteger(0);
    if (whole != value.toInteger(1))
        return false;
    out = whole;
    return true;
}

template <typename V> bool readAs(const V& value, Type type, qint64& out) {
    return type == QJsonValue::Double && readWhole(value, value.toDouble(), out);
}

template <typename V> bool readAs(const V& value, Type type, bool& out) {
    if (type != QJsonValue::Bool)
        return false;
    out = value.toBool();
    return true;
}

template <typename V> bool readAs(const V& value, Type type, double& out) {
    if (type != QJsonValue::Double)
        return false;
    out = value.toDouble();
    return true;
}

template <typename V> bool readAs(const V& value, Type type, QStringList& out) {
    if (type != QJsonValue::Array)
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

template <typename V> bool readAs(const V& value, Type type, QMap<QString, QString>& out) {
    if (type != QJsonValue::Object)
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
template <typename V, typename T> bool readAs(const V& value, Type type, T& out) {
    if (type != QJsonValue::Object)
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
template <typename V, typename T> bool readAs(const V& value, Type type, QList<T>& out) {
    if (type != QJsonValue::Array)
        return false;
    const QJsonArray array = value.toArray();
    QList<T> result;
    result.reserve(array.size());
    for (const auto& element : array) {
        if (!readAs(element, element.type(), result.emplace_back()))
            return false;
    }
    out = std::move(result);
    return true;
}

template <typename V, typename T> bool read(const V& value, T& out) {
    return readAs(value, value.type(), out);
}

// Text is the most common value, and reading it already tells whether it was text: anything else
// yields the fallback, which keeps sharing this marker's data. The value's type is then only
// needed for what is not text.
inline const QString& notText() {
    // Built at run time: a literal's data has no header to share, just like an empty string's.
    static const QString marker = QString::fromLatin1("not text");
    return marker;
}
template <typename V> bool readValue(const V& value, QString& out) {
    QString text = value.toString(notText());
    if (text.isSharedWith(notText()))
        return false;
    out = std::move(text);
    return true;
}
template <typename V> bool readValue(const V& value, std::optional<QString>& out) {
    QString text = value.toString(notText());
    if (!text.isSharedWith(notText())) {
        out = std::move(text);
        return true;
    }
    out.reset();
    return value.type() == QJsonValue::Null;
}

// Whole numbers likewise: a value that is not a number reads as NaN, which no whole number is.
template <typename V> bool readValue(const V& value, qint64& out) {
    return readWhole(value, numberOrNaN(value), out);
}
template <typename V> bool readValue(const V& value, std::optional<qint64>& out) {
    const double d = numberOrNaN(value);
    if (std::isnan(d)) {
        out.reset();
        return value.type() == QJsonValue::Null;
    }
    qint64 whole = 0;
    if (!readWhole(value, d, whole))
        return false;
    out = whole;
    return true;
}

// A present value: null counts as absent.
template <typename V, typename T> bool readValue(const V& value, std::optional<T>& out) {
    const Type type = value.type();
    if (type == QJsonValue::Null) {
        out.reset();
        return true;
    }
    T decoded{};
    if (!readAs(value, type, decoded))
        return false;
    out = std::move(decoded);
    return true;
}
template <typename V, typename T> bool readValue(const V& value, T& out) {
    const Type type = value.type();
    if (type == QJsonValue::Null)
        return false;
    return readAs(value, type, out);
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

// Matches the keys of an object to the fields of one record type. Finding each field with
// QJsonObject::constFind costs a binary search with full string comparisons per field, and wide
// records have many more fields than a message has keys; instead the object's keys are walked
// once and each is matched to its field.
class FieldIndex {
public:
    explicit FieldIndex(std::vector<Key> names);

    qsizetype size() const { return qsizetype(names.size()); }

    struct Match {
        qsizetype field; // in the order fields() lists them
        qsizetype at;    // position in the object
    };
    // Writes one Match per key of `object` that names a field (room for object.size() is
    // needed) and returns how many it wrote. Other keys are skipped.
    qsizetype match(const QJsonObject& object, Match* out) const;

private:
    qsizetype matchByComparing(const QJsonObject& object, Match* out) const;
    qsizetype matchByName(const QJsonObject& object, Match* out) const;

    std::vector<Key> names;
    // Few fields: the keys as CBOR strings in the order an object keeps its keys (sorted), so
    // that a walk over the object mostly finds the next key where the last one left off, and
    // compares keys without copying them out.
    std::vector<QCborValue> sortedKeys;
    std::vector<qsizetype> sortedFields;
    // Many fields: the fields grouped by the length of their names; those of length n are
    // byLength[lengthStart[n]] up to byLength[lengthStart[n + 1]].
    std::vector<qsizetype> byLength;
    std::vector<qsizetype> lengthStart;
};

// How one record type is read: its fields as found by fields(), each with where it sits in the
// record and how its value is read.
template <typename T> class RecordLayout {
public:
    static const RecordLayout& shared() {
        static const RecordLayout layout;
        return layout;
    }

    // Fills a freshly built `record` from `json`: a key that names no field is skipped, an
    // absent optional field stays empty. False if a required key is missing or any value is
    // not accepted.
    bool read(const QJsonObject& json, T& record) const {
        QVarLengthArray<FieldIndex::Match, 16> matches(json.size());
        const qsizetype count = index.match(json, matches.data());
        const auto begin = json.constBegin();
        char* const base = reinterpret_cast<char*>(std::addressof(record));
        quint64 seen = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const Field& field = fields[matches[i].field];
            if (!field.read(*(begin + matches[i].at), base + field.offset))
                return false;
            seen |= quint64(1) << matches[i].field;
        }
        return (seen & required) == required;
    }

private:
    static constexpr qsizetype maxFields = 64;

    struct Field {
        std::ptrdiff_t offset;
        bool (*read)(const QJsonValueConstRef& value, void* member);
    };

    template <typename Member>
    static bool readMember(const QJsonValueConstRef& value, void* member) {
        return readValue(value, *static_cast<Member*>(member));
    }

    RecordLayout() : index(collect()) {}

    std::vector<Key> collect() {
        std::vector<Key> names;
        T probe{};
        const char* const base = reinterpret_cast<const char*>(std::addressof(probe));
        T::fields(probe, [&](const auto& key, auto& member) {
            using Member = std::remove_cvref_t<decltype(member)>;
            if (!IsOptional<Member>::value)
                required |= quint64(1) << names.size();
            names.push_back(Key(key, sizeof(key) - 1));
            fields.push_back({reinterpret_cast<const char*>(std::addressof(member)) - base,
                              &readMember<Member>});
        });
        // The set of fields seen is kept in one 64-bit word.
        Q_ASSERT(qsizetype(names.size()) <= maxFields);
        return names;
    }

    std::vector<Field> fields;
    quint64 required = 0;
    FieldIndex index;
};

// Fills a freshly built `record` from `json`; false if any field cannot be accepted.
template <typename T> bool readRecordInto(const QJsonObject& json, T& record) {
    return RecordLayout<T>::shared().read(json, record);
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
