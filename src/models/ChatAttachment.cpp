#include "models/ChatAttachment.h"

#include "platform/linux/PrivateTempDir.h"

#include <QAbstractFileIconProvider>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {
constexpr std::array<std::pair<const char*, const char*>, 9> fallbackTable{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
}};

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
} // namespace

QString ChatAttachment::mimeType(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent);
        if (type.isValid() && !type.isDefault())
            return type.name();
    }
    const QString extension = info.suffix().toLower();
    for (const auto& [ext, mime] : fallbackTable) {
        if (extension == QLatin1String(ext))
            return QString::fromLatin1(mime);
    }
    return QStringLiteral("application/octet-stream");
}

QImage ChatAttachment::thumbnailOf(const QImage& image, int maxSide) {
    if (image.isNull())
        return image;
    const qreal w = image.width();
    const qreal h = image.height();
    const qreal rw = w > 1 ? maxSide / w : maxSide;
    const qreal rh = h > 1 ? maxSide / h : maxSide;
    const qreal scale = std::min({rw, rh, 1.0});
    const QSize size(std::max(1, static_cast<int>(std::lround(w * scale))),
                     std::max(1, static_cast<int>(std::lround(h * scale))));
    if (size == image.size())
        return image.copy();
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<ChatAttachment> ChatAttachment::fromImage(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    const QString folder = PrivateTempDir::path(QStringLiteral("tovix-attachments"));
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
                          FileAttachmentRequest{path, QStringLiteral("image/png")}, fileName};
}

ChatAttachment ChatAttachment::fromFile(const QString& path) {
    const QFileInfo info(path);
    const QImage image(path);
    return ChatAttachment{QUuid::createUuid(), image.isNull() ? iconFor(info) : thumbnailOf(image),
                          FileAttachmentRequest{path, mimeType(path)}, info.fileName()};
}

QList<ChatAttachment> ChatAttachment::fromMimeData(const QMimeData* data) {
    QList<ChatAttachment> attachments;
    if (!data)
        return attachments;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        attachments.append(fromFile(url.toLocalFile()));
    }
    if (!attachments.isEmpty())
        return attachments;
    if (data->hasImage()) {
        if (auto attachment = fromImage(qvariant_cast<QImage>(data->imageData())))
            attachments.append(*attachment);
    }
    return attachments;
}

QList<ChatAttachment> ChatAttachment::fromPasteboard() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? fromMimeData(clipboard->mimeData()) : QList<ChatAttachment>{};
}
