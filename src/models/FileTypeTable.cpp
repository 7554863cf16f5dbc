#include "models/FileTypeTable.h"

#include <QFileInfo>

#include <array>
#include <utility>

namespace FileTypeTable {
namespace {
using Row = std::pair<const char*, const char*>;

constexpr std::array<Row, 14> fileTable{{
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"swift", "text/x-swift"},
    {"ts", "text/typescript"},
    {"js", "text/javascript"},
    {"html", "text/html"},
    {"css", "text/css"},
    {"json", "application/json"},
}};

constexpr std::array<Row, 9> attachmentTable{{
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

template <std::size_t N>
std::optional<QString> lookUp(const std::array<Row, N>& table, const QString& extension) {
    for (const auto& [ext, mime] : table) {
        if (extension == QLatin1String(ext))
            return QString::fromLatin1(mime);
    }
    return std::nullopt;
}
} // namespace

QString mimeTypeForExtension(const QString& extension) {
    return lookUp(fileTable, extension).value_or(QString::fromLatin1(fallbackMimeType));
}

QString mimeTypeForPath(const QString& path) {
    return mimeTypeForExtension(QFileInfo(path).suffix().toLower());
}

std::optional<QString> attachmentMimeTypeForExtension(const QString& extension) {
    return lookUp(attachmentTable, extension);
}
} // namespace FileTypeTable
