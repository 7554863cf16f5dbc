#pragma once

#include "models/ChatAttachment.h"
#include "platform/TestHook.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QObject;

// Makes attachments of the files and copies the user gives the chat. A file is read off the
// interface thread, through one descriptor opened without waiting, on threads of the reader's own
// that quitting does not wait for (a read of a stalled network mount may never end). A read that
// has not ended within readDeadlineMs is given up (the file is not attached, and the log says so)
// and its thread written off, so that stalled reads never use up the readers. Its picture, like a
// copy's, is decoded by the picture decoder in the user's own lane, so that it never waits behind
// pictures from answers; a copy's picture is then encoded and written off the interface thread.
namespace AttachmentReader {
// A thumbnail is made only of a file up to this size, and of a picture up to this many pixels
// unless its format can decode it at thumbnail size directly.
constexpr qint64 maxThumbnailFileBytes = qint64(32) << 20;
constexpr qint64 maxThumbnailPixels = qint64(40) * 1000 * 1000;

// What one reading of a file gives.
struct FileContent {
    enum class Outcome { read, notRegular, unreadable };
    Outcome outcome = Outcome::unreadable;
    QString mimeType;
    // The bytes of a picture within the limits, which its thumbnail is drawn from; else empty.
    QByteArray picture;
};

using Done = std::function<void(const QList<ChatAttachment>&)>;

// The attachments of `paths`, one per regular file, in order; anything else (a pipe, a device, a
// folder, a file that cannot be read) is left out and logged. `done` runs on the event loop, and
// not at all when `context` has gone.
void loadFiles(const QStringList& paths, QObject* context, Done done);
// The attachments a copy of the clipboard offers: one per regular local file on it, or else one
// for its picture (taken from the bytes of its image format, decoded in the decoder's process);
// none when neither is there. `done` is called as for loadFiles().
void fromMimeData(const QMimeData* data, QObject* context, Done done);

// A file's type and the bytes of its picture, both read through one descriptor opened without
// waiting: what is checked is what is read, so a file swapped for a pipe after the check is not
// opened again. It reads the file: call it off the interface thread.
FileContent readFile(const QString& path);
// The file's MIME type as the desktop tells it, by name and content; else from the attachments'
// own table by extension; else "application/octet-stream". Anything but a regular file is typed
// by its name only. It may read the file: call it off the interface thread.
QString mimeType(const QString& path);
// The attachment of a file read with readFile(): `thumbnail` when there is one, else the icon of
// its type.
ChatAttachment fromFile(const QString& path, const QString& mimeType, const QImage& thumbnail);

// How long a reading of the files given at once may take; tests shorten it.
inline int readDeadlineMs = 10000;
// The most reading threads written off for stalled reads; reads beyond wait for a thread (and are
// given up at their deadline all the same).
constexpr int maxWrittenOffReaders = 64;

// For tests: runs on the reading thread once a file is open and checked, before anything is read
// from it.
inline TestHook<const QString&> onFileOpened;
// For tests: runs on the thread that encodes a pasted picture, before it encodes it.
inline TestHook<> onEncodingPaste;
} // namespace AttachmentReader
