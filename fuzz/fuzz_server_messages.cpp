// Feeds arbitrary bytes to the incoming-frame decoder and dispatches the result through a
// connection object that has no socket, as a frame from the local server would travel.

#include "server/ServerMessage.h"
#include "server/WebSocketManager.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>

namespace {
WebSocketManager* manager = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // The dispatch logs a line per message; keep the fuzzer's output readable.
    std::freopen("/dev/null", "w", stdout);
    WebSocketManager::Options options;
    options.isAccountReady = [] { return true; };
    options.currentUserId = [] { return std::optional<QString>(); };
    options.openUrl = [](const QUrl&) {};
    manager = new WebSocketManager(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ServerMessage message = ServerMessage::fromJson(frame);
    manager->handleServerMessage(message);
    return 0;
}
