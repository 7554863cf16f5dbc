#pragma once

// Integrations and pages of them as the local server sends them, for the integration pane tests.

#include "server/ModelDriver.h"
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

// The pages a connection received, in order, each named by its first entry ("git:10"), or as
// "error at <offset>" for an error reply.
inline QStringList pagesIn(const FrameLog& log) {
    QStringList pages;
    for (const QJsonObject& frame : log.frames()) {
        if (frame.value("type") != "composio_integrations")
            continue;
        pages.append(
            frame.contains("error")
                ? QStringLiteral("error at %1").arg(frame.value("offset").toInteger())
                : frame.value("integrations").toArray().first().toObject().value("id").toString());
    }
    return pages;
}

// The pages the fake local server sends for the page requests it received when it answers them
// one at a time, each request taking the next of the plans (see ServerBehaviour.h), and the first
// `unplanned` ones, and those after the last plan, its usual reply; named as by pagesIn().
inline QStringList pagesFor(const QList<QJsonObject>& requests, const QJsonArray& plans,
                            qsizetype unplanned) {
    QStringList pages;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QString fate = plans.at(i - unplanned).toObject().value("fate").toString("reply");
        const qint64 offset = requests.at(i).value("offset").toInteger();
        const QString search = requests.at(i).value("query").toString("all");
        const QString page = fate == "failed" ? QStringLiteral("error at %1").arg(offset)
                                              : search + ':' + QString::number(offset);
        if (fate != "lost")
            pages.append(page);
        if (fate == "duplicate")
            pages.append(page);
    }
    return pages;
}
