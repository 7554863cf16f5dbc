#pragma once

#include "models/SettingsKeys.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

// The one store of the application's settings, on QSettings (organisation and application "tovix").
// Values are Bool, Int (64-bit), Double or String. A missing or unreadable value reads as the
// default. Every write and removal emits changed(key). Main thread only.
//
// The settings hold a secret (the address of a detected browser's DevTools, whose path keeps
// other users out), so the file is made the user's alone (0600), following a symbolic link to the
// file it names (dotfile managers make them). When the file cannot be made so (a link to a file
// of another user, say), the secret is not written: it is kept in memory for this run, and the
// log says why.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static SettingsStore& shared();

    // Points the shared store at an INI file instead of the user's settings (tests, tools).
    static void useFile(const QString& path);

    bool contains(const QString& key) const;
    void remove(const QString& key);

    bool boolValue(const QString& key, bool defaultValue) const;
    qint64 intValue(const QString& key, qint64 defaultValue) const;
    double doubleValue(const QString& key, double defaultValue) const;
    QString stringValue(const QString& key, const QString& defaultValue) const;
    std::optional<QString> optionalString(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);

    bool value(const BoolKey& key) const;
    qint64 value(const IntKey& key) const;
    double value(const DoubleKey& key) const;
    QString value(const StringKey& key) const;
    std::optional<QString> value(const OptionalStringKey& key) const;

    void setValue(const BoolKey& key, bool value) { setBool(QString::fromLatin1(key.name), value); }
    void setValue(const IntKey& key, qint64 value) { setInt(QString::fromLatin1(key.name), value); }
    void setValue(const DoubleKey& key, double value) {
        setDouble(QString::fromLatin1(key.name), value);
    }
    void setValue(const StringKey& key, const QString& value) {
        setString(QString::fromLatin1(key.name), value);
    }
    void setValue(const OptionalStringKey& key, const QString& value) {
        setString(QString::fromLatin1(key.name), value);
    }

    // Writes pending changes to disk now.
    void sync();

signals:
    void changed(const QString& key);

private:
    SettingsStore();
    ~SettingsStore() override;
    void write(const QString& key, const QVariant& value);
    QVariant read(const QString& key) const;
    // Makes the file private; why it is not, if it is not.
    std::optional<QString> keepPrivate();

    std::unique_ptr<QSettings> m_settings;
    // Secrets written while the file is not private, and why it was not when last said.
    QHash<QString, QVariant> m_unwritten;
    QString m_notPrivateSaid;
};
