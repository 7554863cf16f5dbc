#include "server/OutgoingRequests.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

bool allNumbersFinite(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        for (const QJsonValue element : value.toArray()) {
            if (!allNumbersFinite(element))
                return false;
        }
        return true;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!allNumbersFinite(it.value()))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

std::optional<QByteArray> encodeRequest(const QJsonObject& request) {
    if (!allNumbersFinite(request))
        return std::nullopt;
    QByteArray text = QJsonDocument(request).toJson(QJsonDocument::Compact);
    // A slash can only occur inside a string here, so escaping every one keeps the text valid.
    text.replace('/', QByteArrayLiteral("\\/"));
    return text;
}
