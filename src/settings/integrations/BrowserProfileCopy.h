#pragma once

#include <QString>

// Copies a browser profile folder whole, for the daily-driver set-up. The copy is made beside
// the target under a temporary name and renamed into place only once it is complete, so a
// failed or interrupted copy never stands as the target; a failed copy is removed. Symbolic
// links are copied as links, never followed; sockets and other special files, and the running
// browser's lock files, are left out. Blocking: run it off the main thread.
namespace BrowserProfileCopy {

// Empty on success, else what went wrong (a sentence without a full stop).
QString copy(const QString& source, const QString& target);

} // namespace BrowserProfileCopy
