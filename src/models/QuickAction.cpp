#include "models/QuickAction.h"

#include "models/WireJson.h"

using WireJson::Key;

std::optional<QuickAction> QuickAction::fromJson(const QJsonObject& json) {
    QuickAction action;
    if (!WireJson::required(json, Key("id"), action.id))
        return std::nullopt;

    std::optional<QString> name;
    if (!WireJson::optional(json, Key("name"), name))
        return std::nullopt;
    if (name)
        action.title = *name;
    else if (!WireJson::required(json, Key("title"), action.title))
        return std::nullopt;

    std::optional<bool> isCustom;
    if (!WireJson::optional(json, Key("shortcut"), action.shortcut) ||
        !WireJson::optional(json, Key("systemImage"), action.systemImage) ||
        !WireJson::optional(json, Key("prompt"), action.prompt) ||
        !WireJson::optional(json, Key("integrations"), action.integrations) ||
        !WireJson::optional(json, Key("isCustom"), isCustom))
        return std::nullopt;
    action.isCustom = isCustom.value_or(true);
    return action;
}

QJsonObject QuickAction::toJson() const {
    QJsonObject json;
    WireJson::put(json, Key("id"), id);
    WireJson::put(json, Key("name"), title);
    WireJson::put(json, Key("shortcut"), shortcut);
    WireJson::put(json, Key("systemImage"), systemImage);
    WireJson::put(json, Key("prompt"), prompt);
    WireJson::put(json, Key("integrations"), integrations);
    WireJson::put(json, Key("isCustom"), isCustom);
    return json;
}

const QList<QuickAction>& QuickAction::builtInActions() {
    static const QList<QuickAction> actions{
        {QStringLiteral("chat"), QStringLiteral("Chat"), QStringLiteral("⌘L"),
         QStringLiteral("bubble.left"), std::nullopt, std::nullopt, false},
        {QStringLiteral("screenshot"), QStringLiteral("Snip"), std::nullopt,
         QStringLiteral("camera.viewfinder"), std::nullopt, std::nullopt, false},
        {QStringLiteral("more"), QStringLiteral("…"), std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, false},
    };
    return actions;
}

QList<QuickAction> QuickAction::withCustomActions(const QList<QuickAction>& actions,
                                                  const QList<QuickAction>& custom) {
    QList<QuickAction> result = actions;
    qsizetype at = result.size();
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i].id == QLatin1String("more")) {
            at = i;
            break;
        }
    }
    for (qsizetype i = 0; i < custom.size(); ++i)
        result.insert(at + i, custom[i]);
    return result;
}
