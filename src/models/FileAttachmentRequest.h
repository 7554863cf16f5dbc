#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One attached file as the wire carries it: an absolute path and its MIME type.
struct FileAttachmentRequest {
    QString path;
    QString mimeType;

    bool operator==(const FileAttachmentRequest&) const = default;

    QJsonObject toJson() const {
        return QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("mimeType"), mimeType}};
    }

    static std::optional<FileAttachmentRequest> fromJson(const QJsonObject& json) {
        const QJsonValue p = json.value(QStringLiteral("path"));
        const QJsonValue m = json.value(QStringLiteral("mimeType"));
        if (!p.isString() || !m.isString())
            return std::nullopt;
        return FileAttachmentRequest{p.toString(), m.toString()};
    }
};
