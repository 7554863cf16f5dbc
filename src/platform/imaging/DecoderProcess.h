#pragma once

#include "platform/imaging/DecodeRequest.h"

#include <functional>

// The decoder process: the application's own executable started with `argument` (main() hands
// over before it does anything else), which decodes the pictures PictureDecoder sends it over its
// standard input and output until that input ends. It never connects to a display: it draws with
// Qt's offscreen platform. Its limits and environment are set by DecoderChannel as it starts it;
// once Qt is up it loads what decoding needs of files (its image plugins, the font configuration),
// raises its own last walls (LandlockWall where the kernel has it, SyscallFilter) and says it is
// ready, naming the walls it raised, before it reads a single picture.
namespace DecoderProcess {
inline constexpr char argument[] = "--decode-pictures";

// Whether the program was started as the decoder.
bool isCalledBy(int argc, char** argv);

// Serves requests until the input ends; the process's exit status. `beforeDecode` runs before
// each decoding, behind the walls (test programs make the decoder misbehave there).
using BeforeDecode = std::function<void(const DecodeRequest&)>;
int run(int argc, char** argv, const BeforeDecode& beforeDecode = {});
} // namespace DecoderProcess
