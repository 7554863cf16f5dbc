#include "server/ServerMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <vector>

namespace {

using Wrapper = ServerMessageWrapper;
using Build = ServerMessage::Payload (*)(Wrapper&);

template <typename T> T take(std::optional<T>& value, T fallback = T()) {
    return value ? std::move(*value) : std::move(fallback);
}

struct Builder {
    QLatin1StringView type;
    Build build;
};

// Message type → how its payload is filled from the envelope. A missing required record yields
// Unknown; every other missing key takes its default. Ordered by length, then text, for a
// search that mostly compares lengths only.
const std::vector<Builder>& builders() {
    using M = ServerMessage;
    static const std::vector<Builder> table = [] {
        std::vector<Builder> entries{
            {QLatin1StringView("chunk"),
             [](Wrapper& w) -> M::Payload {
                 return M::Chunk{take(w.text), take(w.isFirst, false), w.timeToFirstChunkMs};
             }},
            {QLatin1StringView("done"),
             [](Wrapper& w) -> M::Payload {
                 return M::Done{take(w.conversationId), std::move(w.messageId),
                                std::move(w.userMessageId), w.tokenCount, w.durationMs};
             }},
            {QLatin1StringView("error"),
             [](Wrapper& w) -> M::Payload {
                 return M::Error{take(w.error, QStringLiteral("Unknown error"))};
             }},
            {QLatin1StringView("credits_exhausted"),
             [](Wrapper& w) -> M::Payload {
                 return M::CreditsExhausted{take(w.message, QStringLiteral("Credits exhausted"))};
             }},
            {QLatin1StringView("pong"), [](Wrapper&) -> M::Payload { return M::Pong{}; }},
            {QLatin1StringView("conversations_list"),
             [](Wrapper& w) -> M::Payload { return M::ConversationsList{take(w.conversations)}; }},
            {QLatin1StringView("conversation"),
             [](Wrapper& w) -> M::Payload {
                 if (!w.conversation)
                     return M::Unknown{};
                 return M::ConversationLoaded{std::move(*w.conversation), take(w.messages)};
             }},
            {QLatin1StringView("search_results"),
             [](Wrapper& w) -> M::Payload { return M::SearchResults{take(w.results)}; }},
            {QLatin1StringView("deleted"),
             [](Wrapper& w) -> M::Payload { return M::Deleted{take(w.id)}; }},
            {QLatin1StringView("updated"),
             [](Wrapper& w) -> M::Payload { return M::Updated{take(w.id)}; }},
            {QLatin1StringView("mcp_server_added"),
             [](Wrapper& w) -> M::Payload {
                 if (!w.server)
                     return M::Unknown{};
                 return M::MCPServerAdded{std::move(*w.server)};
             }},
            {QLatin1StringView("mcp_servers_list"),
             [](Wrapper& w) -> M::Payload { return M::MCPServersList{take(w.servers)}; }},
            {QLatin1StringView("mcp_server_deleted"),
             [](Wrapper& w) -> M::Payload { return M::MCPServerDeleted{take(w.serverId)}; }},
            {QLatin1StringView("mcp_server_connected"),
             [](Wrapper& w) -> M::Payload {
                 if (!w.status)
                     return M::Unknown{};
                 return M::MCPServerConnected{std::move(*w.status)};
             }},
            {QLatin1StringView("mcp_server_disconnected"),
             [](Wrapper& w) -> M::Payload { return M::MCPServerDisconnected{take(w.serverId)}; }},
            {QLatin1StringView("mcp_tools_list"),
             [](Wrapper& w) -> M::Payload { return M::MCPToolsList{take(w.tools)}; }},
            {QLatin1StringView("mcp_server_updated"),
             [](Wrapper& w) -> M::Payload {
                 if (!w.server)
                     return M::Unknown{};
                 return M::MCPServerUpdated{std::move(*w.server)};
             }},
            {QLatin1StringView("composio_integrations"),
             [](Wrapper& w) -> M::Payload {
                 return M::ComposioIntegrations{take(w.configured, false),
                                                take(w.integrations),
                                                w.total,
                                                w.hasMore,
                                                w.limit,
                                                w.offset,
                                                std::move(w.error)};
             }},
            {QLatin1StringView("composio_auth_url"),
             [](Wrapper& w) -> M::Payload {
                 return M::ComposioAuthUrl{take(w.url), take(w.toolkit), take(w.connectionId)};
             }},
            {QLatin1StringView("composio_connections"),
             [](Wrapper& w) -> M::Payload { return M::ComposioConnections{take(w.connections)}; }},
            {QLatin1StringView("composio_connected"),
             [](Wrapper& w) -> M::Payload {
                 return M::ComposioConnected{take(w.toolkit), take(w.connectionId),
                                             QStringLiteral("ACTIVE")};
             }},
            {QLatin1StringView("composio_disconnected"),
             [](Wrapper& w) -> M::Payload {
                 return M::ComposioDisconnected{take(w.connectionId)};
             }},
            {QLatin1StringView("quick_actions_list"),
             [](Wrapper& w) -> M::Payload { return M::QuickActionsList{take(w.actions)}; }},
            {QLatin1StringView("quick_action_added"),
             [](Wrapper& w) -> M::Payload {
                 if (!w.action)
                     return M::Unknown{};
                 return M::QuickActionAdded{std::move(*w.action)};
             }},
            {QLatin1StringView("quick_action_updated"),
             [](Wrapper& w) -> M::Payload {
                 if (!w.action)
                     return M::Unknown{};
                 return M::QuickActionUpdated{std::move(*w.action)};
             }},
            {QLatin1StringView("quick_action_deleted"),
             [](Wrapper& w) -> M::Payload { return M::QuickActionDeleted{take(w.actionId)}; }},
            {QLatin1StringView("image_generated"),
             [](Wrapper& w) -> M::Payload {
                 return M::ImageGenerated{take(w.image), take(w.prompt)};
             }},
            {QLatin1StringView("memories_list"),
             [](Wrapper& w) -> M::Payload {
                 return M::MemoriesList{take(w.memories), take(w.total, qint64(0))};
             }},
            {QLatin1StringView("memory_added"),
             [](Wrapper& w) -> M::Payload {
                 if (!w.memory)
                     return M::Unknown{};
                 return M::MemoryAdded{std::move(*w.memory)};
             }},
            {QLatin1StringView("memory_updated"),
             [](Wrapper& w) -> M::Payload {
                 return M::MemoryUpdated{take(w.success, false), take(w.id)};
             }},
            {QLatin1StringView("memory_deleted"),
             [](Wrapper& w) -> M::Payload {
                 return M::MemoryDeleted{take(w.success, false), take(w.id)};
             }},
            {QLatin1StringView("memories_cleared"),
             [](Wrapper& w) -> M::Payload { return M::MemoriesCleared{take(w.success, false)}; }},
            {QLatin1StringView("activity"),
             [](Wrapper& w) -> M::Payload {
                 return M::Activity{take(w.activityStatus, QStringLiteral("Processing...")),
                                    std::move(w.toolName)};
             }},
            {QLatin1StringView("command_approval_request"),
             [](Wrapper& w) -> M::Payload {
                 return M::CommandApprovalRequest{take(w.id), take(w.command), take(w.description),
                                                  take(w.riskLevel, QStringLiteral("normal"))};
             }},
        };
        std::sort(entries.begin(), entries.end(), [](const Builder& a, const Builder& b) {
            return a.type.size() != b.type.size() ? a.type.size() < b.type.size() : a.type < b.type;
        });
        return entries;
    }();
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
    const QStringView type = wrapper.type;
    const auto builder = std::lower_bound(
        table.begin(), table.end(), type, [](const Builder& entry, QStringView wanted) {
            if (entry.type.size() != wanted.size())
                return entry.type.size() < wanted.size();
            return QtPrivate::compareStrings(entry.type, wanted) < 0;
        });
    if (builder == table.end() || builder->type != type)
        return ServerMessage{Unknown{}};
    return ServerMessage{builder->build(wrapper)};
}
