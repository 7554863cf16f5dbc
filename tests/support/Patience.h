#pragma once

// The longest a test waits for something that comes at once on an idle machine but may take many
// seconds on a loaded one: a child process starting and saying it is ready, a window of another
// process appearing, a peer's answer. Every such wait ends as soon as its event comes; only a test
// that fails waits this long.
namespace Patience {
inline constexpr int processMs = 60000;
} // namespace Patience
