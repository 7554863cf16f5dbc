#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QVariant>

// The settings file's text, in the INI form that QSettings reads and writes (IniFormat, UTF-8),
// read and written here so that the file can be handled through descriptors that were checked. The
// entries of the [General] section are held by key, each as its value is written in the file: a
// value of a type this store never writes goes back into the file as it came. Other sections are
// kept as they are; comments are not (QSettings drops them too).
class IniText {
public:
    static IniText parse(QByteArrayView text);
    QByteArray text() const;

    bool contains(const QString& key) const { return m_entries.contains(key); }
    // The value as QSettings reads it back from a file: text, or a list of texts. Invalid for a key
    // that is not there, and for values of types that this store never writes.
    QVariant value(const QString& key) const;
    // A Bool, Int, LongLong, Double or String, written as QSettings writes it.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key) { m_entries.remove(key); }

    // One value as it is written after the key's '=', and read back from there.
    static QByteArray escapedValue(const QVariant& value);
    static QVariant unescapedValue(QByteArrayView written);

private:
    QMap<QString, QByteArray> m_entries;
    QByteArray m_otherSections;
};
