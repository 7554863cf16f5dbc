#include "platform/linux/PrivateTempDir.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using PrivateTempDir::Folder;

enum class Create { ifMissing, never };

// Makes `name` inside the folder `parent` (AT_FDCWD: an absolute name) with mode 0700 unless it is
// there already (or `create` says never), then opens it without following a link and accepts it
// only when it is a folder of this user that nobody else may enter; `why` says why not. Creating
// and checking are one step each, so nobody can swap the folder for a link in between.
Folder makePrivate(int parent, const QByteArray& name, const QString& path,
                   Create create = Create::ifMissing, QString* why = nullptr) {
    auto refuse = [&](const QString& reason) {
        if (why)
            *why = path + QLatin1Char(' ') + reason;
        return Folder();
    };
    if (create == Create::ifMissing && ::mkdirat(parent, name.constData(), S_IRWXU) != 0 &&
        errno != EEXIST)
        return refuse(QStringLiteral("cannot be made: ") + QString::fromLocal8Bit(strerror(errno)));
    Folder folder(
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path);
    if (!folder.isOpen()) {
        const int error = errno;
        if (error == ELOOP)
            return refuse(QStringLiteral("is a link"));
        if (error == ENOTDIR)
            return refuse(QStringLiteral("is not a folder"));
        return refuse(QStringLiteral("cannot be opened: ") +
                      QString::fromLocal8Bit(strerror(error)));
    }
    struct stat info {};
    if (::fstat(folder.fd(), &info) != 0 || !S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("is not a folder"));
    if (info.st_uid != ::getuid())
        return refuse(QStringLiteral("belongs to another user"));
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return refuse(QStringLiteral("lets other users in"));
    return folder;
}

QString temporaryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QString usualRoot() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/tovix");
    return temporaryFolder() + QStringLiteral("/tovix-%1").arg(::getuid());
}

QString fallbackPrefix() {
    return QStringLiteral("tovix-%1-").arg(::getuid());
}

// A fallback folder of ours in the temporary folder: the first one there by name (only this user
// can have made a folder of theirs, and only they can enter one of mode 0700), else a new one
// under a name nobody can take first.
Folder openFallback(QString* why) {
    const QString temporary = temporaryFolder();
    const QStringList names = QDir(temporary).entryList(
        {fallbackPrefix() + QLatin1Char('*')},
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = temporary + QLatin1Char('/') + name;
        Folder folder = makePrivate(AT_FDCWD, QFile::encodeName(path), path, Create::never);
        if (folder.isOpen())
            return folder;
    }
    QByteArray pattern = QFile::encodeName(temporary + QLatin1Char('/') + fallbackPrefix()) +
                         QByteArrayLiteral("XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        if (why)
            *why = QStringLiteral("no folder can be made in ") + temporary + QStringLiteral(": ") +
                   QString::fromLocal8Bit(strerror(errno));
        return {};
    }
    const QString made = QFile::decodeName(pattern);
    return makePrivate(AT_FDCWD, pattern, made, Create::never, why);
}

// The choice of the private folder, made once for the places it was made for.
struct Choice {
    QMutex mutex;
    QString usual;     // the usual folder when the choice was made
    QString temporary; // and the temporary folder
    QString fallback;  // the folder taken instead; empty while the usual one serves
    QString why;       // why no folder can be had; empty while one can
    std::function<void(const QString&)> notice;
};

Choice& choice() {
    // Never destroyed: a picture may still be written on another thread as the application ends.
    static Choice* const choice = new Choice;
    return *choice;
}

Folder openRoot() {
    Choice& chosen = choice();
    const QMutexLocker lock(&chosen.mutex);
    const QString usual = usualRoot();
    const QString temporary = temporaryFolder();
    if (usual != chosen.usual || temporary != chosen.temporary) {
        chosen.usual = usual;
        chosen.temporary = temporary;
        chosen.fallback.clear();
        chosen.why.clear();
    }
    QString why;
    if (!chosen.fallback.isEmpty()) {
        Folder folder = makePrivate(AT_FDCWD, QFile::encodeName(chosen.fallback), chosen.fallback,
                                    Create::ifMissing, &why);
        if (folder.isOpen())
            return folder;
        Log::line(QStringLiteral("⚠️ The private folder ") + why +
                  QStringLiteral("; taking another"));
    } else {
        Folder folder =
            makePrivate(AT_FDCWD, QFile::encodeName(usual), usual, Create::ifMissing, &why);
        if (folder.isOpen()) {
            chosen.why.clear();
            return folder;
        }
    }
    const QString refusal = why;
    Folder fallback = openFallback(&why);
    if (fallback.isOpen()) {
        if (chosen.fallback.isEmpty())
            Log::line(QStringLiteral("⚠️ ") + refusal +
                      QStringLiteral(": temporary files go to ") + fallback.path());
        chosen.fallback = fallback.path();
        chosen.why.clear();
        return fallback;
    }
    chosen.fallback.clear();
    chosen.why = refusal + QStringLiteral("; ") + why;
    return {};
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

Folder open(const QString& name) {
    Folder root = openRoot();
    if (!root.isOpen())
        return {};
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return root;
    return makePrivate(root.fd(), QFile::encodeName(name), root.path() + QLatin1Char('/') + name);
}

QString whyUnavailable() {
    Choice& chosen = choice();
    const QMutexLocker lock(&chosen.mutex);
    return chosen.why;
}

void reportUnavailable(const QString& what) {
    QString why = whyUnavailable();
    if (why.isEmpty())
        why = QStringLiteral("it could not be made");
    Log::line(QStringLiteral("❌ ") + what + QStringLiteral(": no private folder (") + why +
              QStringLiteral(")"));
    std::function<void(const QString&)> notice;
    {
        Choice& chosen = choice();
        const QMutexLocker lock(&chosen.mutex);
        notice = chosen.notice;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (!notice || !application)
        return;
    const QString text = what +
                         QStringLiteral(": Tovix has no folder of its own for temporary "
                                        "files (") +
                         why + QStringLiteral(").");
    QMetaObject::invokeMethod(
        application, [notice = std::move(notice), text] { notice(text); }, Qt::QueuedConnection);
}

void setNotice(std::function<void(const QString& text)> notice) {
    Choice& chosen = choice();
    const QMutexLocker lock(&chosen.mutex);
    chosen.notice = std::move(notice);
}
} // namespace PrivateTempDir
