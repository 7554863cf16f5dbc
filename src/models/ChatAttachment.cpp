#include "models/ChatAttachment.h"

#include "platform/imaging/ImageDecoder.h"

QImage ChatAttachment::thumbnailOf(const QImage& image, int maxSide) {
    if (image.isNull())
        return image;
    const QSize size = ImageDecoder::fittedSize(image.size(), maxSide);
    if (size == image.size())
        return image.copy();
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
