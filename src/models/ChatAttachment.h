#pragma once

#include "models/FileAttachmentRequest.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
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
    // The chat wrote the file itself (a pasted image, see PastedPictures) and removes it once
    // nothing holds it any more; a file of the user's own never is.
    bool isOwnFile = false;

    bool operator==(const ChatAttachment& other) const { return id == other.id; }

    static constexpr int thumbnailSide = 60;
    // A thumbnail is made only of a file up to this size, and of a picture up to this many pixels
    // unless its format can decode it at thumbnail size directly.
    static constexpr qint64 maxThumbnailFileBytes = qint64(32) << 20;
    static constexpr qint64 maxThumbnailPixels = qint64(40) * 1000 * 1000;

    // What one reading of a regular file gives: its MIME type and, for a picture within the
    // limits, its picture at thumbnail size (null otherwise).
    struct FileContent {
        QString mimeType;
        QImage thumbnail;
    };

    // The attachment of a regular file read with readFile(): the file's picture as the thumbnail,
    // else the icon of its type.
    static ChatAttachment fromFile(const QString& path, const FileContent& content);
    // The attachments of `paths`, one per regular file, in order; anything else (a pipe, a device,
    // a folder, a missing file) is left out. The files are read with readFile() on ImageDecoder's
    // threads, which quitting does not wait for; `done` runs on `context`'s thread, and not at all
    // when `context` has gone.
    static void loadFiles(const QStringList& paths, QObject* context,
                          std::function<void(const QList<ChatAttachment>&)> done);
    // The attachments a copy of the clipboard offers: one per regular local file on it, or else
    // one for its image; none when neither is there. The image is decoded from the bytes of its
    // format (an SVG reaches nothing outside itself) with the files, as loadFiles() reads them,
    // and `done` is called as there.
    static void fromMimeData(const QMimeData* data, QObject* context,
                             std::function<void(const QList<ChatAttachment>&)> done);

    // A regular file's type and thumbnail, both read through one descriptor opened without
    // waiting: what is checked is what is read, so a file swapped for a pipe after the check is
    // not opened again. The thumbnail is decoded by ImageDecoder from the bytes read, so an SVG
    // opens nothing it names. Absent for anything but a regular file. It reads the file: call it
    // off the main thread.
    static std::optional<FileContent> readFile(const QString& path);
    // The file's MIME type as the desktop tells it, by name and content; else from the
    // attachments' own table by extension; else "application/octet-stream". Anything but a
    // regular file is typed by its name only. It may read the file: call it off the main thread.
    static QString mimeType(const QString& path);
    // A copy shrunk (never enlarged) so that neither side exceeds `maxSide`.
    static QImage thumbnailOf(const QImage& image, int maxSide = thumbnailSide);

    // For tests: runs on the reading thread once a file is open and checked, before anything is
    // read from it.
    static inline std::function<void(const QString& path)> onFileOpened;
};
