#include "models/ChatAttachment.h"

#include "models/FileTypeTable.h"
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

QImage iconFor(const QFileInfo& file) {
    QAbstractFileIconProvider provider;
    const QIcon icon = provider.icon(file);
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
} // namespace

QString ChatAttachment::mimeType(const QString& path) {
    const QFileInfo info(path);
    const QMimeDatabase database;
    // By name and content, as the desktop tells it; anything but a regular file only by its name,
    // without opening it.
    const QMimeType type =
        info.isFile() ? database.mimeTypeForFile(info, QMimeDatabase::MatchDefault)
                      : database.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        return type.name();
    return FileTypeTable::attachmentMimeTypeForExtension(info.suffix().toLower())
        .value_or(QString::fromLatin1(FileTypeTable::fallbackMimeType));
}

QImage ChatAttachment::thumbnailOf(const QImage& image, int maxSide) {
    if (image.isNull())
        return image;
    const QSize size = thumbnailSize(image.size(), maxSide);
    if (size == image.size())
        return image.copy();
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage ChatAttachment::readThumbnail(const QString& path) {
    // Opened without waiting: a pipe or a device put in the file's place would otherwise hold
    // the open for ever. Read only when it is a regular file within the size limit.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxThumbnailFileBytes) {
        ::close(fd);
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // Formats that cannot decode at a smaller size decode the whole picture first.
    if (!reader.supportsOption(QImageIOHandler::ScaledSize) &&
        qint64(size.width()) * size.height() > maxThumbnailPixels)
        return {};
    reader.setScaledSize(thumbnailSize(size, thumbnailSide));
    return reader.read();
}

void ChatAttachment::loadThumbnail(const QString& path, QObject* context,
                                   std::function<void(const QImage&)> done) {
    auto* watcher = new QFutureWatcher<QImage>(context);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         const QImage image = watcher->result();
                         if (!image.isNull())
                             done(image);
                     });
    watcher->setFuture(QtConcurrent::run(&ChatAttachment::readThumbnail, path));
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

std::optional<ChatAttachment> ChatAttachment::fromFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return ChatAttachment{QUuid::createUuid(), iconFor(info),
                          FileAttachmentRequest{path, mimeType(path)}, info.fileName()};
}

QList<ChatAttachment> ChatAttachment::fromMimeData(const QMimeData* data) {
    QList<ChatAttachment> attachments;
    if (!data)
        return attachments;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        if (std::optional<ChatAttachment> attachment = fromFile(url.toLocalFile()))
            attachments.append(*attachment);
    }
    if (!attachments.isEmpty())
        return attachments;
    if (data->hasImage()) {
        if (auto attachment = fromImage(qvariant_cast<QImage>(data->imageData())))
            attachments.append(*attachment);
    }
    return attachments;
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
