#pragma once

#include <QString>

// Temporary files live in a folder only this user can read: $XDG_RUNTIME_DIR/tovix/<name>
// (mode 0700), falling back to the system temporary folder under a per-user name. A folder that
// is a link, belongs to someone else or lets anyone else in is refused, never repaired.
namespace PrivateTempDir {
// Returns the folder's path, creating it with mode 0700; empty when it cannot be created.
QString path(const QString& name);
} // namespace PrivateTempDir
