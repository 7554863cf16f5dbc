#pragma once

#include "models/SettingsKeys.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The one store of the application's settings, on QSettings (organisation and application "tovix").
// Values are Bool, Int (64-bit), Double or String. A missing or unreadable value reads as the
// default. Every write and removal emits changed(key). Main thread only.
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

    std::unique_ptr<QSettings> m_settings;
};
