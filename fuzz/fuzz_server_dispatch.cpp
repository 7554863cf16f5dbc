// Feeds arbitrary bytes through a whole connection object's dispatch, as frames from the local
// server travel: decoded, then turned into published state, callbacks and listener calls. Every
// callback is set and reads what it is handed, so that the code behind each message runs too. A
// fresh connection per input keeps runs independent of each other.

#include "server/WebSocketManager.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>

namespace {
WebSocketManager::Options options;
// What the callbacks read ends up here, so that reading it cannot be left out.
volatile std::size_t sink = 0;

void take(const QString& text) {
    sink = sink + std::size_t(text.size());
}
void take(const std::optional<QString>& text) {
    if (text)
        take(*text);
}
template <typename T> void take(const QList<T>& list, QString T::*field) {
    for (const T& item : list)
        take(item.*field);
}

void setEveryCallback(WebSocketManager& manager) {
    manager.onChunk = [](const QString& text) { take(text); };
    manager.onFirstChunk = [](qint64 ms) { sink = sink + std::size_t(ms & 1); };
    manager.onComplete = [](const QString& conversation, const std::optional<QString>& message,
                            const std::optional<QString>& userMessage, std::optional<qint64>,
                            std::optional<qint64>) {
        take(conversation);
        take(message);
        take(userMessage);
    };
    manager.onChatSent = [](const ChatRequest& request, quint64) { take(request.text); };
    manager.onChatAsked = [](const QString& text, quint64) { take(text); };
    manager.onEarlierComplete = [](quint64, const std::optional<QString>& message,
                                   const std::optional<QString>& userMessage) {
        take(message);
        take(userMessage);
    };
    manager.onError = [](const QString& error) { take(error); };
    manager.onCreditsExhausted = [](const QString& message) { take(message); };
    manager.onConversationsLoaded = [](const QList<Conversation>& list) {
        take(list, &Conversation::id);
    };
    manager.onConversationLoaded = [](const Conversation& conversation,
                                      const QList<Message>& messages) {
        take(conversation.title);
        take(messages, &Message::content);
    };
    manager.onSearchResults = [](const QList<SearchResult>& results) {
        take(results, &SearchResult::content);
    };
    manager.onImageGenerated = [](const QString& image, const QString& prompt) {
        take(image);
        take(prompt);
    };
    manager.onDeleted = [](const QString& id) { take(id); };
    manager.onUpdated = [](const QString& id) { take(id); };
    manager.onMCPServersLoaded = [](const QList<MCPServer>& servers) {
        take(servers, &MCPServer::name);
    };
    manager.onComposioIntegrations = [](bool, const QList<ComposioIntegration>& integrations,
                                        std::optional<qint64>, std::optional<bool>,
                                        std::optional<qint64>, std::optional<qint64>,
                                        const std::optional<QString>& error) {
        take(integrations, &ComposioIntegration::name);
        take(error);
    };
    manager.onComposioAuthUrl = [](const QString& url, const QString& toolkit,
                                   const QString& connection) {
        take(url);
        take(toolkit);
        take(connection);
    };
    manager.onComposioConnections = [](const QList<ComposioConnection>& connections) {
        take(connections, &ComposioConnection::status);
    };
    manager.onComposioConnected = [](const QString& toolkit, const QString& connection,
                                     const QString& status) {
        take(toolkit);
        take(connection);
        take(status);
    };
    manager.onComposioDisconnected = [](const QString& id) { take(id); };
    manager.onQuickActionsList = [](const QList<QuickAction>& actions) {
        take(actions, &QuickAction::title);
    };
    manager.onQuickActionAdded = [](const QuickAction& action) { take(action.title); };
    manager.onQuickActionUpdated = [](const QuickAction& action) { take(action.prompt); };
    manager.onQuickActionDeleted = [](const QString& id) { take(id); };
    manager.onActivityUpdate = [](const QString& status, const std::optional<QString>& tool) {
        take(status);
        take(tool);
    };
    manager.onCommandApprovalRequest = [](const QString& id, const QString& command,
                                          const QString& description, const QString& risk) {
        take(id);
        take(command);
        take(description);
        take(risk);
    };
    manager.memoryListCallback = [](const std::optional<QList<Memory>>& memories, quint64) {
        if (memories)
            take(*memories, &Memory::content);
    };
    manager.memoryAddCallback = [](bool ok) { sink = sink + ok; };
    // Two memories wait for their replies: one that names its id serves its own, one that names
    // none serves the oldest.
    for (const QString& id : {QStringLiteral("m"), QStringLiteral("m2")}) {
        manager.memoryUpdateCallback.set(id, [](bool ok) { sink = sink + ok; });
        manager.memoryDeleteCallback.set(id, [](bool ok) { sink = sink + ok; });
    }
    manager.memoryClearCallback = [](bool ok) { sink = sink + ok; };
    manager.activityListeners.add(
        [](const QString& status, const std::optional<QString>&) { take(status); });
    manager.completionListeners.add([](const QString& conversation, const std::optional<QString>&,
                                       const std::optional<QString>&, std::optional<qint64>,
                                       std::optional<qint64>) { take(conversation); });
    manager.errorListeners.add([](const QString& error) { take(error); });
    manager.creditsListeners.add([](const QString& message) { take(message); });
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // The dispatch logs a line per message; keep the fuzzer's output readable.
    std::freopen("/dev/null", "w", stdout);
    options.isAccountReady = [] { return true; };
    options.currentUserId = [] { return std::optional<QString>(QStringLiteral("USER")); };
    options.openUrl = [](const QUrl& url) { take(url.toString()); };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WebSocketManager manager(options);
    setEveryCallback(manager);
    // Text shown from an earlier answer; with no request written on this connection, answer
    // frames take the path of a stopped answer's stray tail.
    manager.setCurrentResponse(QStringLiteral("Earlier text"));
    manager.handleMessage(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
