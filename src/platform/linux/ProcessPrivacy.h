#pragma once

// Keeps the application's memory, environment and descriptors from the other processes of its
// user, those it starts included (the picture decoder): the process is made non-dumpable, so that
// /proc/<pid>/mem, environ, fd and ptrace answer only to a process with CAP_SYS_PTRACE. The kernel
// sets a program it executes dumpable again, so what it starts is not affected. The cost: a
// debugger attaches to it only as root (one that starts it still can), and it leaves no core file.
namespace ProcessPrivacy {
// Whether the calling process is now closed to its user's other processes.
bool closeToOtherProcesses();
} // namespace ProcessPrivacy
