#include "models/SettingsStore.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The settings that hold a secret: the CDP URL, which may be the address of a detected browser.
bool isSecret(const QString& key) {
    return key == QLatin1String(SettingsKeys::browserCdpUrl.name);
}

// Makes the file at `path` the user's alone, before QSettings first writes it (QSettings then
// keeps the mode when it rewrites the file). A symbolic link is followed: the file it names must
// be a regular file of ours. Why it cannot be made private, if it cannot.
std::optional<QString> makePrivate(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if ((status.st_mode & 077) != 0 && ::fchmod(fd, status.st_mode & 0700) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

} // namespace

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("tovix"), QStringLiteral("tovix"))) {
    keepPrivate();
}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::shared() {
    static SettingsStore instance;
    return instance;
}

void SettingsStore::useFile(const QString& path) {
    SettingsStore& store = shared();
    store.m_settings->sync();
    store.m_unwritten.clear();
    store.m_notPrivateSaid.clear();
    store.m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    store.keepPrivate();
}

std::optional<QString> SettingsStore::keepPrivate() {
    return makePrivate(m_settings->fileName());
}

bool SettingsStore::contains(const QString& key) const {
    return m_unwritten.contains(key) || m_settings->contains(key);
}

void SettingsStore::remove(const QString& key) {
    m_unwritten.remove(key);
    m_settings->remove(key);
    emit changed(key);
}

QVariant SettingsStore::read(const QString& key) const {
    const auto unwritten = m_unwritten.constFind(key);
    return unwritten != m_unwritten.constEnd() ? *unwritten : m_settings->value(key);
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
    m_settings->sync();
}

void SettingsStore::write(const QString& key, const QVariant& value) {
    // Whether the file is private is asked again at each secret: a link may have been made since.
    const std::optional<QString> notPrivate = isSecret(key) ? keepPrivate() : std::nullopt;
    if (notPrivate) {
        // Said once, not at every key the user types.
        if (std::exchange(m_notPrivateSaid, *notPrivate) != *notPrivate)
            Log::line(QStringLiteral("⚠️ The settings file could not be made private (%1): the "
                                     "browser's DevTools address is kept for this run only")
                          .arg(*notPrivate));
        m_unwritten.insert(key, value);
        // An earlier value of the secret is not left in the file either.
        m_settings->remove(key);
    } else {
        m_unwritten.remove(key);
        m_settings->setValue(key, value);
    }
    emit changed(key);
}
