#include "models/ChatAttachment.h"

#include "chat/PastedPictures.h"
#include "models/FileTypeTable.h"
#include "platform/Log.h"
#include "rendering/ImageDecoder.h"

#include <QAbstractFileIconProvider>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The head of a file that its type is read from when its name does not decide it.
constexpr qint64 typeHeadBytes = 16 * 1024;
constexpr int logExcerptLength = 200;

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
bool openRegularFile(const QString& path, QFile& file, qint64* size) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    *size = info.st_size;
    return true;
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

// The picture of the open file of type `mimeType` at thumbnail size, within the limits on the
// file and the picture. Decoded from the bytes read here, never by a reader of its own: Qt's SVG
// reader would open what the document names.
QImage thumbnailFrom(QFile& file, qint64 size, const QString& mimeType) {
    if (size > ChatAttachment::maxThumbnailFileBytes ||
        !mimeType.startsWith(QLatin1String("image/")))
        return {};
    return ImageDecoder::decodeFitting(file.read(ChatAttachment::maxThumbnailFileBytes), mimeType,
                                       ChatAttachment::thumbnailSide,
                                       ChatAttachment::maxThumbnailPixels);
}

using Contents = QList<std::optional<ChatAttachment::FileContent>>;

// A copy's picture: the bytes of an image format, decoded later off the main thread, or a picture
// the copy holds only decoded.
struct Picture {
    QByteArray bytes;
    QString type;
    QImage image;
};

// The picture of a copy from the bytes of its image format (PNG where there are several). A copy
// with no such bytes may still hold a picture decoded already (one this process put there); Qt
// is never asked to decode bytes here, where its SVG reader would open what the document names.
Picture pictureOf(const QMimeData& data) {
    if (const QString format = ImageDecoder::formatToTake(data.formats()); !format.isEmpty())
        return {data.data(format), format, {}};
    if (data.hasImage())
        return {{}, {}, qvariant_cast<QImage>(data.imageData())};
    return {};
}

// The attachments of the regular files among `paths`, in order; the others are logged.
QList<ChatAttachment> attachmentsOf(const QStringList& paths, const Contents& contents) {
    QList<ChatAttachment> attachments;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (contents[i]) {
            attachments.append(ChatAttachment::fromFile(paths[i], *contents[i]));
            continue;
        }
        Log::line(QStringLiteral("📎 Not a regular file, not attached: ") +
                  Log::excerpt(QFileInfo(paths[i]).fileName(), logExcerptLength));
    }
    return attachments;
}

// Reads `paths` and, when none of them is a regular file, decodes the picture's bytes, on
// ImageDecoder's threads: a read or a decoding that never ends holds neither the main thread nor
// the exit. `done` runs on `context`'s thread, and not at all when `context` has gone.
void readOffMainThread(const QStringList& paths, const Picture& picture, QObject* context,
                       std::function<void(const Contents&, const QImage&)> done) {
    using Reading = std::pair<Contents, QImage>;
    if (paths.isEmpty() && picture.bytes.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [image = picture.image, done = std::move(done)] { done({}, image); },
            Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QFutureWatcher<Reading>(context);
    QObject::connect(watcher, &QFutureWatcher<Reading>::finished, watcher,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         const Reading reading = watcher->result();
                         done(reading.first, reading.second);
                     });
    watcher->setFuture(QtConcurrent::run(ImageDecoder::pool(), [paths, picture] {
        Reading reading{{}, picture.image};
        for (const QString& path : paths)
            reading.first.append(ChatAttachment::readFile(path));
        const bool anyFile = std::any_of(reading.first.begin(), reading.first.end(),
                                         [](const auto& content) { return content.has_value(); });
        if (!anyFile && !picture.bytes.isEmpty())
            reading.second = ImageDecoder::decode(picture.bytes, picture.type);
        return reading;
    }));
}
} // namespace

QString ChatAttachment::mimeType(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    QFile file;
    qint64 size = 0;
    return typeOf(fileName, openRegularFile(path, file, &size) ? &file : nullptr);
}

QImage ChatAttachment::thumbnailOf(const QImage& image, int maxSide) {
    if (image.isNull())
        return image;
    const QSize size = ImageDecoder::fittedSize(image.size(), maxSide);
    if (size == image.size())
        return image.copy();
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<ChatAttachment::FileContent> ChatAttachment::readFile(const QString& path) {
    QFile file;
    qint64 size = 0;
    if (!openRegularFile(path, file, &size))
        return std::nullopt;
    if (onFileOpened)
        onFileOpened(path);
    FileContent content;
    content.mimeType = typeOf(QFileInfo(path).fileName(), &file);
    content.thumbnail = thumbnailFrom(file, size, content.mimeType);
    return content;
}

ChatAttachment ChatAttachment::fromFile(const QString& path, const FileContent& content) {
    return ChatAttachment{
        QUuid::createUuid(),
        content.thumbnail.isNull() ? iconFor(content.mimeType) : content.thumbnail,
        FileAttachmentRequest{path, content.mimeType}, QFileInfo(path).fileName()};
}

void ChatAttachment::loadFiles(const QStringList& paths, QObject* context,
                               std::function<void(const QList<ChatAttachment>&)> done) {
    readOffMainThread(paths, {}, context,
                      [paths, done = std::move(done)](const Contents& contents, const QImage&) {
                          done(attachmentsOf(paths, contents));
                      });
}

void ChatAttachment::fromMimeData(const QMimeData* data, QObject* context,
                                  std::function<void(const QList<ChatAttachment>&)> done) {
    QStringList paths;
    Picture picture;
    if (data) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        picture = pictureOf(*data);
    }
    readOffMainThread(
        paths, picture, context,
        [paths, done = std::move(done)](const Contents& contents, const QImage& image) {
            const QList<ChatAttachment> files = attachmentsOf(paths, contents);
            // The image stands for the copy only when it brings no file.
            if (!files.isEmpty() || image.isNull()) {
                done(files);
                return;
            }
            const std::optional<ChatAttachment> pasted = PastedPictures::write(image);
            done(pasted ? QList<ChatAttachment>{*pasted} : QList<ChatAttachment>{});
        });
}
