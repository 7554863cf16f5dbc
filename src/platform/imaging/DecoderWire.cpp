#include "platform/imaging/DecoderWire.h"

#include <QIODevice>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {
// Pictures on the wire have four bytes a pixel.
constexpr qint64 bytesPerPixel = 4;
// Qt's own bound on a side.
constexpr int maxSide = 32768;

bool isWireFormat(qint32 format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

bool readFully(int fd, char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size_t(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

bool writeFully(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}
} // namespace

namespace DecoderWire {

QByteArray requestHead(const DecodeRequest& request) {
    const QByteArray type = request.contentType.toUtf8();
    if (type.size() > maxTypeBytes || request.bytes.size() > maxPictureBytes)
        return {};
    RequestHeader header{};
    header.magic = requestMagic;
    header.typeBytes = quint32(type.size());
    header.pictureBytes = quint64(request.bytes.size());
    header.svgWidth = request.svgSize.width();
    header.svgHeight = request.svgSize.height();
    header.maxSide = request.maxSide;
    header.maxPixels = request.maxPixels;
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof header) + type;
}

bool isReady(const AnswerHeader& header) {
    return header.magic == readyMagic && (quint32(header.width) & ~allWalls) == 0 &&
           header.height == 0 && header.format == 0;
}

Walls wallsOf(const AnswerHeader& header) {
    return isReady(header) ? Walls(header.width) : 0;
}

AnswerReader::AnswerReader(const DecodeRequest& request)
    : m_maxSide(request.maxSide), m_maxPixels(request.maxPixels) {}

bool AnswerReader::allows(const AnswerHeader& header) const {
    if (header.magic != answerMagic || !isWireFormat(header.format))
        return false;
    if (header.width == 0 && header.height == 0)
        return true;
    if (header.width <= 0 || header.height <= 0 || header.width > maxSide ||
        header.height > maxSide)
        return false;
    if (m_maxSide > 0)
        return header.width <= m_maxSide && header.height <= m_maxSide;
    return qint64(header.width) * header.height <= m_maxPixels;
}

AnswerReader::State AnswerReader::take(QIODevice& device) {
    if (m_state != State::reading)
        return m_state;
    if (m_header.size() < qsizetype(sizeof(AnswerHeader))) {
        m_header += device.read(qint64(sizeof(AnswerHeader)) - m_header.size());
        if (m_header.size() < qsizetype(sizeof(AnswerHeader)))
            return m_state;
        AnswerHeader header{};
        std::memcpy(&header, m_header.constData(), sizeof header);
        if (!allows(header))
            return m_state = State::broken;
        if (header.width == 0)
            return m_state = State::done;
        m_image = QImage(header.width, header.height, QImage::Format(header.format));
        if (m_image.isNull() ||
            m_image.sizeInBytes() != qsizetype(header.width) * header.height * bytesPerPixel)
            return m_state = State::broken;
    }
    const qint64 total = m_image.sizeInBytes();
    const qint64 got = device.read(reinterpret_cast<char*>(m_image.bits()) + m_pixelBytesRead,
                                   total - m_pixelBytesRead);
    if (got < 0)
        return m_state = State::broken;
    m_pixelBytesRead += got;
    if (m_pixelBytesRead == total)
        m_state = State::done;
    return m_state;
}

std::optional<DecodeRequest> readRequest(int fd) {
    RequestHeader header{};
    if (!readFully(fd, reinterpret_cast<char*>(&header), sizeof header))
        return std::nullopt;
    if (header.magic != requestMagic || header.typeBytes > quint32(maxTypeBytes) ||
        header.pictureBytes > quint64(maxPictureBytes))
        return std::nullopt;
    QByteArray type(qsizetype(header.typeBytes), Qt::Uninitialized);
    DecodeRequest request;
    request.bytes = QByteArray(qsizetype(header.pictureBytes), Qt::Uninitialized);
    if (!readFully(fd, type.data(), type.size()) ||
        !readFully(fd, request.bytes.data(), request.bytes.size()))
        return std::nullopt;
    request.contentType = QString::fromUtf8(type);
    request.svgSize = QSize(header.svgWidth, header.svgHeight);
    request.maxSide = header.maxSide;
    request.maxPixels = header.maxPixels;
    return request;
}

bool writeAnswer(int fd, const QImage& image) {
    QImage picture = image;
    if (!picture.isNull() && !isWireFormat(picture.format()))
        picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                    : QImage::Format_RGB32);
    AnswerHeader header{answerMagic, 0, 0, QImage::Format_ARGB32_Premultiplied};
    if (!picture.isNull()) {
        header.width = picture.width();
        header.height = picture.height();
        header.format = picture.format();
    }
    if (!writeFully(fd, reinterpret_cast<const char*>(&header), sizeof header))
        return false;
    const qsizetype rowBytes = qsizetype(header.width) * bytesPerPixel;
    if (picture.bytesPerLine() == rowBytes)
        return writeFully(fd, reinterpret_cast<const char*>(picture.constBits()),
                          rowBytes * header.height);
    for (int y = 0; y < header.height; ++y) {
        if (!writeFully(fd, reinterpret_cast<const char*>(picture.constScanLine(y)), rowBytes))
            return false;
    }
    return true;
}

bool writeReady(int fd, Walls walls) {
    const AnswerHeader header{readyMagic, qint32(walls & allWalls), 0, 0};
    return writeFully(fd, reinterpret_cast<const char*>(&header), sizeof header);
}

} // namespace DecoderWire
