#include "settings/integrations/AddServerDraft.h"

bool AddServerDraft::isValid() const {
    if (name.isEmpty())
        return false;
    return transport == QLatin1String("stdio") ? !command.isEmpty() : !url.isEmpty();
}

std::optional<QStringList> AddServerDraft::splitArguments(const QString& args) {
    if (args.isEmpty())
        return std::nullopt;
    return args.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

AddMCPServerRequest AddServerDraft::request() const {
    AddMCPServerRequest request;
    request.name = name;
    request.transport = transport;
    if (transport == QLatin1String("stdio"))
        request.command = command;
    if (transport == QLatin1String("http"))
        request.url = url;
    request.args = splitArguments(args);
    request.enabled = true;
    return request;
}
