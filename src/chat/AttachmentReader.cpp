#include "chat/AttachmentReader.h"

#include "chat/PastedPictures.h"

#include "models/FileTypeTable.h"
#include "platform/Log.h"
#include "platform/imaging/ImageDecoder.h"
#include "platform/imaging/PictureDecoder.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Outcome = AttachmentReader::FileContent::Outcome;

// The head of a file that its type is read from when its name does not decide it.
constexpr qint64 typeHeadBytes = 16 * 1024;
constexpr int logExcerptLength = 200;

// Threads of their own for reading the user's files, rather than the application's pool, which
// is waited for at exit: a read may never end, and quitting must not wait for it. The pool is
// never destroyed for the same reason. A thread held by a read that was given up is written off:
// the pool gets one more thread for as long as the read holds it.
QThreadPool* readers() {
    static QThreadPool* const threads = new QThreadPool;
    return threads;
}
int writtenOffReaders = 0;

// A thread of their own for encoding pasted pictures, which takes seconds for a large one; like
// the readers', it is not waited for at exit.
QThreadPool* encoders() {
    static QThreadPool* const threads = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return threads;
}

// The icon of a MIME type from the icon theme; never the file's own, which would be read again.
QImage iconFor(const QString& mimeType) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QAbstractFileIconProvider().icon(QAbstractFileIconProvider::File);
    QImage image = icon.pixmap(ChatAttachment::thumbnailSide).toImage();
    if (image.isNull()) {
        // Without an icon theme there is no icon; the thumbnail is still always present.
        image = QImage(ChatAttachment::thumbnailSide, ChatAttachment::thumbnailSide,
                       QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    return image;
}

// Opens `path` for reading without waiting (a pipe or a device in its place would otherwise hold
// the open for ever) and keeps it only when what was opened is a regular file; its size in
// `size`. Whatever is read afterwards is read from this descriptor, never by the name again.
Outcome openRegularFile(const QString& path, QFile& file, qint64* size) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Outcome::unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Outcome::notRegular;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Outcome::unreadable;
    }
    *size = info.st_size;
    return Outcome::read;
}

// By name and, when the name does not decide, by the head of the open file (none: by name only);
// else by the attachments' own table; else the fallback.
QString typeOf(const QString& fileName, QFile* content) {
    const QMimeDatabase database;
    const QMimeType type =
        content ? database.mimeTypeForFileNameAndData(fileName, content->peek(typeHeadBytes))
                : database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        return type.name();
    return FileTypeTable::attachmentMimeTypeForExtension(QFileInfo(fileName).suffix().toLower())
        .value_or(QString::fromLatin1(FileTypeTable::fallbackMimeType));
}

// A copy's picture: the bytes of an image format, to be decoded, or a picture the copy holds only
// decoded.
struct Picture {
    QByteArray bytes;
    QString type;
    QImage image;
};

// The picture of a copy from the bytes of its image format (PNG where there are several). A copy
// with no such bytes may still hold a picture decoded already (one this process put there); Qt
// is never asked to decode bytes here.
Picture pictureOf(const QMimeData& data) {
    if (const QString format = ImageDecoder::formatToTake(data.formats()); !format.isEmpty())
        return {data.data(format), format, {}};
    if (data.hasImage())
        return {{}, {}, qvariant_cast<QImage>(data.imageData())};
    return {};
}

// One reading of files and of a copy's picture, as it goes from step to step.
struct Reading {
    QStringList paths;
    QList<AttachmentReader::FileContent> contents;
    QList<QImage> thumbnails;
    Picture picture;
    int reading = 0;
    std::function<void(const Reading&)> done;
    // Whom the reading is for; looked at on the interface thread only.
    QPointer<QObject> context;
    // Keeps the reading until every file's read has ended or been given up.
    QTimer* deadline = nullptr;
};

// Where one file's read stands. The reading thread and the interface thread each move it on from
// where they find it, so that a read is either taken or given up, never both.
enum class ReadState { queued, running, done, givenUpQueued, givenUpRunning };
using ReadSlot = std::atomic<ReadState>;

