#pragma once

#include "models/WireJson.h"

#include <QString>

#include <optional>

// One memory the local server keeps about the user. The server owns memories; the application
// only holds the copy the last message brought. Every key but "source" is required.
struct Memory {
    QString id;
    QString content;
    // "general", "preference", "fact", "context" or "instruction" from our own views, but any
    // text the server sends is kept unchanged.
    QString category;
    qint64 importance{};
    std::optional<QString> source;
    qint64 created_at{};
    qint64 updated_at{};

    template <typename Self, typename F> static void fields(Self& self, F&& field) {
        field("id", self.id);
        field("content", self.content);
        field("category", self.category);
        field("importance", self.importance);
        field("source", self.source);
        field("created_at", self.created_at);
        field("updated_at", self.updated_at);
    }
    TOVIX_WIRE_RECORD(Memory)
};
