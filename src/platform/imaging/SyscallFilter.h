#pragma once

// The decoder's last wall, raised once Qt is up (its libraries and platform plugin loaded) and
// before it reads any picture: no new privileges, and a seccomp filter on every thread that lets
// it do what decoding needs and nothing else. Allowed: its own memory, its own threads (clone with
// CLONE_THREAD only), waiting and clocks, reading and writing the descriptors it holds (its
// pipes), opening and reading files read-only (an image plugin or a font loaded late), signals to
// itself, and exiting. Everything else fails with an error, among it: sockets of any kind (no
// display, no session bus, no network), new processes, executing a program, ptrace and reading
// or writing other processes' memory, creating, writing, renaming or removing files, file locks,
// and changing who owns a descriptor's signals.
namespace SyscallFilter {
// Raises the wall on the calling process, for good and on all its threads; whether the filter is
// in place (no new privileges are set even where it cannot be).
bool apply();
} // namespace SyscallFilter
