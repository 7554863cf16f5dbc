#include "models/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The settings hold the address of a detected browser's DevTools, whose path is the secret that
// keeps other users out: the file is the user's alone. Made so before QSettings first writes it,
// which then keeps the mode when it rewrites the file.
void keepPrivate(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 077) != 0)
        ::fchmod(fd, status.st_mode & 0700);
    ::close(fd);
}

} // namespace

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("tovix"), QStringLiteral("tovix"))) {
    keepPrivate(m_settings->fileName());
}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::shared() {
    static SettingsStore instance;
    return instance;
}

void SettingsStore::useFile(const QString& path) {
    SettingsStore& store = shared();
    store.m_settings->sync();
    keepPrivate(path);
    store.m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool SettingsStore::contains(const QString& key) const {
    return m_settings->contains(key);
}

void SettingsStore::remove(const QString& key) {
    m_settings->remove(key);
    emit changed(key);
}

// The INI backend hands values back as text after a restart, so each reader accepts both the typed
// value written in this run and its text form, and treats anything else as unreadable.

bool SettingsStore::boolValue(const QString& key, bool defaultValue) const {
    const QVariant v = m_settings->value(key);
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
    const QVariant v = m_settings->value(key);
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
    const QVariant v = m_settings->value(key);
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
    const QVariant v = m_settings->value(key);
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
    m_settings->setValue(key, value);
    emit changed(key);
}
