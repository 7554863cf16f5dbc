#pragma once

// Integrations and pages of them as the local server sends them, for the integration pane tests.

#include "server/WireRecords.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

inline QJsonObject integration(const QString& id, bool connected = false,
                               const QString& connectionId = QString()) {
    QJsonObject object{{"id", id},
                       {"name", id.toUpper()},
                       {"description", "Tools for " + id},
                       {"icon", "🧩"},
                       {"connected", connected}};
    if (!connectionId.isEmpty())
        object.insert("connectionId", connectionId);
    return object;
}

inline QJsonObject page(qint64 offset, const QStringList& ids, qint64 total, bool hasMore) {
    QJsonArray items;
    for (const QString& id : ids)
        items.append(integration(id));
    return QJsonObject{{"type", "composio_integrations"},
                       {"configured", true},
                       {"offset", offset},
                       {"total", total},
                       {"hasMore", hasMore},
                       {"integrations", items}};
}

// A page whose one integration has a number for a name: the client cannot read it.
inline QByteArray unreadablePage(qint64 offset) {
    QJsonObject broken = integration("x");
    broken.insert("name", 5);
    return QJsonDocument(QJsonObject{{"type", "composio_integrations"},
                                     {"offset", offset},
                                     {"integrations", QJsonArray{broken}}})
        .toJson(QJsonDocument::Compact);
}

inline QStringList ids(const QList<ComposioIntegration>& integrations) {
    QStringList result;
    for (const ComposioIntegration& integration : integrations)
        result.append(integration.id);
    return result;
}
