#pragma once

#include <QtGlobal>

// What the application sees from outside of a decoder's walls once it is ready: whether it runs
// without new privileges and under its system call filter, and in a network namespace of its own.
// The kernel tells it (/proc), not the decoder. A wall that is missing is logged once per run, in
// words; decoding goes on behind the walls that stand.
namespace DecoderWalls {
struct Seen {
    bool noNewPrivileges = false;
    bool filtered = false;
    bool ownNetwork = false;
};
// The walls of the running process `pid`; all false when it cannot be looked at.
Seen of(qint64 pid);
// Logs each wall missing from `seen` that has not been logged before in this run.
void logMissing(const Seen& seen);
} // namespace DecoderWalls
