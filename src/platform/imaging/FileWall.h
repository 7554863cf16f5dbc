#pragma once

#include <QByteArray>
#include <QList>

// The decoder's wall around files, where the kernel has Landlock: once raised, the process opens
// files only to read them, and only beneath the folders it was given (the font folders, for the
// text of SVG pictures); the user's files, the devices (terminals among them) and /proc stay shut.
// Landlock also keeps it from tracing, or reading through /proc, any process outside the wall.
// Where the kernel has no Landlock, the system call filter refuses opening files altogether
// (SyscallFilter::Files::none).
namespace FileWall {
// Restricts the calling thread, and the threads it starts afterwards, to reading files beneath
// those of `folders` that exist, for good; whether the kernel enforces it. Raised while the process
// has a single thread, it walls in the whole process. Needs no new privileges
// (PR_SET_NO_NEW_PRIVS) set first.
bool raise(const QList<QByteArray>& folders);
} // namespace FileWall
