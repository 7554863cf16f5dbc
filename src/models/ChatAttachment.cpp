#include "models/ChatAttachment.h"

#include "models/FileTypeTable.h"
#include "platform/Log.h"
#include "platform/linux/PrivateTempDir.h"

#include <QAbstractFileIconProvider>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString attachmentsFolder = QStringLiteral("tovix-attachments");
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

// The size of a thumbnail of a picture of `size`: shrunk to fit `maxSide`, never enlarged.
QSize thumbnailSize(QSize size, int maxSide) {
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal rw = w > 1 ? maxSide / w : maxSide;
    const qreal rh = h > 1 ? maxSide / h : maxSide;
    const qreal scale = std::min({rw, rh, 1.0});
    return {std::max(1, static_cast<int>(std::lround(w * scale))),
            std::max(1, static_cast<int>(std::lround(h * scale)))};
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

// The picture of the open file at thumbnail size, within the limits on the file and the picture.
QImage thumbnailFrom(QFile& file, qint64 size) {
    if (size > ChatAttachment::maxThumbnailFileBytes)
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize pictureSize = reader.size();
    if (!pictureSize.isValid() || pictureSize.isEmpty())
        return {};
    // Formats that cannot decode at a smaller size decode the whole picture first.
    if (!reader.supportsOption(QImageIOHandler::ScaledSize) &&
        qint64(pictureSize.width()) * pictureSize.height() > ChatAttachment::maxThumbnailPixels)
        return {};
    reader.setScaledSize(thumbnailSize(pictureSize, ChatAttachment::thumbnailSide));
    return reader.read();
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
    const QSize size = thumbnailSize(image.size(), maxSide);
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
    content.thumbnail = thumbnailFrom(file, size);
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
    if (paths.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        return;
    }
    using Contents = QList<std::optional<FileContent>>;
    auto* watcher = new QFutureWatcher<Contents>(context);
    QObject::connect(watcher, &QFutureWatcher<Contents>::finished, watcher,
                     [watcher, paths, done = std::move(done)] {
                         watcher->deleteLater();
                         const Contents contents = watcher->result();
                         QList<ChatAttachment> attachments;
                         for (qsizetype i = 0; i < paths.size(); ++i) {
                             if (contents[i]) {
                                 attachments.append(fromFile(paths[i], *contents[i]));
                                 continue;
                             }
                             Log::line(
                                 QStringLiteral("📎 Not a regular file, not attached: ") +
                                 Log::excerpt(QFileInfo(paths[i]).fileName(), logExcerptLength));
                         }
                         done(attachments);
                     });
    watcher->setFuture(QtConcurrent::run([paths] {
        Contents contents;
        for (const QString& path : paths)
            contents.append(readFile(path));
        return contents;
    }));
}

std::optional<ChatAttachment> ChatAttachment::fromImage(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    const QString folder = PrivateTempDir::path(attachmentsFolder);
    if (folder.isEmpty())
        return std::nullopt;
    const QString stamp = QDateTime::currentDateTimeUtc()
                              .toString(Qt::ISODate)
                              .replace(QLatin1Char(':'), QLatin1Char('-'));
    // Two images within one second get distinct names rather than overwrite each other.
    QString fileName = QStringLiteral("pasted-image-%1.png").arg(stamp);
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + fileName); ++n)
        fileName = QStringLiteral("pasted-image-%1-%2.png").arg(stamp).arg(n);
    const QString path = folder + QLatin1Char('/') + fileName;
    if (!image.save(path, "PNG"))
        return std::nullopt;
    return ChatAttachment{QUuid::createUuid(), thumbnailOf(image),
                          FileAttachmentRequest{path, QStringLiteral("image/png")}, fileName, true};
}

void ChatAttachment::fromMimeData(const QMimeData* data, QObject* context,
                                  std::function<void(const QList<ChatAttachment>&)> done) {
    QStringList paths;
    QImage image;
    if (data) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        if (data->hasImage())
            image = qvariant_cast<QImage>(data->imageData());
    }
    loadFiles(paths, context, [image, done = std::move(done)](const QList<ChatAttachment>& files) {
        // The image stands for the copy only when it brings no file.
        if (!files.isEmpty() || image.isNull()) {
            done(files);
            return;
        }
        const std::optional<ChatAttachment> pasted = fromImage(image);
        done(pasted ? QList<ChatAttachment>{*pasted} : QList<ChatAttachment>{});
    });
}

ChatAttachment::FileHold ChatAttachment::holdOwnFile(const ChatAttachment& attachment) {
    if (!attachment.isOwnFile)
        return nullptr;
    return FileHold(new ChatAttachment(attachment), [](const ChatAttachment* held) {
        removeOwnFile(*held);
        delete held;
    });
}

void ChatAttachment::removeOwnFile(const ChatAttachment& attachment) {
    if (!attachment.isOwnFile)
        return;
    const QFileInfo file(attachment.fileRequest.path);
    const QString folder = PrivateTempDir::path(attachmentsFolder);
    if (folder.isEmpty() || file.absolutePath() != QDir(folder).absolutePath())
        return;
    QFile::remove(file.absoluteFilePath());
}
