#pragma once

// Keeps the application's memory, environment and descriptors from the other processes of its
// user, those it starts included (the picture decoder): the process is made non-dumpable, so that
// /proc/<pid>/mem, environ, fd and ptrace answer only to a process with CAP_SYS_PTRACE. The kernel
// sets a program it executes dumpable again, so what it starts is not affected (the decoder, the
// application's own executable, closes itself the same way as it starts). Done as the loader hands
// over to the executable (app/main.cpp), before any of its code runs: a descriptor opened before
// keeps working. The cost: a debugger attaches to it only as root (one that starts it still can),
// and it leaves no core file.
namespace ProcessPrivacy {
// Whether the calling process is now closed to its user's other processes.
bool closeToOtherProcesses();
} // namespace ProcessPrivacy
