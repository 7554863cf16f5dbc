#pragma once

#include "server/OutgoingRequests.h"

#include <QString>
#include <QStringList>

// What the add-server form holds, and the request it makes of it. Texts go out exactly as typed:
// nothing is trimmed, a text of spaces counts as filled in.
struct AddServerDraft {
    QString name{};
    QString transport = QStringLiteral("stdio");
    QString command{};
    QString args{};
    QString url{};

    // A name, and the command for "stdio" or the address for any other transport.
    bool isValid() const;

    // `args` split at every single space (U+0020), empty pieces kept; none for empty text.
    static std::optional<QStringList> splitArguments(const QString& args);

    // "command" only for "stdio", "url" only for "http", "args" whenever typed, enabled.
    AddMCPServerRequest request() const;
};
