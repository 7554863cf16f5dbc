#pragma once

#include "models/FileAttachmentRequest.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QMimeData;
class QObject;

// One file or image waiting in the chat input: the file as the wire carries it, a small thumbnail
// and the name shown. Two attachments are the same when their ids are.
struct ChatAttachment {
    QUuid id;
    QImage thumbnail;
    FileAttachmentRequest fileRequest;
    QString fileName;
    // The chat wrote the file itself (a pasted image) and removes it when the chat no longer
    // needs it; a file of the user's own never is.
    bool isOwnFile = false;

    bool operator==(const ChatAttachment& other) const { return id == other.id; }

    static constexpr int thumbnailSide = 60;
    // A thumbnail is made only of a file up to this size, and of a picture up to this many pixels
    // unless its format can decode it at thumbnail size directly.
    static constexpr qint64 maxThumbnailFileBytes = qint64(32) << 20;
    static constexpr qint64 maxThumbnailPixels = qint64(40) * 1000 * 1000;

    // Writes the image as a PNG into the private "tovix-attachments" folder; absent when it cannot
    // be encoded or written.
    static std::optional<ChatAttachment> fromImage(const QImage& image);
    // The attachments a copy of the clipboard offers: one per regular local file on it, or else
    // one for its image; empty when neither is there.
    static QList<ChatAttachment> fromMimeData(const QMimeData* data);
    // A regular local file, with the icon of its file type as the thumbnail until
    // loadThumbnail() brings its picture. Absent for anything else (a pipe, a device, a folder,
    // a missing file): opening those could wait for ever.
    static std::optional<ChatAttachment> fromFile(const QString& path);
    // The file's MIME type as the desktop tells it, by name and content; else from the
    // attachments' own table by extension; else "application/octet-stream".
    static QString mimeType(const QString& path);
    // A copy shrunk (never enlarged) so that neither side exceeds `maxSide`.
    static QImage thumbnailOf(const QImage& image, int maxSide = thumbnailSide);

    // The picture of an image file, read at thumbnail size; null for what is not a regular file,
    // a file or picture over the limits, or no picture at all. It may take a while: call it off
    // the main thread.
    static QImage readThumbnail(const QString& path);
    // readThumbnail() on a worker thread; `done` runs on `context`'s thread with a picture, and
    // not at all when there is none or `context` has gone.
    static void loadThumbnail(const QString& path, QObject* context,
                              std::function<void(const QImage&)> done);
    // Removes the file when the chat wrote it into its private folder; anything else stays.
    static void removeOwnFile(const ChatAttachment& attachment);
};
