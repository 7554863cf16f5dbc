#include "server/ServerMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <functional>
#include <unordered_map>

namespace {

using Wrapper = ServerMessageWrapper;
using Build = ServerMessage::Payload (*)(Wrapper&);

template <typename T> T take(std::optional<T>& value, T fallback = T()) {
    return value ? std::move(*value) : std::move(fallback);
}

// Message type → how its payload is filled from the envelope. A missing required record yields
// Unknown; every other missing key takes its default.
const std::unordered_map<QString, Build>& builders() {
    using M = ServerMessage;
    static const std::unordered_map<QString, Build> table{
        {"chunk",
         [](Wrapper& w) -> M::Payload {
             return M::Chunk{take(w.text), take(w.isFirst, false), w.timeToFirstChunkMs};
         }},
        {"done",
         [](Wrapper& w) -> M::Payload {
             return M::Done{take(w.conversationId), std::move(w.messageId),
                            std::move(w.userMessageId), w.tokenCount, w.durationMs};
         }},
        {"error",
         [](Wrapper& w) -> M::Payload {
             return M::Error{take(w.error, QStringLiteral("Unknown error"))};
         }},
        {"credits_exhausted",
         [](Wrapper& w) -> M::Payload {
             return M::CreditsExhausted{take(w.message, QStringLiteral("Credits exhausted"))};
         }},
        {"pong", [](Wrapper&) -> M::Payload { return M::Pong{}; }},
        {"conversations_list",
         [](Wrapper& w) -> M::Payload { return M::ConversationsList{take(w.conversations)}; }},
        {"conversation",
         [](Wrapper& w) -> M::Payload {
             if (!w.conversation)
                 return M::Unknown{};
             return M::ConversationLoaded{std::move(*w.conversation), take(w.messages)};
         }},
        {"search_results",
         [](Wrapper& w) -> M::Payload { return M::SearchResults{take(w.results)}; }},
        {"deleted", [](Wrapper& w) -> M::Payload { return M::Deleted{take(w.id)}; }},
        {"updated", [](Wrapper& w) -> M::Payload { return M::Updated{take(w.id)}; }},
        {"mcp_server_added",
         [](Wrapper& w) -> M::Payload {
             if (!w.server)
                 return M::Unknown{};
             return M::MCPServerAdded{std::move(*w.server)};
         }},
        {"mcp_servers_list",
         [](Wrapper& w) -> M::Payload { return M::MCPServersList{take(w.servers)}; }},
        {"mcp_server_deleted",
         [](Wrapper& w) -> M::Payload { return M::MCPServerDeleted{take(w.serverId)}; }},
        {"mcp_server_connected",
         [](Wrapper& w) -> M::Payload {
             if (!w.status)
                 return M::Unknown{};
             return M::MCPServerConnected{std::move(*w.status)};
         }},
        {"mcp_server_disconnected",
         [](Wrapper& w) -> M::Payload { return M::MCPServerDisconnected{take(w.serverId)}; }},
        {"mcp_tools_list", [](Wrapper& w) -> M::Payload { return M::MCPToolsList{take(w.tools)}; }},
        {"mcp_server_updated",
         [](Wrapper& w) -> M::Payload {
             if (!w.server)
                 return M::Unknown{};
             return M::MCPServerUpdated{std::move(*w.server)};
         }},
        {"composio_integrations",
         [](Wrapper& w) -> M::Payload {
             return M::ComposioIntegrations{take(w.configured, false),
                                            take(w.integrations),
                                            w.total,
                                            w.hasMore,
                                            w.limit,
                                            w.offset,
                                            std::move(w.error)};
         }},
        {"composio_auth_url",
         [](Wrapper& w) -> M::Payload {
             return M::ComposioAuthUrl{take(w.url), take(w.toolkit), take(w.connectionId)};
         }},
        {"composio_connections",
         [](Wrapper& w) -> M::Payload { return M::ComposioConnections{take(w.connections)}; }},
        {"composio_connected",
         [](Wrapper& w) -> M::Payload {
             return M::ComposioConnected{take(w.toolkit), take(w.connectionId),
                                         QStringLiteral("ACTIVE")};
         }},
        {"composio_disconnected",
         [](Wrapper& w) -> M::Payload { return M::ComposioDisconnected{take(w.connectionId)}; }},
        {"quick_actions_list",
         [](Wrapper& w) -> M::Payload { return M::QuickActionsList{take(w.actions)}; }},
        {"quick_action_added",
         [](Wrapper& w) -> M::Payload {
             if (!w.action)
                 return M::Unknown{};
             return M::QuickActionAdded{std::move(*w.action)};
         }},
        {"quick_action_updated",
         [](Wrapper& w) -> M::Payload {
             if (!w.action)
                 return M::Unknown{};
             return M::QuickActionUpdated{std::move(*w.action)};
         }},
        {"quick_action_deleted",
         [](Wrapper& w) -> M::Payload { return M::QuickActionDeleted{take(w.actionId)}; }},
        {"image_generated",
         [](Wrapper& w) -> M::Payload {
             return M::ImageGenerated{take(w.image), take(w.prompt)};
         }},
        {"memories_list",
         [](Wrapper& w) -> M::Payload {
             return M::MemoriesList{take(w.memories), take(w.total, qint64(0))};
         }},
        {"memory_added",
         [](Wrapper& w) -> M::Payload {
             if (!w.memory)
                 return M::Unknown{};
             return M::MemoryAdded{std::move(*w.memory)};
         }},
        {"memory_updated",
         [](Wrapper& w) -> M::Payload {
             return M::MemoryUpdated{take(w.success, false), take(w.id)};
         }},
        {"memory_deleted",
         [](Wrapper& w) -> M::Payload {
             return M::MemoryDeleted{take(w.success, false), take(w.id)};
         }},
        {"memories_cleared",
         [](Wrapper& w) -> M::Payload { return M::MemoriesCleared{take(w.success, false)}; }},
        {"activity",
         [](Wrapper& w) -> M::Payload {
             return M::Activity{take(w.activityStatus, QStringLiteral("Processing...")),
                                std::move(w.toolName)};
         }},
        {"command_approval_request",
         [](Wrapper& w) -> M::Payload {
             return M::CommandApprovalRequest{take(w.id), take(w.command), take(w.description),
                                              take(w.riskLevel, QStringLiteral("normal"))};
         }},
    };
    return table;
}

} // namespace

ServerMessage ServerMessage::fromJson(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ServerMessage{Unknown{}};
    // Decoded in place: the envelope is large and most frames fill two or three of its fields.
    ServerMessageWrapper wrapper;
    if (!WireJson::readRecordInto(document.object(), wrapper))
        return ServerMessage{Unknown{}};
    return fromWrapper(wrapper);
}

ServerMessage ServerMessage::fromWrapper(ServerMessageWrapper& wrapper) {
    const auto& table = builders();
    const auto builder = table.find(wrapper.type);
    if (builder == table.end())
        return ServerMessage{Unknown{}};
    return ServerMessage{builder->second(wrapper)};
}
