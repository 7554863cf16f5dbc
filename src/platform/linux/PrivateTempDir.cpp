#include "platform/linux/PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {
constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool makePrivate(const QString& dir) {
    QFileInfo info(dir);
    if (info.isSymLink())
        return false;
    if (!info.exists() && !QDir().mkpath(dir))
        return false;
    info.refresh();
    if (!info.isDir() || info.ownerId() != ::getuid())
        return false;
    return QFile::setPermissions(dir, ownerOnly);
}

QString root() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/tovix");
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
           QStringLiteral("/tovix-%1").arg(::getuid());
}
} // namespace

namespace PrivateTempDir {
QString path(const QString& name) {
    const QString base = root();
    if (!makePrivate(base))
        return {};
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return base;
    const QString dir = base + QLatin1Char('/') + name;
    return makePrivate(dir) ? dir : QString();
}
} // namespace PrivateTempDir
