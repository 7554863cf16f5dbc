#include "models/SettingsStore.h"

#include "platform/Log.h"

#include <QStandardPaths>

namespace {

// Where QSettings keeps the application's settings of the user.
QString defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tovix/tovix.conf");
}

} // namespace

SettingsStore::SettingsStore(const QString& path, QObject* parent) : QObject(parent), m_file(path) {
    open(path);
}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::shared() {
    static SettingsStore instance(defaultPath());
    return instance;
}

void SettingsStore::useFile(const QString& path) {
    SettingsStore& store = shared();
    store.sync();
    store.open(path);
}

void SettingsStore::open(const QString& path) {
    m_file = PrivateFile(path);
    m_text = IniText();
    m_refusal.reset();
    m_unsaved = false;
    setSaveFailure(QString());
    QByteArray bytes;
    const PrivateFile::Outcome read = m_file.read(bytes, maxFileBytes);
    // A file that could not be read is not written either: that would lose what it holds.
    if (!read.isDone()) {
        m_refusal = read.kind == PrivateFile::Outcome::Kind::refused
                        ? read.why
                        : QStringLiteral("it cannot be read: ") + read.why;
        Log::line(
            QStringLiteral("⚠️ The settings file is not used (%1): the defaults apply, and "
                           "changes are kept for this run only")
                .arg(*m_refusal));
        return;
    }
    m_text = IniText::parse(bytes);
}

void SettingsStore::save() {
    if (!m_unsaved)
        return;
    if (m_refusal) {
        setSaveFailure(QStringLiteral("the settings file is not used (%1)").arg(*m_refusal));
        return;
    }
    const PrivateFile::Outcome written = m_file.replace(m_text.text());
    switch (written.kind) {
    case PrivateFile::Outcome::Kind::done:
        m_unsaved = false;
        setSaveFailure(QString());
        return;
    case PrivateFile::Outcome::Kind::refused:
        // Asked again at each change: a link may have been made or changed since.
        m_refusal = written.why;
        Log::line(QStringLiteral("⚠️ The settings file can no longer be used (%1): changes are "
                                 "kept for this run only")
                      .arg(written.why));
        setSaveFailure(QStringLiteral("the settings file is not used (%1)").arg(written.why));
        return;
    case PrivateFile::Outcome::Kind::failed:
        // Said once while writes keep failing; each change tries again.
        if (m_saveFailure.isEmpty())
            Log::line(QStringLiteral("⚠️ Settings not saved: ") + written.why);
        setSaveFailure(written.why);
        return;
    }
}

void SettingsStore::setSaveFailure(const QString& why) {
    if (why == m_saveFailure)
        return;
    m_saveFailure = why;
    emit saveFailureChanged();
}

void SettingsStore::sync() {
    save();
}

void SettingsStore::write(const QString& key, const std::optional<QVariant>& value) {
    if (value)
        m_text.setValue(key, *value);
    else
        m_text.remove(key);
    m_unsaved = true;
    save();
    emit changed(key);
}

bool SettingsStore::contains(const QString& key) const {
    return m_text.contains(key);
}

void SettingsStore::remove(const QString& key) {
    write(key, std::nullopt);
}

// Every value reads back as the file has it, as text; anything else (a list) is unreadable.

bool SettingsStore::boolValue(const QString& key, bool defaultValue) const {
    const std::optional<QString> text = optionalString(key);
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return defaultValue;
}

qint64 SettingsStore::intValue(const QString& key, qint64 defaultValue) const {
    bool ok = false;
    const qint64 n = optionalString(key).value_or(QString()).toLongLong(&ok);
    return ok ? n : defaultValue;
}

double SettingsStore::doubleValue(const QString& key, double defaultValue) const {
    bool ok = false;
    const double d = optionalString(key).value_or(QString()).toDouble(&ok);
    return ok ? d : defaultValue;
}

QString SettingsStore::stringValue(const QString& key, const QString& defaultValue) const {
    return optionalString(key).value_or(defaultValue);
}

std::optional<QString> SettingsStore::optionalString(const QString& key) const {
    const QVariant v = m_text.value(key);
    if (v.typeId() != QMetaType::QString)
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