// The attachments of the regular files among the reading's paths, in order; the others are
// logged.
QList<ChatAttachment> attachmentsOf(const Reading& reading) {
    QList<ChatAttachment> attachments;
    for (qsizetype i = 0; i < reading.paths.size(); ++i) {
        const AttachmentReader::FileContent& content = reading.contents[i];
        const QString name = Log::excerpt(QFileInfo(reading.paths[i]).fileName(), logExcerptLength);
        switch (content.outcome) {
        case Outcome::read:
            attachments.append(AttachmentReader::fromFile(reading.paths[i], content.mimeType,
                                                          reading.thumbnails[i]));
            break;
        case Outcome::notRegular:
            Log::line(QStringLiteral("📎 Not a regular file, not attached: ") + name);
            break;
        case Outcome::unreadable:
            Log::line(QStringLiteral("📎 Could not be read, not attached: ") + name);
            break;
        }
    }
    return attachments;
}

// Has the reading's pictures decoded one after another from file `index` on (each file's
// thumbnail, then the copy's picture when no file was read), then hands the reading on. One at a
// time, so that however many files are given at once they take one place in the decoder's queue;
// each picture's bytes are let go once they are sent.
void decodeFrom(const std::shared_ptr<Reading>& reading, QObject* context, qsizetype index) {
    PictureDecoder& decoder = PictureDecoder::shared();
    for (; index < reading->contents.size(); ++index) {
        AttachmentReader::FileContent& content = reading->contents[index];
        if (content.picture.isEmpty())
            continue;
        DecodeRequest request;
        request.bytes = std::exchange(content.picture, {});
        request.contentType = content.mimeType;
        request.maxSide = ChatAttachment::thumbnailSide;
        request.maxPixels = AttachmentReader::maxThumbnailPixels;
        decoder.decode(PictureDecoder::Lane::user, request, context,
                       [reading, context, index](const QImage& thumbnail) {
                           reading->thumbnails[index] = thumbnail;
                           decodeFrom(reading, context, index + 1);
                       });
        return;
    }
    // The copy's picture stands for it only when it brings no file.
    const bool anyFile =
        std::any_of(reading->contents.cbegin(), reading->contents.cend(),
                    [](const auto& content) { return content.outcome == Outcome::read; });
    if (!anyFile && !reading->picture.bytes.isEmpty()) {
        DecodeRequest request;
        request.bytes = std::exchange(reading->picture.bytes, {});
        request.contentType = reading->picture.type;
        decoder.decode(PictureDecoder::Lane::user, request, context,
                       [reading, context, index](const QImage& image) {
                           reading->picture.image = image;
                           decodeFrom(reading, context, index);
                       });
        return;
    }
    QMetaObject::invokeMethod(
        context, [reading] { reading->done(*reading); }, Qt::QueuedConnection);
}

void decodePictures(const std::shared_ptr<Reading>& reading, QObject* context) {
    reading->thumbnails = QList<QImage>(reading->paths.size());
    decodeFrom(reading, context, 0);
}

// One file's read has ended or been given up: once every file's has, the pictures are decoded.
void fileSettled(const std::shared_ptr<Reading>& reading) {
    if (--reading->reading > 0)
        return;
    std::exchange(reading->deadline, nullptr)->deleteLater();
    if (reading->context)
        decodePictures(reading, reading->context.data());
}

// A read given up while its thread is in it: the pool gets a thread in its place.
void writeOffReader() {
    if (writtenOffReaders >= AttachmentReader::maxWrittenOffReaders)
        return;
    ++writtenOffReaders;
    readers()->setMaxThreadCount(readers()->maxThreadCount() + 1);
}

// The written-off read has ended at last: its thread is the pool's again.
void takeBackReader() {
    if (writtenOffReaders == 0)
        return;
    --writtenOffReaders;
    readers()->setMaxThreadCount(readers()->maxThreadCount() - 1);
}

