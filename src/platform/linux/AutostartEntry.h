#pragma once

#include <QByteArray>
#include <QString>

// The XDG autostart entry that starts tovix when the user logs in:
// $XDG_CONFIG_HOME/autostart/tovix.desktop, with ~/.config when XDG_CONFIG_HOME is unset or not
// an absolute path. The entry runs the executable it was written for.
namespace AutostartEntry {

QString path();
bool isInstalled();

// Writes the entry for `executable` (an absolute path), replacing any earlier one atomically.
// On failure returns false and says why in `error`.
bool install(const QString& executable, QString* error = nullptr);
// Removes the entry; true also when there was none.
bool remove(QString* error = nullptr);

// The file's contents for `executable`.
QByteArray contents(const QString& executable);
// The Exec value that runs `program` with no arguments: quoted where the desktop-entry rules
// reserve a character, "%" doubled, and escaped as a desktop-entry string.
QString execValue(const QString& program);

} // namespace AutostartEntry
