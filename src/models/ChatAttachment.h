#pragma once

#include "server/FileAttachmentRequest.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class QMimeData;

// One file or image waiting in the chat input: the file as the wire carries it, a small thumbnail
// and the name shown. Two attachments are the same when their ids are.
struct ChatAttachment {
    QUuid id;
    QImage thumbnail;
    FileAttachmentRequest fileRequest;
    QString fileName;

    bool operator==(const ChatAttachment& other) const { return id == other.id; }

    static constexpr int thumbnailSide = 60;

    // Writes the image as a PNG into the private "tovix-attachments" folder; absent when it cannot
    // be encoded or written.
    static std::optional<ChatAttachment> fromImage(const QImage& image);
    // The attachments the clipboard offers now: one per local file on it, or else one for its
    // image; empty when neither is there.
    static QList<ChatAttachment> fromPasteboard();
    static QList<ChatAttachment> fromMimeData(const QMimeData* data);
    // A local file: its own picture shrunk as the thumbnail when it is an image, else the icon
    // of its file type.
    static ChatAttachment fromFile(const QString& path);
    // The file's MIME type from its content, else from its extension, else
    // "application/octet-stream".
    static QString mimeType(const QString& path);
    // A copy shrunk (never enlarged) so that neither side exceeds `maxSide`.
    static QImage thumbnailOf(const QImage& image, int maxSide = thumbnailSide);
};
