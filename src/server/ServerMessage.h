#pragma once

#include "models/QuickAction.h"
#include "models/WireJson.h"
#include "server/Memory.h"
#include "server/WireRecords.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The flat envelope of one incoming frame: one field for every key any incoming message uses. Only
// "type" is required; every other key is read when present and not null, and must then hold its
// field's JSON type. Keys outside these are ignored. Only ever decoded.
struct ServerMessageWrapper {
    QString type;
    std::optional<QString> text;
    std::optional<QString> conversationId;
    std::optional<QString> messageId;
    std::optional<QString> error;
    std::optional<QString> id;
    std::optional<QList<Conversation>> conversations;
    std::optional<Conversation> conversation;
    std::optional<QList<Message>> messages;
    std::optional<QList<SearchResult>> results;
    std::optional<bool> isFirst;
    std::optional<qint64> timeToFirstChunkMs;
    std::optional<qint64> tokenCount;
    std::optional<qint64> durationMs;
    std::optional<QString> userMessageId;
    std::optional<QString> image;
    std::optional<QString> prompt;
    std::optional<MCPServer> server;
    std::optional<QList<MCPServer>> servers;
    std::optional<QString> serverId;
    std::optional<MCPServerStatus> status;
    std::optional<QList<MCPTool>> tools;
    std::optional<bool> configured;
    std::optional<QList<ComposioIntegration>> integrations;
    std::optional<QString> url;
    std::optional<QString> toolkit;
    std::optional<QString> connectionId;
    std::optional<QList<ComposioConnection>> connections;
    std::optional<qint64> total;
    std::optional<bool> hasMore;
    std::optional<qint64> offset;
    std::optional<qint64> limit;
    std::optional<QString> connectionStatus;
    std::optional<QList<QuickAction>> actions;
    std::optional<QuickAction> action;
    std::optional<QString> actionId;
    std::optional<QString> message;
    std::optional<QList<Memory>> memories;
    std::optional<Memory> memory;
    std::optional<bool> success;
    std::optional<QString> activityStatus;
    std::optional<QString> toolName;
    std::optional<QString> command;
    std::optional<QString> riskLevel;
    std::optional<QString> description;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("text", self.text);
        field("conversationId", self.conversationId);
        field("messageId", self.messageId);
        field("error", self.error);
        field("id", self.id);
        field("conversations", self.conversations);
        field("conversation", self.conversation);
        field("messages", self.messages);
        field("results", self.results);
        field("isFirst", self.isFirst);
        field("timeToFirstChunkMs", self.timeToFirstChunkMs);
        field("tokenCount", self.tokenCount);
        field("durationMs", self.durationMs);
        field("userMessageId", self.userMessageId);
        field("image", self.image);
        field("prompt", self.prompt);
        field("server", self.server);
        field("servers", self.servers);
        field("serverId", self.serverId);
        field("status", self.status);
        field("tools", self.tools);
        field("configured", self.configured);
        field("integrations", self.integrations);
        field("url", self.url);
        field("toolkit", self.toolkit);
        field("connectionId", self.connectionId);
        field("connections", self.connections);
        field("total", self.total);
        field("hasMore", self.hasMore);
        field("offset", self.offset);
        field("limit", self.limit);
        field("connectionStatus", self.connectionStatus);
        field("actions", self.actions);
        field("action", self.action);
        field("actionId", self.actionId);
        field("message", self.message);
        field("memories", self.memories);
        field("memory", self.memory);
        field("success", self.success);
        field("activityStatus", self.activityStatus);
        field("toolName", self.toolName);
        field("command", self.command);
        field("riskLevel", self.riskLevel);
        field("description", self.description);
    }
    static std::optional<ServerMessageWrapper> fromJson(const QJsonObject& json) {
        return WireJson::readRecord<ServerMessageWrapper>(json);
    }
};

