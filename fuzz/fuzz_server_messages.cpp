// Feeds arbitrary bytes to the incoming-frame decoder alone: every frame from the local server goes
// through it, so no input may crash it or make it misread memory.

#include "server/ServerMessage.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray frame =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ServerMessage message = ServerMessage::fromJson(frame);
    static_cast<void>(message);
    return 0;
}
