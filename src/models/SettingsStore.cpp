#include "models/SettingsStore.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why `folder` (a real path) and the folders above it cannot be trusted to keep the file as it was
// checked, if they cannot: one that belongs to another user, or that others may write to, would let
// them swap the file between its check and its next write (which would then copy the swapped
// file's mode). Where only owners may rename and delete (the sticky bit), others' writing cannot.
// A folder its group may write to is the user's own when the group is the user's (private) group.
std::optional<QString> unsafeFolder(QByteArray folder) {
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    while (true) {
        struct stat status {};
        if (::stat(folder.constData(), &status) != 0)
            return QStringLiteral("a folder above it cannot be read: ") + systemError();
        if (status.st_uid != user && status.st_uid != 0)
            return QStringLiteral("a folder above it belongs to another user");
        const bool othersWrite = (status.st_mode & S_IWOTH) != 0 ||
                                 ((status.st_mode & S_IWGRP) != 0 && status.st_gid != group);
        if (othersWrite && (status.st_mode & S_ISVTX) == 0)
            return QStringLiteral("other users may change a folder above it");
        if (folder == "/")
            return std::nullopt;
        const qsizetype slash = folder.lastIndexOf('/');
        folder.truncate(std::max<qsizetype>(slash, 1));
    }
}

// Why the settings file at `path` may not be used, if it may not; when it may, it is made the
// user's alone (0600), and made (empty) if it is not there yet. Every folder on the way to the
// file, through each symbolic link, is checked, then the file itself through the descriptor that
// opens it.
std::optional<QString> whyNotUsable(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString current = QFileInfo(path).absoluteFilePath();
    for (int links = 0;; ++links) {
        if (links > 40)
            return QStringLiteral("its links go round");
        char folder[PATH_MAX];
        if (!::realpath(QFile::encodeName(QFileInfo(current).absolutePath()).constData(), folder))
            return QStringLiteral("its folder cannot be read: ") + systemError();
        if (const std::optional<QString> why = unsafeFolder(folder))
            return why;
        const QByteArray name = QFile::encodeName(current);
        struct stat link {};
        if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            break;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), target, sizeof target);
        if (length <= 0 || length == ssize_t(sizeof target))
            return QStringLiteral("its link cannot be read");
        // A relative link is read from the folder it is in.
        current = QDir(QFile::decodeName(folder))
                      .absoluteFilePath(QFile::decodeName(QByteArray(target, length)));
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return systemError();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return systemError();
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if ((status.st_mode & 077) != 0 && ::fchmod(fd, status.st_mode & 0700) != 0)
        return systemError();
    return std::nullopt;
}

// Where QSettings keeps the application's settings of the user.
QString defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tovix/tovix.conf");
}

} // namespace

SettingsStore::SettingsStore() {
    open(defaultPath(), true);
}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::shared() {
    static SettingsStore instance;
    return instance;
}

void SettingsStore::useFile(const QString& path) {
    SettingsStore& store = shared();
    store.sync();
    store.open(path, false);
}

void SettingsStore::open(const QString& path, bool native) {
    m_settings.reset();
    m_unwritten.clear();
    m_path = path;
    m_writable = false;
    if (const std::optional<QString> why = whyNotUsable(path)) {
        Log::line(
            QStringLiteral("⚠️ The settings file is not used (%1): the defaults apply, and "
                           "changes are kept for this run only")
                .arg(*why));
        return;
    }
    m_settings = native
                     ? std::make_unique<QSettings>(QStringLiteral("tovix"), QStringLiteral("tovix"))
                     : std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The file checked is the file used.
    if (m_settings->fileName() != path) {
        m_settings.reset();
        Log::line(QStringLiteral("⚠️ The settings file is not where it was looked for: the "
                                 "defaults apply, and changes are kept for this run only"));
        return;
    }
    m_writable = true;
}

bool SettingsStore::mayWrite() {
    if (!m_writable)
        return false;
    // Asked again at each change: a link may have been made or changed since.
    if (const std::optional<QString> why = whyNotUsable(m_path)) {
        m_writable = false;
        Log::line(QStringLiteral("⚠️ The settings file can no longer be used (%1): changes are "
                                 "kept for this run only")
                      .arg(*why));
        return false;
    }
    return true;
}

bool SettingsStore::contains(const QString& key) const {
    return read(key).isValid();
}

void SettingsStore::remove(const QString& key) {
    if (mayWrite()) {
        m_unwritten.remove(key);
        m_settings->remove(key);
        m_settings->sync();
    } else {
        // Kept as removed for this run.
        m_unwritten.insert(key, QVariant());
    }
    emit changed(key);
}

QVariant SettingsStore::read(const QString& key) const {
    const auto unwritten = m_unwritten.constFind(key);
    if (unwritten != m_unwritten.constEnd())
        return *unwritten;
    return m_settings ? m_settings->value(key) : QVariant();
}

// The INI backend hands values back as text after a restart, so each reader accepts both the typed
// value written in this run and its text form, and treats anything else as unreadable.

bool SettingsStore::boolValue(const QString& key, bool defaultValue) const {
    const QVariant v = read(key);
    if (!v.isValid())
        return defaultValue;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return defaultValue;
}

qint64 SettingsStore::intValue(const QString& key, qint64 defaultValue) const {
    const QVariant v = read(key);
    if (!v.isValid())
        return defaultValue;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return v.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? n : defaultValue;
    }
    default:
        return defaultValue;
    }
}

double SettingsStore::doubleValue(const QString& key, double defaultValue) const {
    const QVariant v = read(key);
    if (!v.isValid())
        return defaultValue;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        return ok ? d : defaultValue;
    }
    default:
        return defaultValue;
    }
}

QString SettingsStore::stringValue(const QString& key, const QString& defaultValue) const {
    return optionalString(key).value_or(defaultValue);
}

std::optional<QString> SettingsStore::optionalString(const QString& key) const {
    const QVariant v = read(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Numbers and Booleans written under a string key still have a text form.
    if (v.typeId() == QMetaType::QStringList || !v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

void SettingsStore::setBool(const QString& key, bool value) {
    write(key, value);
}
void SettingsStore::setInt(const QString& key, qint64 value) {
    write(key, value);
}
void SettingsStore::setDouble(const QString& key, double value) {
    write(key, value);
}
void SettingsStore::setString(const QString& key, const QString& value) {
    write(key, value);
}

bool SettingsStore::value(const BoolKey& key) const {
    return boolValue(QString::fromLatin1(key.name), key.defaultValue);
}
qint64 SettingsStore::value(const IntKey& key) const {
    return intValue(QString::fromLatin1(key.name), key.defaultValue);
}
double SettingsStore::value(const DoubleKey& key) const {
    return doubleValue(QString::fromLatin1(key.name), key.defaultValue);
}
QString SettingsStore::value(const StringKey& key) const {
    return stringValue(QString::fromLatin1(key.name), QString::fromUtf8(key.defaultValue));
}
std::optional<QString> SettingsStore::value(const OptionalStringKey& key) const {
    return optionalString(QString::fromLatin1(key.name));
}

void SettingsStore::sync() {
    if (m_settings && m_writable)
        m_settings->sync();
}

void SettingsStore::write(const QString& key, const QVariant& value) {
    if (mayWrite()) {
        m_unwritten.remove(key);
        m_settings->setValue(key, value);
        // Written now, while the file is as checked: nothing waits to be written later.
        m_settings->sync();
    } else {
        m_unwritten.insert(key, value);
    }
    emit changed(key);
}
