#include "platform/linux/PrivateTempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
using PrivateTempDir::Folder;

// Makes `name` inside the folder `parent` (AT_FDCWD: an absolute name) with mode 0700 unless it is
// there already, then opens it without following a link and accepts it only when it is a folder of
// this user that nobody else may enter. Creating and checking are one step each, so nobody can
// swap the folder for a link in between.
Folder makePrivate(int parent, const QByteArray& name, const QString& path) {
    if (::mkdirat(parent, name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    Folder folder(
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path);
    if (!folder.isOpen())
        return {};
    struct stat info {};
    if (::fstat(folder.fd(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};
    return folder;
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
Folder::~Folder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString path(const QString& name) {
    return open(name).path();
}

QString runFolder() {
    static QMutex mutex;
    static std::optional<QTemporaryDir> folder;
    const QMutexLocker lock(&mutex);
    // Made again should it have gone (a cleaner of old temporary files took it).
    if (!folder || !folder->isValid() || !QFileInfo(folder->path()).isDir())
        folder.emplace(QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                       QStringLiteral("/tovix-%1-XXXXXX").arg(::getuid()));
    return folder->isValid() ? folder->path() : QString();
}

Folder open(const QString& name) {
    const QString base = root();
    Folder folder = makePrivate(AT_FDCWD, QFile::encodeName(base), base);
    if (!folder.isOpen())
        return {};
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return folder;
    return makePrivate(folder.fd(), QFile::encodeName(name), base + QLatin1Char('/') + name);
}
} // namespace PrivateTempDir
