#pragma once

#include "platform/imaging/DecoderWire.h"

#include <QString>
#include <QtGlobal>

// What the application sees from outside of a decoder's walls once it is ready: whether it runs
// without new privileges and under a system call filter (and how many filters the kernel counts
// on it), and in a network namespace of its own. The kernel tells it (/proc), not the decoder.
// Together with what the decoder said in its ready word, this tells whether the decoder stands
// behind walls of its own; a decoder without them decodes no picture from outside.
namespace DecoderWalls {
struct Seen {
    bool noNewPrivileges = false;
    bool filtered = false;
    bool ownNetwork = false;
    // The filters the kernel counts on it; -1 where the kernel does not say.
    int filters = -1;
};
// The walls of the running process `pid`; all false when it cannot be looked at.
Seen of(qint64 pid);
// Why a decoder that said `walls` in its ready word and is seen as `seen` does not stand behind
// walls of its own, in words; empty when it does. Its filter must be its own: the kernel counts
// more filters on it than on the application, which it inherits them from.
QString missing(DecoderWire::Walls walls, const Seen& seen);
// Logs, once per run, that the decoder shares the application's network when `seen` says so.
void logMissing(const Seen& seen);
// The walls a decoder that said `walls` in its ready word stands behind, and those it goes without,
// in words: with the version of Landlock the kernel has (`landlockVersion`), and for a missing
// wall that a later version has, that version.
QString described(DecoderWire::Walls walls, int landlockVersion);
// Logs which walls a decoder that said `walls` stands behind: once per run for each set of walls.
void logStanding(DecoderWire::Walls walls);
} // namespace DecoderWalls
