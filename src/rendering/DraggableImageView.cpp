#include "rendering/DraggableImageView.h"

#include "platform/linux/PrivateTempDir.h"
#include "rendering/ImageFileName.h"

#include <QDrag>
#include <QFutureWatcher>
#include <QImageWriter>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent>

namespace {
constexpr int dragImageSize = 100;
}

DraggableImageView::DraggableImageView(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::OpenHandCursor);
}

DraggableImageView::~DraggableImageView() {
    // The folder goes with the view; let a write in progress end first.
    if (m_writer)
        m_writer->waitForFinished();
}

void DraggableImageView::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    update();
}

bool DraggableImageView::writePng(const QImage& image, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    return writer.write(image) && file.commit();
}

QString DraggableImageView::destination() {
    if (!m_folder) {
        const QString root = PrivateTempDir::path(QStringLiteral("tovix-images"));
        if (root.isEmpty())
            return {};
        // A folder per view: images of the same name never overwrite each other's files.
        auto folder = std::make_unique<QTemporaryDir>(root + QStringLiteral("/drag-XXXXXX"));
        if (!folder->isValid())
            return {};
        m_folder = std::move(folder);
    }
    return m_folder->filePath(
        ImageFileName::fromUrl(m_imageUrl, QStringLiteral("generated_image.png")));
}

void DraggableImageView::setImage(const QImage& image) {
    m_image = image;
    update();
    if (m_image.isNull())
        return;
    const QString path = destination();
    if (path.isEmpty())
        return;
    if (m_writer)
        m_writer->waitForFinished();
    else
        m_writer = new QFutureWatcher<bool>(this);
    disconnect(m_writer, nullptr, this, nullptr);
    connect(m_writer, &QFutureWatcher<bool>::finished, this, [this, path] {
        if (!m_writer->result())
            return;
        m_cachedTempFile = path;
        emit tempFileWritten(path);
    });
    m_writer->setFuture(QtConcurrent::run(&DraggableImageView::writePng, image, path));
}

QString DraggableImageView::dragFile() {
    if (m_image.isNull())
        return {};
    if (!m_cachedTempFile.isEmpty())
        return m_cachedTempFile;
    // Dragged before the background write finished: write a copy now.
    const QString path = destination();
    if (!path.isEmpty())
        writePng(m_image, path);
    return path;
}

QMimeData* DraggableImageView::makeDragData() {
    const QString path = dragFile();
    if (path.isEmpty()) {
        if (!m_image.isNull())
            PrivateTempDir::reportUnavailable(QStringLiteral("The picture cannot be dragged"));
        return nullptr;
    }
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

void DraggableImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(rect()), m_image);
}

void DraggableImageView::mousePressEvent(QMouseEvent* event) {
    // The press is ours either way: it never reaches a window that moves on drags.
    event->accept();
    if (event->button() != Qt::LeftButton || m_image.isNull())
        return;
    QMimeData* data = makeDragData();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QPixmap preview(dragImageSize, dragImageSize);
    preview.fill(Qt::transparent);
    {
        QPainter painter(&preview);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, dragImageSize, dragImageSize), m_image);
    }
    drag->setPixmap(preview);
    ++s_activeDrags;
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    --s_activeDrags;
}
