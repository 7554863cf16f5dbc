#include "models/ChatAttachment.h"

#include "platform/imaging/ImageDecoder.h"
#include "platform/linux/PrivateTempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString attachmentsFolder = QStringLiteral("tovix-attachments");
} // namespace

QImage ChatAttachment::thumbnailOf(const QImage& image, int maxSide) {
    if (image.isNull())
        return image;
    const QSize size = ImageDecoder::fittedSize(image.size(), maxSide);
    if (size == image.size())
        return image.copy();
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
