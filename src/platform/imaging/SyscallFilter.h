#pragma once

// The decoder's last wall, raised once Qt is up (its libraries, its platform plugin, every image
// plugin and the font configuration loaded) and before it reads any picture: no new privileges,
// and a seccomp filter on every thread that lets it do what decoding needs and nothing else.
// Allowed: its own memory, its own threads (clone with CLONE_THREAD only), waiting and clocks,
// reading and writing the descriptors it holds (its pipes), opening files read-only where another
// wall keeps that to the font folders (else no opening at all), looking at files' names and
// attributes, signals to itself, and exiting. Everything else fails with an error, among it:
// sockets of any kind (no display, no session bus, no network), new processes, executing a
// program, ptrace and reading or writing other processes' memory, creating, writing, renaming or
// removing files, file locks, and changing who owns a descriptor's signals.
namespace SyscallFilter {
// What the filter lets the process open.
enum class Files {
    // Files, read-only: another wall (LandlockWall) keeps that to the files decoding needs.
    readOnly,
    // Nothing: every open fails.
    none,
};
// Raises the wall on the calling process, for good and on all its threads; whether the kernel
// took the filter, as far as the call can tell (no new privileges are set even where it does
// not). An outer filter can make the call succeed without installing anything: the kernel's count
// of filters (/proc/self/status) tells.
bool apply(Files files);
} // namespace SyscallFilter
