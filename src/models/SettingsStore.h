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
// other users out), and what they say is acted on. So the file is used only when it, or the file a
// symbolic link names (dotfile managers make them), is a regular file of the user's own, in folders
// that no other user can change (each belongs to the user or to root, and others cannot write
// there unless only owners may rename and delete); it is made the user's alone (0600). Otherwise
// the log says why, the defaults are used, and changes are kept for this run only: the other file
// is neither read nor written. Each change is written at once, after the file is checked again.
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
    void open(const QString& path, bool native);
    void write(const QString& key, const QVariant& value);
    QVariant read(const QString& key) const;
    // Whether the file may still be written; says why not once, when not.
    bool mayWrite();

    // The file, while it may be used at all; what was written while it could not be.
    std::unique_ptr<QSettings> m_settings;
    QString m_path;
    QHash<QString, QVariant> m_unwritten;
    bool m_writable = false;
};