// One message from the local server, as the closed set of its kinds. Built only by fromJson(),
// which never fails: a frame that does not decode, an unrecognised "type" and a message that
// lacks the one record it needs all become Unknown.
struct ServerMessage {
    struct Chunk {
        QString text;
        bool isFirst = false;
        std::optional<qint64> timeToFirstChunkMs;
    };
    struct Done {
        QString conversationId;
        std::optional<QString> messageId;
        std::optional<QString> userMessageId;
        std::optional<qint64> tokenCount;
        std::optional<qint64> durationMs;
    };
    struct Error {
        QString message;
    };
    struct CreditsExhausted {
        QString message;
    };
    struct Pong {};
    struct ConversationsList {
        QList<::Conversation> conversations;
    };
    // The "conversation" message: one stored conversation with its messages.
    struct ConversationLoaded {
        ::Conversation conversation;
        QList<::Message> messages;
    };
    struct SearchResults {
        QList<SearchResult> results;
    };
    struct Deleted {
        QString id;
    };
    struct Updated {
        QString id;
    };
    struct MCPServerAdded {
        MCPServer server;
    };
    struct MCPServersList {
        QList<MCPServer> servers;
    };
    struct MCPServerDeleted {
        QString serverId;
    };
    struct MCPServerConnected {
        MCPServerStatus status;
    };
    struct MCPServerDisconnected {
        QString serverId;
    };
    struct MCPToolsList {
        QList<MCPTool> tools;
    };
    struct MCPServerUpdated {
        MCPServer server;
    };
    struct ComposioIntegrations {
        bool configured = false;
        QList<ComposioIntegration> integrations;
        std::optional<qint64> total;
        std::optional<bool> hasMore;
        std::optional<qint64> limit;
        std::optional<qint64> offset;
        std::optional<QString> error;
    };
    struct ComposioAuthUrl {
        QString url;
        QString toolkit;
        QString connectionId;
    };
    struct ComposioConnections {
        QList<ComposioConnection> connections;
    };
    struct ComposioConnected {
        QString toolkit;
        QString connectionId;
        QString status; // always "ACTIVE"
    };
    struct ComposioDisconnected {
        QString connectionId;
    };
    struct QuickActionsList {
        QList<QuickAction> actions;
    };
    struct QuickActionAdded {
        QuickAction action;
    };
    struct QuickActionUpdated {
        QuickAction action;
    };
    struct QuickActionDeleted {
        QString actionId;
    };
    struct ImageGenerated {
        QString image;
        QString prompt;
    };
    struct MemoriesList {
        QList<::Memory> memories;
        qint64 total = 0;
    };
    struct MemoryAdded {
        ::Memory memory;
    };
    struct MemoryUpdated {
        bool success = false;
        QString id;
    };
    struct MemoryDeleted {
        bool success = false;
        QString id;
    };
    struct MemoriesCleared {
        bool success = false;
    };
    struct Activity {
        QString status;
        std::optional<QString> toolName;
    };
    struct CommandApprovalRequest {
        QString id;
        QString command;
        QString description;
        QString riskLevel;
    };
    struct Unknown {};

    using Payload =
        std::variant<Chunk, Done, Error, CreditsExhausted, Pong, ConversationsList,
                     ConversationLoaded, SearchResults, Deleted, Updated, MCPServerAdded,
                     MCPServersList, MCPServerDeleted, MCPServerConnected, MCPServerDisconnected,
                     MCPToolsList, MCPServerUpdated, ComposioIntegrations, ComposioAuthUrl,
                     ComposioConnections, ComposioConnected, ComposioDisconnected, QuickActionsList,
                     QuickActionAdded, QuickActionUpdated, QuickActionDeleted, ImageGenerated,
                     MemoriesList, MemoryAdded, MemoryUpdated, MemoryDeleted, MemoriesCleared,
                     Activity, CommandApprovalRequest, Unknown>;

    Payload payload;

    // The bytes of one received frame (a text frame's UTF-8, a binary frame as received).
    static ServerMessage fromJson(const QByteArray& bytes);
    // The message built from an already decoded envelope, whose values it takes over.
    static ServerMessage fromWrapper(ServerMessageWrapper& wrapper);

    template <typename T> bool is() const { return std::holds_alternative<T>(payload); }
    template <typename T> const T* as() const { return std::get_if<T>(&payload); }
};