// Reads the paths on the reader's own threads, each file on its own, then has the pictures
// decoded; `done` runs on `context`'s thread, and not at all when `context` has gone. A file whose
// read has not ended by the deadline is given up as unreadable.
void read(const QStringList& paths, const Picture& picture, QObject* context,
          std::function<void(const Reading&)> done) {
    auto reading = std::make_shared<Reading>();
    reading->paths = paths;
    reading->picture = picture;
    reading->done = std::move(done);
    if (paths.isEmpty()) {
        decodePictures(reading, context);
        return;
    }
    reading->contents = QList<AttachmentReader::FileContent>(paths.size());
    reading->reading = int(paths.size());
    reading->context = context;
    // Results come back through the application, which outlives every reading: the threads are
    // counted back in even when the reading's owner has gone. A thread stalled in a read holds
    // nothing of the reading.
    QObject* const home = QCoreApplication::instance();
    const std::weak_ptr<Reading> weak = reading;
    std::vector<std::shared_ptr<ReadSlot>> reads;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        auto slot = std::make_shared<ReadSlot>(ReadState::queued);
        reads.push_back(slot);
        readers()->start([slot, path = paths[i], i, weak, home] {
            ReadState expected = ReadState::queued;
            if (!slot->compare_exchange_strong(expected, ReadState::running))
                return; // given up before it began
            AttachmentReader::FileContent content = AttachmentReader::readFile(path);
            expected = ReadState::running;
            const bool taken = slot->compare_exchange_strong(expected, ReadState::done);
            QMetaObject::invokeMethod(
                home,
                [taken, content = std::move(content), i, weak]() mutable {
                    if (!taken) {
                        takeBackReader();
                        return;
                    }
                    if (const std::shared_ptr<Reading> reading = weak.lock()) {
                        reading->contents[i] = std::move(content);
                        fileSettled(reading);
                    }
                },
                Qt::QueuedConnection);
        });
    }
    reading->deadline = new QTimer(home);
    reading->deadline->setSingleShot(true);
    QObject::connect(reading->deadline, &QTimer::timeout, home, [reads, reading] {
        for (size_t i = 0; i < reads.size(); ++i) {
            ReadState expected = ReadState::queued;
            if (!reads[i]->compare_exchange_strong(expected, ReadState::givenUpQueued)) {
                if (expected != ReadState::running ||
                    !reads[i]->compare_exchange_strong(expected, ReadState::givenUpRunning))
                    continue; // read in time
                writeOffReader();
            }
            reading->contents[qsizetype(i)].outcome = Outcome::unreadable;
            fileSettled(reading);
        }
    });
    reading->deadline->start(AttachmentReader::readDeadlineMs);
}

// Encodes and writes a pasted picture on the encoders' thread; `done` runs on `context`'s thread
// with the attachment (none when it could not be written), and not at all when `context` has gone,
// in which case the file written is removed again.
void writePasted(const QImage& image, QObject* context,
                 std::function<void(std::optional<ChatAttachment>)> done) {
    // Looked at on the interface thread only.
    const auto guard = std::make_shared<const QPointer<QObject>>(context);
    QObject* const home = QCoreApplication::instance();
    encoders()->start([image, guard, home, done = std::move(done)] {
        AttachmentReader::onEncodingPaste();
        std::optional<ChatAttachment> pasted = PastedPictures::write(image);
        QMetaObject::invokeMethod(
            home,
            [pasted = std::move(pasted), guard, done] {
                if (!*guard) {
                    if (pasted)
                        PastedPictures::remove(*pasted);
                    return;
                }
                done(pasted);
            },
            Qt::QueuedConnection);
    });
}
} // namespace

namespace AttachmentReader {

FileContent readFile(const QString& path) {
    FileContent content;
    QFile file;
    qint64 size = 0;
    content.outcome = openRegularFile(path, file, &size);
    if (content.outcome != Outcome::read)
        return content;
    onFileOpened(path);
    content.mimeType = typeOf(QFileInfo(path).fileName(), &file);
    if (size <= maxThumbnailFileBytes && content.mimeType.startsWith(QLatin1String("image/")))
        content.picture = file.read(maxThumbnailFileBytes);
    return content;
}

QString mimeType(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    QFile file;
    qint64 size = 0;
    return typeOf(fileName, openRegularFile(path, file, &size) == Outcome::read ? &file : nullptr);
}

ChatAttachment fromFile(const QString& path, const QString& mimeType, const QImage& thumbnail) {
    return ChatAttachment{QUuid::createUuid(), thumbnail.isNull() ? iconFor(mimeType) : thumbnail,
                          FileAttachmentRequest{path, mimeType}, QFileInfo(path).fileName()};
}

void loadFiles(const QStringList& paths, QObject* context, Done done) {
    read(paths, {}, context,
         [done = std::move(done)](const Reading& reading) { done(attachmentsOf(reading)); });
}

void fromMimeData(const QMimeData* data, QObject* context, Done done) {
    QStringList paths;
    Picture picture;
    if (data) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        picture = pictureOf(*data);
    }
    read(paths, picture, context, [context, done = std::move(done)](const Reading& reading) {
        const QList<ChatAttachment> files = attachmentsOf(reading);
        if (!files.isEmpty() || reading.picture.image.isNull()) {
            done(files);
            return;
        }
        // Encoding a large picture takes seconds: never on the interface thread.
        writePasted(reading.picture.image, context,
                    [done](const std::optional<ChatAttachment>& pasted) {
                        done(pasted ? QList<ChatAttachment>{*pasted} : QList<ChatAttachment>{});
                    });
    });
}

} // namespace AttachmentReader
