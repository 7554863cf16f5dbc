#include "settings/integrations/BrowserProfileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString partialInfix = QStringLiteral(".partial-");
// Files are copied in pieces of this size, so that a cancel is seen within one piece.
constexpr qint64 chunkBytes = 1024 * 1024;

// The browser's single-instance lock, socket and cookie describe the running browser, not the
// profile; a copy that kept them would look locked.
bool isInstanceLock(const QString& name) {
    return name == QLatin1String("SingletonLock") || name == QLatin1String("SingletonSocket") ||
           name == QLatin1String("SingletonCookie");
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A folder of the owner's alone, whatever the process's umask lets through.
bool makeOwnerOnlyFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), S_IRWXU) == 0 && ::chmod(name.constData(), S_IRWXU) == 0;
}

// Like mkpath, but each folder it has to create is its owner's alone.
bool makeOwnerOnlyPath(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false;
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath())
        return false;
    return makeOwnerOnlyPath(parent) && (makeOwnerOnlyFolder(path) || QFileInfo(path).isDir());
}

class TreeCopy {
public:
    explicit TreeCopy(const BrowserProfileCopy::Control& control) : m_control(control) {}

    QString copyTree(const QString& from, const QString& to) {
        if (!makeOwnerOnlyFolder(to))
            return QStringLiteral("cannot create the folder %1: %2").arg(to, systemError());
        const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (m_control.beforeEntry)
                m_control.beforeEntry();
            if (isCancelled())
                return cancelledText();
            const QString name = entry.fileName();
            const QString target = to + QLatin1Char('/') + name;
            QString error;
            if (entry.isSymLink()) {
                if (!isInstanceLock(name))
                    error = copyLink(entry.filePath(), target);
            } else if (entry.isDir()) {
                error = copyTree(entry.filePath(), target);
            } else if (entry.isFile()) {
                error = copyFile(entry.filePath(), target);
            }
            // Sockets, pipes and devices are not part of a profile.
            if (!error.isEmpty())
                return error;
        }
        return QString();
    }

    bool isCancelled() const { return m_control.cancelled && m_control.cancelled->load(); }
    static QString cancelledText() { return QStringLiteral("the copy was cancelled"); }

private:
    static QString copyLink(const QString& from, const QString& to) {
        // The link's own text, so that a relative link stays relative.
        char text[PATH_MAX];
        const ssize_t length =
            ::readlink(QFile::encodeName(from).constData(), text, sizeof text - 1);
        if (length < 0)
            return QStringLiteral("cannot read the link %1").arg(from);
        text[length] = '\0';
        if (::symlink(text, QFile::encodeName(to).constData()) != 0)
            return QStringLiteral("cannot copy the link %1").arg(from);
        return QString();
    }

    // In pieces, so that a cancel does not wait for the end of a large file.
    QString copyFile(const QString& from, const QString& to) const {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot copy %1: %2").arg(from, in.errorString());
        QFile out(to);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, in.permissions()))
            return QStringLiteral("cannot copy %1: %2").arg(from, out.errorString());
        while (!in.atEnd()) {
            if (isCancelled())
                return cancelledText();
            const QByteArray piece = in.read(chunkBytes);
            if (piece.isEmpty() && in.error() != QFileDevice::NoError)
                return QStringLiteral("cannot copy %1: %2").arg(from, in.errorString());
            if (piece.isEmpty())
                break;
            if (out.write(piece) != piece.size())
                return QStringLiteral("cannot copy %1: %2").arg(from, out.errorString());
        }
        if (!out.flush())
            return QStringLiteral("cannot copy %1: %2").arg(from, out.errorString());
        return QString();
    }

    const BrowserProfileCopy::Control& m_control;
};

// The temporary folders that copies to `target` make, "<target>.partial-<tag>".
bool isPartialOf(const QString& name, const QString& target) {
    const QString prefix = QFileInfo(target).fileName() + partialInfix;
    return name.startsWith(prefix) && name.size() > prefix.size();
}

// Copies of this target that a crash or a kill cut short; none of them is running, since only one
// copy runs at a time.
void removeStalePartials(const QString& target) {
    const QFileInfo targetInfo(target);
    const QFileInfoList entries =
        QDir(targetInfo.absolutePath())
            .entryInfoList({targetInfo.fileName() + partialInfix + QLatin1Char('*')},
                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() && isPartialOf(entry.fileName(), target))
            QDir(entry.filePath()).removeRecursively();
    }
}

} // namespace

namespace BrowserProfileCopy {

QString copy(const QString& source, const QString& target, const Control& control) {
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir() || sourceInfo.isSymLink())
        return QStringLiteral("no profile folder at %1").arg(source);
    const QFileInfo targetInfo(target);
    if (!makeOwnerOnlyPath(targetInfo.absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(targetInfo.absolutePath());
    removeStalePartials(target);

    const QString partial = targetInfo.absolutePath() + QLatin1Char('/') + targetInfo.fileName() +
                            partialInfix + QUuid::createUuid().toString(QUuid::Id128).left(8);
    TreeCopy tree(control);
    const QString error = tree.copyTree(source, partial);
    if (!error.isEmpty()) {
        QDir(partial).removeRecursively();
        return error;
    }
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        const QString reason = systemError();
        QDir(partial).removeRecursively();
        return QStringLiteral("cannot move the copy into place: %1").arg(reason);
    }
    return QString();
}

} // namespace BrowserProfileCopy
