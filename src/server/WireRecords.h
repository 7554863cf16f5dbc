#pragma once

#include "models/WireJson.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The structured data the local server sends inside its messages. Keys are the field names
// exactly as the server spells them ("created_at" here, "connectionId" there); a missing
// required key or a value of the wrong type fails the record and the whole message holding it.
// Timestamps are milliseconds since 1970-01-01 UTC.

struct Conversation {
    QString id;
    std::optional<QString> title;
    qint64 created_at{};
    qint64 updated_at{};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("id", self.id);
        field("title", self.title);
        field("created_at", self.created_at);
        field("updated_at", self.updated_at);
    }
    TOVIX_WIRE_RECORD(Conversation)
};

struct Message {
    QString id;
    QString conversation_id;
    QString role;
    QString content;
    qint64 created_at{};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("id", self.id);
        field("conversation_id", self.conversation_id);
        field("role", self.role);
        field("content", self.content);
        field("created_at", self.created_at);
    }
    TOVIX_WIRE_RECORD(Message)
};

// A stored message that matched a search; its identity is the message id.
struct SearchResult {
    QString message_id;
    QString conversation_id;
    QString role;
    QString content;
    QString snippet;
    qint64 created_at{};

    const QString& id() const { return message_id; }

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("message_id", self.message_id);
        field("conversation_id", self.conversation_id);
        field("role", self.role);
        field("content", self.content);
        field("snippet", self.snippet);
        field("created_at", self.created_at);
    }
    TOVIX_WIRE_RECORD(SearchResult)
};

// One tool of an MCP server; its identity is its name.
struct MCPTool {
    QString name;
    std::optional<QString> description;

    const QString& id() const { return name; }

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("name", self.name);
        field("description", self.description);
    }
    TOVIX_WIRE_RECORD(MCPTool)
};

// The live state of one MCP server; `id` names the MCPServer it describes.
struct MCPServerStatus {
    QString id;
    QString name;
    bool connected{};
    std::optional<QList<MCPTool>> tools;
    std::optional<QString> error;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("id", self.id);
        field("name", self.name);
        field("connected", self.connected);
        field("tools", self.tools);
        field("error", self.error);
    }
    TOVIX_WIRE_RECORD(MCPServerStatus)
};

struct MCPServer {
    QString id;
    QString name;
    QString transport;
    std::optional<QString> command;
    std::optional<QStringList> args;
    std::optional<QString> url;
    std::optional<QMap<QString, QString>> headers;
    std::optional<QMap<QString, QString>> env;
    bool enabled{};
    qint64 created_at{};
    qint64 updated_at{};
    // The one field that changes after decoding: replaced or cleared when the server reports
    // that this MCP server connected or disconnected.
    std::optional<MCPServerStatus> status;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("id", self.id);
        field("name", self.name);
        field("transport", self.transport);
        field("command", self.command);
        field("args", self.args);
        field("url", self.url);
        field("headers", self.headers);
        field("env", self.env);
        field("enabled", self.enabled);
        field("created_at", self.created_at);
        field("updated_at", self.updated_at);
        field("status", self.status);
    }
    TOVIX_WIRE_RECORD(MCPServer)
};

struct ComposioIntegration {
    QString id;
    QString name;
    QString description;
    QString icon;
    bool connected{};
    std::optional<QString> connectionId;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("id", self.id);
        field("name", self.name);
        field("description", self.description);
        field("icon", self.icon);
        field("connected", self.connected);
        field("connectionId", self.connectionId);
    }
    TOVIX_WIRE_RECORD(ComposioIntegration)
};

struct ComposioConnection {
    QString id;
    QString toolkit;
    QString status;
    // Kept exactly as received; nothing parses it.
    QString connectedAt;

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("id", self.id);
        field("toolkit", self.toolkit);
        field("status", self.status);
        field("connectedAt", self.connectedAt);
    }
    TOVIX_WIRE_RECORD(ComposioConnection)
};
