#include "models/FileTypeTable.h"

#include <QFileInfo>

#include <array>
#include <utility>

namespace FileTypeTable {
namespace {
constexpr std::array<std::pair<const char*, const char*>, 14> table{{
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
} // namespace

QString mimeTypeForExtension(const QString& extension) {
    for (const auto& [ext, mime] : table) {
        if (extension == QLatin1String(ext))
            return QString::fromLatin1(mime);
    }
    return QString::fromLatin1(fallbackMimeType);
}

QString mimeTypeForPath(const QString& path) {
    return mimeTypeForExtension(QFileInfo(path).suffix().toLower());
}
} // namespace FileTypeTable
