#pragma once

#include <QString>

#include <atomic>
#include <functional>

// Copies a browser profile folder whole, for the daily-driver set-up. The copy is made beside
// the target under a temporary name and renamed into place only once it is complete, so a
// failed or interrupted copy never stands as the target; a failed copy is removed, and what a
// copy cut short by a crash or a kill left is removed by the next one. Every folder it creates is
// its owner's alone (0700): the profile holds cookies and saved logins. Symbolic links are copied
// as links, never followed; sockets and other special files, and the running browser's lock
// files, are left out. Blocking: run it off the main thread, one copy at a time.
namespace BrowserProfileCopy {

struct Control {
    // Set from another thread to stop the copy at its next file or chunk.
    const std::atomic_bool* cancelled = nullptr;
    // Runs before each entry is copied; lets tests make a copy slow.
    std::function<void()> beforeEntry{};
};

// Empty on success, else what went wrong (a sentence without a full stop).
QString copy(const QString& source, const QString& target, const Control& control = {});

} // namespace BrowserProfileCopy
