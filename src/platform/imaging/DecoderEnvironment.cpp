#include "platform/imaging/DecoderEnvironment.h"

#include "platform/linux/PrivateTempDir.h"

#include <QStringList>

namespace {
// The variables the decoder keeps; every other one is left behind.
const QStringList& kept() {
    static const QStringList names = {
        QStringLiteral("LD_LIBRARY_PATH"),    QStringLiteral("QT_PLUGIN_PATH"),
        QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("LANG"),
        QStringLiteral("LANGUAGE"),           QStringLiteral("LC_ALL"),
        QStringLiteral("LC_CTYPE"),           QStringLiteral("FONTCONFIG_FILE"),
        QStringLiteral("FONTCONFIG_PATH"),
    };
    return names;
}
} // namespace

namespace DecoderEnvironment {
QProcessEnvironment of(const QProcessEnvironment& application, const QString& runtimeFolder) {
    QProcessEnvironment environment;
    for (const QString& name : kept()) {
        if (application.contains(name))
            environment.insert(name, application.value(name));
    }
    if (!runtimeFolder.isEmpty())
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return environment;
}

QString runtimeFolder() {
    return PrivateTempDir::path(QStringLiteral("decoder"));
}
} // namespace DecoderEnvironment
