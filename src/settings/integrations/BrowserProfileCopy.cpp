#include "settings/integrations/BrowserProfileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The browser's single-instance lock, socket and cookie describe the running browser, not the
// profile; a copy that kept them would look locked.
bool isInstanceLock(const QString& name) {
    return name == QLatin1String("SingletonLock") || name == QLatin1String("SingletonSocket") ||
           name == QLatin1String("SingletonCookie");
}

QString copyTree(const QString& from, const QString& to) {
    if (!QDir().mkdir(to))
        return QStringLiteral("cannot create the folder %1").arg(to);
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString target = to + QLatin1Char('/') + name;
        if (entry.isSymLink()) {
            if (isInstanceLock(name))
                continue;
            // The link's own text, so that a relative link stays relative.
            char text[PATH_MAX];
            const ssize_t length =
                ::readlink(QFile::encodeName(entry.filePath()).constData(), text, sizeof text - 1);
            if (length < 0)
                return QStringLiteral("cannot read the link %1").arg(entry.filePath());
            text[length] = '\0';
            if (::symlink(text, QFile::encodeName(target).constData()) != 0)
                return QStringLiteral("cannot copy the link %1").arg(entry.filePath());
        } else if (entry.isDir()) {
            const QString error = copyTree(entry.filePath(), target);
            if (!error.isEmpty())
                return error;
        } else if (entry.isFile()) {
            QFile file(entry.filePath());
            if (!file.copy(target))
                return QStringLiteral("cannot copy %1: %2")
                    .arg(entry.filePath(), file.errorString());
        }
        // Sockets, pipes and devices are not part of a profile.
    }
    return QString();
}

} // namespace

namespace BrowserProfileCopy {

QString copy(const QString& source, const QString& target) {
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir() || sourceInfo.isSymLink())
        return QStringLiteral("no profile folder at %1").arg(source);
    const QFileInfo targetInfo(target);
    if (!QDir().mkpath(targetInfo.absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(targetInfo.absolutePath());

    const QString partial = targetInfo.absolutePath() + QLatin1Char('/') + targetInfo.fileName() +
                            QStringLiteral(".partial-") +
                            QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString error = copyTree(source, partial);
    if (!error.isEmpty()) {
        QDir(partial).removeRecursively();
        return error;
    }
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QDir(partial).removeRecursively();
        return QStringLiteral("cannot move the copy into place: %1").arg(reason);
    }
    return QString();
}

} // namespace BrowserProfileCopy
