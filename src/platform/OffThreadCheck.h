#pragma once

#include <functional>

class QObject;

// Runs a blocking yes-or-no check (one that reads /proc or asks the kernel) on a thread of its own,
// one check at a time, and hands the answer to `done` through the event loop of `context`'s thread.
// An answer that has not come within `deadlineMs` counts as no: `done` gets false then, and the
// check's own answer, whenever it comes, is dropped; a check whose asker stopped waiting before
// its turn does not run. Once `context` is gone `done` is not called.
namespace OffThreadCheck {

void run(QObject* context, int deadlineMs, std::function<bool()> check,
         std::function<void(bool)> done);

} // namespace OffThreadCheck
