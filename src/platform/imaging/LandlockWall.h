#pragma once

#include "platform/imaging/DecoderWire.h"

#include <QByteArray>
#include <QList>

// The decoder's Landlock walls, as far as the running kernel's version of Landlock has them. Once
// raised, the process
//   - opens files only to read them, and only beneath the folders it was given (the font folders,
//     for the text of SVG pictures); the user's files, the devices (terminals among them) and
//     /proc stay shut, and it cannot trace or read through /proc any process outside the wall
//     (version 1);
//   - neither connects nor binds a TCP socket (version 4);
//   - sends signals only within the wall, so to none of the user's other processes, and connects
//     to no abstract Unix socket made outside it, the X server's among them (version 6).
// These stand with the system call filter and without it (the user's own pictures are decoded
// where the system refuses the decoder its filter): there they are what keeps a decoder that was
// taken over from the user's processes, the display and the network. Where the kernel has no
// Landlock, the system call filter refuses opening files altogether (SyscallFilter::Files::none).
namespace LandlockWall {
// The version of Landlock the running kernel offers; 0 where it has none (or it is turned off).
int kernelVersion();
// The Landlock version that first has the rule behind `wall` (one of DecoderWire's Landlock
// walls); 0 for a wall that is not Landlock's.
int versionFor(DecoderWire::Wall wall);

// Raises the walls the running kernel has on the calling thread, and the threads it starts
// afterwards, for good; the walls the kernel now enforces (filesBeneathFonts, noTcp,
// noOutsideSignals, noOutsideAbstractSockets), none where it has no Landlock. Raised while the
// process has a single thread, it walls in the whole process. Needs no new privileges
// (PR_SET_NO_NEW_PRIVS) set first. `folders` that do not exist are left out.
DecoderWire::Walls raise(const QList<QByteArray>& folders);
} // namespace LandlockWall
