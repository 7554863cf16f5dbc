#pragma once

// The longest a test waits for something that comes at once on an idle machine but may take many
// seconds on a loaded one. Every such wait ends as soon as its event comes; only a test that fails
// waits this long.
namespace Patience {
// A child process starting and saying it is ready, a window of another process appearing, a peer's
// answer.
inline constexpr int processMs = 60000;
// Anything else a test waits for: its own window being exposed or activated, a signal, a condition
// polled with QTRY_* (support/Waits.h).
inline constexpr int eventMs = 60000;
} // namespace Patience
