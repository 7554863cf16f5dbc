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

SettingsStore::SettingsStore(const QString& path, QObject* parent) : QObject(parent) {
    open(path);
}

SettingsStore::~SettingsStore() {
    flush();
}

SettingsStore& SettingsStore::shared() {
    static SettingsStore instance(defaultPath());
    return instance;
}

void SettingsStore::useFile(const QString& path) {
    SettingsStore& store = shared();
    store.flush();
    store.open(path);
}

void SettingsStore::open(const QString& path) {
    const bool wasSaving = isSaving();
    const PrivateFile file(path);
    // A write of the file used before that is still running ends on its own; what it says no
    // longer concerns this store.
    m_writer = std::make_unique<PrivateFileWriter>(file);
    connect(m_writer.get(), &PrivateFileWriter::written, this, &SettingsStore::written);
    m_text = IniText();
    m_refusal.reset();
    m_changes = 0;
    m_saved = 0;
    setSaveFailure(QString());
    if (wasSaving)
        emit savingChanged();
    QByteArray bytes;
    const PrivateFile::Outcome read = file.read(bytes, maxFileBytes);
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

bool SettingsStore::isSaving() const {
    return m_writer && m_writer->isBusy();
}

void SettingsStore::save() {
    if (m_saved == m_changes)
        return;
    if (m_refusal) {
        setSaveFailure(QStringLiteral("the settings file is not used (%1)").arg(*m_refusal));
        return;
    }
    // The whole of the settings as they are now: whichever snapshot reaches the file, it holds
    // one whole state the user had.
    const bool wasSaving = isSaving();
    m_writer->write(m_text.text(), m_changes);
    if (!wasSaving)
        emit savingChanged();
}

void SettingsStore::written(quint64 change, const PrivateFile::Outcome& outcome) {
    switch (outcome.kind) {
    case PrivateFile::Outcome::Kind::done:
        m_saved = change;
        // A refusal met by an earlier write stands: later changes are not written.
        if (!m_refusal)
            setSaveFailure(QString());
        break;
    case PrivateFile::Outcome::Kind::refused:
        // Asked again at each write: a link may have been made or changed since.
        if (!m_refusal) {
            m_refusal = outcome.why;
            Log::line(QStringLiteral("⚠️ The settings file can no longer be used (%1): changes "
                                     "are kept for this run only")
                          .arg(outcome.why));
        }
        setSaveFailure(QStringLiteral("the settings file is not used (%1)").arg(*m_refusal));
        break;
    case PrivateFile::Outcome::Kind::failed:
        if (m_refusal)
            break;
        // Said once while writes keep failing; each change tries again.
        if (m_saveFailure.isEmpty())
            Log::line(QStringLiteral("⚠️ Settings not saved: ") + outcome.why);
        setSaveFailure(outcome.why);
        break;
    }
    if (!isSaving())
        emit savingChanged();
}

void SettingsStore::setSaveFailure(const QString& why) {
    if (why == m_saveFailure)
        return;
    m_saveFailure = why;
    emit saveFailureChanged();
}

void SettingsStore::sync() {
    // A write that runs or waits already carries the newest changes.
    if (!isSaving())
        save();
}

bool SettingsStore::flush(int waitMs) {
    sync();
    if (m_writer->finish(QDeadlineTimer(waitMs)))
        return true;
    Log::line(QStringLiteral("⚠️ Settings not saved: the disk did not take them within %1 s")
                  .arg(waitMs / 1000.0));
    return false;
}

void SettingsStore::write(const QString& key, const std::optional<QVariant>& value) {
    if (value)
        m_text.setValue(key, *value);
    else
        m_text.remove(key);
    ++m_changes;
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
