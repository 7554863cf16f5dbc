#pragma once

#include <QString>

#include <optional>

// Maps a file's last name extension (lower-cased) to the MIME type sent with it. Files picked in a
// file manager and files of the Option-key tap both go through the first table; chat attachments
// ask the desktop's own file-type lookup first and come to the second, smaller one only when the
// desktop cannot tell.
namespace FileTypeTable {
inline constexpr const char* fallbackMimeType = "application/octet-stream";

// The MIME type for a lower-cased extension without the dot; the fallback for anything unknown.
QString mimeTypeForExtension(const QString& extension);

// The MIME type for a file path: only the last extension counts ("a.tar.gz" looks up "gz").
QString mimeTypeForPath(const QString& path);

// The chat attachments' own table, by lower-cased extension; absent for anything it lacks.
std::optional<QString> attachmentMimeTypeForExtension(const QString& extension);
} // namespace FileTypeTable
