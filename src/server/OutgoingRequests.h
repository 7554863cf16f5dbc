#pragma once

#include "models/FileAttachmentRequest.h"
#include "models/WireJson.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Every request the application sends to the local server, one record per message type. Each is
// built with all of its fields at once (aggregate initialisation, `type` first), is written as one
// JSON object whose keys are the field names, and leaves absent optional fields out. No request
// carries a correlation id: answers are matched by their own message types.

struct PingRequest {
    static constexpr QLatin1StringView messageType{"ping"};
    QString type{messageType};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
    }
    TOVIX_WIRE_RECORD(PingRequest)
};

struct ListConversationsRequest {
    static constexpr QLatin1StringView messageType{"list_conversations"};
    QString type{messageType};
    std::optional<qint64> limit;
    std::optional<qint64> offset;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("limit", self.limit);
        field("offset", self.offset);
    }
    TOVIX_WIRE_RECORD(ListConversationsRequest)
};

struct GetConversationRequest {
    static constexpr QLatin1StringView messageType{"get_conversation"};
    QString type{messageType};
    QString conversationId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("conversationId", self.conversationId);
    }
    TOVIX_WIRE_RECORD(GetConversationRequest)
};

struct DeleteConversationRequest {
    static constexpr QLatin1StringView messageType{"delete_conversation"};
    QString type{messageType};
    QString conversationId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("conversationId", self.conversationId);
    }
    TOVIX_WIRE_RECORD(DeleteConversationRequest)
};

struct DeleteMessageRequest {
    static constexpr QLatin1StringView messageType{"delete_message"};
    QString type{messageType};
    QString messageId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("messageId", self.messageId);
    }
    TOVIX_WIRE_RECORD(DeleteMessageRequest)
};

struct AddMCPServerRequest {
    static constexpr QLatin1StringView messageType{"add_mcp_server"};
    QString type{messageType};
    QString name;
    QString transport;
    std::optional<QString> command;
    std::optional<QStringList> args;
    std::optional<QString> url;
    std::optional<QMap<QString, QString>> headers;
    std::optional<QMap<QString, QString>> env;
    std::optional<bool> enabled;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("name", self.name);
        field("transport", self.transport);
        field("command", self.command);
        field("args", self.args);
        field("url", self.url);
        field("headers", self.headers);
        field("env", self.env);
        field("enabled", self.enabled);
    }
    TOVIX_WIRE_RECORD(AddMCPServerRequest)
};

struct ListMCPServersRequest {
    static constexpr QLatin1StringView messageType{"list_mcp_servers"};
    QString type{messageType};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
    }
    TOVIX_WIRE_RECORD(ListMCPServersRequest)
};

struct DeleteMCPServerRequest {
    static constexpr QLatin1StringView messageType{"delete_mcp_server"};
    QString type{messageType};
    QString serverId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("serverId", self.serverId);
    }
    TOVIX_WIRE_RECORD(DeleteMCPServerRequest)
};

struct ConnectMCPServerRequest {
    static constexpr QLatin1StringView messageType{"connect_mcp_server"};
    QString type{messageType};
    QString serverId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("serverId", self.serverId);
    }
    TOVIX_WIRE_RECORD(ConnectMCPServerRequest)
};

struct DisconnectMCPServerRequest {
    static constexpr QLatin1StringView messageType{"disconnect_mcp_server"};
    QString type{messageType};
    QString serverId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("serverId", self.serverId);
    }
    TOVIX_WIRE_RECORD(DisconnectMCPServerRequest)
};

struct ListComposioIntegrationsRequest {
    static constexpr QLatin1StringView messageType{"list_composio_integrations"};
    QString type{messageType};
    std::optional<qint64> limit;
    std::optional<qint64> offset;
    std::optional<QString> query;
    std::optional<QString> userId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("limit", self.limit);
        field("offset", self.offset);
        field("query", self.query);
        field("userId", self.userId);
    }
    TOVIX_WIRE_RECORD(ListComposioIntegrationsRequest)
};

struct ConnectComposioAccountRequest {
    static constexpr QLatin1StringView messageType{"connect_composio_account"};
    QString type{messageType};
    QString toolkit;
    std::optional<QString> userId;
    std::optional<QString> callbackUrl;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("toolkit", self.toolkit);
        field("userId", self.userId);
        field("callbackUrl", self.callbackUrl);
    }
    TOVIX_WIRE_RECORD(ConnectComposioAccountRequest)
};

struct DisconnectComposioAccountRequest {
    static constexpr QLatin1StringView messageType{"disconnect_composio_account"};
    QString type{messageType};
    QString connectionId;
    std::optional<QString> userId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("connectionId", self.connectionId);
        field("userId", self.userId);
    }
    TOVIX_WIRE_RECORD(DisconnectComposioAccountRequest)
};

struct UpdateAISettingsRequest {
    static constexpr QLatin1StringView messageType{"update_ai_settings"};
    QString type{messageType};
    std::optional<QString> model;
    std::optional<QString> imageModel;
    std::optional<double> temperature;
    std::optional<qint64> maxSteps;
    std::optional<QString> systemPrompt;
    std::optional<bool> zeroDataRetention;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("model", self.model);
        field("imageModel", self.imageModel);
        field("temperature", self.temperature);
        field("maxSteps", self.maxSteps);
        field("systemPrompt", self.systemPrompt);
        field("zeroDataRetention", self.zeroDataRetention);
    }
    TOVIX_WIRE_RECORD(UpdateAISettingsRequest)
};

