#pragma once

#include <QString>

// Maps a file's last name extension (lower-cased) to the MIME type sent with it. Files picked in a
// file manager and files of the Option-key tap both go through this one table.
namespace FileTypeTable {
inline constexpr const char* fallbackMimeType = "application/octet-stream";

// The MIME type for a lower-cased extension without the dot; the fallback for anything unknown.
QString mimeTypeForExtension(const QString& extension);

// The MIME type for a file path: only the last extension counts ("a.tar.gz" looks up "gz").
QString mimeTypeForPath(const QString& path);
} // namespace FileTypeTable
