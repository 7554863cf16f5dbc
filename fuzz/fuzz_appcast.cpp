// Feeds arbitrary bytes to the update-feed reader: the feed comes from the network, so no input may
// crash it, hang it or make it read past the size limit.

#include "platform/update/Appcast.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto feed = Appcast::parse(xml, 64 * 1024, &error);
    if (feed) {
        for (const AppcastItem& item : feed->items) {
            // Every offered item must carry what a download needs.
            if (item.version.isEmpty() || item.length <= 0 || item.edSignature.isEmpty())
                __builtin_trap();
        }
    }
    return 0;
}