struct UpdateBrowserSettingsRequest {
    static constexpr QLatin1StringView messageType{"update_browser_settings"};
    QString type{messageType};
    std::optional<QString> cdpUrl;
    std::optional<bool> headless;
    std::optional<qint64> viewportWidth;
    std::optional<qint64> viewportHeight;
    std::optional<QString> userDataDir;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("cdpUrl", self.cdpUrl);
        field("headless", self.headless);
        field("viewportWidth", self.viewportWidth);
        field("viewportHeight", self.viewportHeight);
        field("userDataDir", self.userDataDir);
    }
    TOVIX_WIRE_RECORD(UpdateBrowserSettingsRequest)
};

struct ListQuickActionsRequest {
    static constexpr QLatin1StringView messageType{"list_quick_actions"};
    QString type{messageType};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
    }
    TOVIX_WIRE_RECORD(ListQuickActionsRequest)
};

struct AddQuickActionRequest {
    static constexpr QLatin1StringView messageType{"add_quick_action"};
    QString type{messageType};
    QString name;
    QString prompt;
    std::optional<QStringList> integrations;
    std::optional<QString> systemImage;
    std::optional<QString> shortcut;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("name", self.name);
        field("prompt", self.prompt);
        field("integrations", self.integrations);
        field("systemImage", self.systemImage);
        field("shortcut", self.shortcut);
    }
    TOVIX_WIRE_RECORD(AddQuickActionRequest)
};

struct UpdateQuickActionRequest {
    static constexpr QLatin1StringView messageType{"update_quick_action"};
    QString type{messageType};
    QString actionId;
    std::optional<QString> name;
    std::optional<QString> prompt;
    std::optional<QStringList> integrations;
    std::optional<QString> systemImage;
    std::optional<QString> shortcut;
    std::optional<bool> enabled;
    std::optional<qint64> position;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("actionId", self.actionId);
        field("name", self.name);
        field("prompt", self.prompt);
        field("integrations", self.integrations);
        field("systemImage", self.systemImage);
        field("shortcut", self.shortcut);
        field("enabled", self.enabled);
        field("position", self.position);
    }
    TOVIX_WIRE_RECORD(UpdateQuickActionRequest)
};

struct DeleteQuickActionRequest {
    static constexpr QLatin1StringView messageType{"delete_quick_action"};
    QString type{messageType};
    QString actionId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("actionId", self.actionId);
    }
    TOVIX_WIRE_RECORD(DeleteQuickActionRequest)
};

struct UpdateAPIKeysRequest {
    static constexpr QLatin1StringView messageType{"update_api_keys"};
    QString type{messageType};
    QMap<QString, QString> keys;
    bool enabled{};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("keys", self.keys);
        field("enabled", self.enabled);
    }
    TOVIX_WIRE_RECORD(UpdateAPIKeysRequest)
};

struct ListMemoriesRequest {
    static constexpr QLatin1StringView messageType{"list_memories"};
    QString type{messageType};
    std::optional<qint64> limit;
    std::optional<qint64> offset;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("limit", self.limit);
        field("offset", self.offset);
    }
    TOVIX_WIRE_RECORD(ListMemoriesRequest)
};

struct AddMemoryRequest {
    static constexpr QLatin1StringView messageType{"add_memory"};
    QString type{messageType};
    QString content;
    std::optional<QString> category;
    std::optional<qint64> importance;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("content", self.content);
        field("category", self.category);
        field("importance", self.importance);
    }
    TOVIX_WIRE_RECORD(AddMemoryRequest)
};

struct UpdateMemoryRequest {
    static constexpr QLatin1StringView messageType{"update_memory"};
    QString type{messageType};
    QString id;
    QString content;
    std::optional<QString> category;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("id", self.id);
        field("content", self.content);
        field("category", self.category);
    }
    TOVIX_WIRE_RECORD(UpdateMemoryRequest)
};

struct DeleteMemoryRequest {
    static constexpr QLatin1StringView messageType{"delete_memory"};
    QString type{messageType};
    QString id;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("id", self.id);
    }
    TOVIX_WIRE_RECORD(DeleteMemoryRequest)
};

struct ClearMemoriesRequest {
    static constexpr QLatin1StringView messageType{"clear_memories"};
    QString type{messageType};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
    }
    TOVIX_WIRE_RECORD(ClearMemoriesRequest)
};

struct CommandApprovalResponse {
    static constexpr QLatin1StringView messageType{"command_approval_response"};
    QString type{messageType};
    QString requestId;
    bool approved{};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("requestId", self.requestId);
        field("approved", self.approved);
    }
    TOVIX_WIRE_RECORD(CommandApprovalResponse)
};

struct ChatRequest {
    static constexpr QLatin1StringView messageType{"chat"};
    QString type{messageType};
    QString text;
    std::optional<QList<FileAttachmentRequest>> files;
    std::optional<QString> conversationId;
    std::optional<QStringList> integrations;
    std::optional<QString> systemPrompt;
    std::optional<bool> fastMode;
    std::optional<QString> userId;
    std::optional<QString> model;
    std::optional<bool> zeroDataRetention;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("type", self.type);
        field("text", self.text);
        field("files", self.files);
        field("conversationId", self.conversationId);
        field("integrations", self.integrations);
        field("systemPrompt", self.systemPrompt);
        field("fastMode", self.fastMode);
        field("userId", self.userId);
        field("model", self.model);
        field("zeroDataRetention", self.zeroDataRetention);
    }
    TOVIX_WIRE_RECORD(ChatRequest)
};

// Writes one request object as the text of one frame: compact, UTF-8, with a backslash before
// every forward slash. Returns nothing when a number in it is not finite: such a request cannot be
// written and is not sent.
std::optional<QByteArray> encodeRequest(const QJsonObject& request);
