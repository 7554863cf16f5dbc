#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One entry of the quick-actions menu: a built-in one or a custom action kept by the local server.
struct QuickAction {
    QString id;
    QString title;
    std::optional<QString> shortcut; // shown only; no key is registered for it
    std::optional<QString> systemImage;
    std::optional<QString> prompt;
    std::optional<QStringList> integrations;
    bool isCustom = true;

    // The title is read from "name", or from "title" when "name" is missing or null. A missing
    // "isCustom" means custom. Any value of the wrong type fails the record.
    static std::optional<QuickAction> fromJson(const QJsonObject& json);
    // Writes the title under "name"; absent fields are left out.
    QJsonObject toJson() const;

    // "chat", "screenshot" and "more", in that order.
    static const QList<QuickAction>& builtInActions();
    // The menu's list: the custom actions go right before the first "more", or at the end.
    static QList<QuickAction> withCustomActions(const QList<QuickAction>& actions,
                                                const QList<QuickAction>& custom);

    bool operator==(const QuickAction&) const = default;
};
