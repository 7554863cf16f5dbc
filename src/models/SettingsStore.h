#pragma once

#include "models/IniText.h"
#include "models/SettingsKeys.h"
#include "platform/linux/PrivateFile.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The one store of the application's settings, in the INI file that QSettings would keep for
// organisation and application "tovix" (~/.config/tovix/tovix.conf), in the same form. Values are
// Bool, Int (64-bit), Double or String; they read back in this run as a restart reads them from
// the file. A missing or unreadable value reads as the default. Every write and removal emits
// changed(key). Main thread only.
//
// Each change replaces the file at once with a whole new one (PrivateFile): a failed write leaves
// the old file as it was and the change in memory, says why once in the log and in saveFailure(),
// and is tried again with the next change. A pane that shows a setting shows what a restart
// reads, unless saveFailure() says otherwise.
//
// The settings hold a secret (the address of a detected browser's DevTools, whose path keeps
// other users out), and what they say is acted on. So the file is used only where PrivateFile
// trusts its path and the file (checked again at each change). Otherwise the log says why, the
// defaults are used, and changes are kept for this run only: the other file is neither read nor
// written.
class SettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY saveFailureChanged)
public:
    // The file is read at most this long.
    static constexpr qint64 maxFileBytes = 4 << 20;

    static SettingsStore& shared();

    // Points the shared store at an INI file instead of the user's settings (tests, tools).
    static void useFile(const QString& path);

    // A store of its own on an INI file, read as at a start.
    explicit SettingsStore(const QString& path, QObject* parent = nullptr);
    ~SettingsStore() override;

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

    // Tries again now to write changes that could not be written.
    void sync();

    // Why changes made are not in the file, in a few words; empty while everything set is saved.
    QString saveFailure() const { return m_saveFailure; }

signals:
    void changed(const QString& key);
    void saveFailureChanged();

private:
    void open(const QString& path);
    void write(const QString& key, const std::optional<QVariant>& value);
    void save();
    void setSaveFailure(const QString& why);

    PrivateFile m_file;
    // What the file says, with this run's changes.
    IniText m_text;
    // Why the file is not used, when it is not.
    std::optional<QString> m_refusal;
    bool m_unsaved = false;
    QString m_saveFailure;
};
