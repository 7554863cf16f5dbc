#pragma once

#include <QString>

// The maker's web pages and contact address, settings of the build (empty unless the build sets
// them), and the one way the panes open them.
namespace ProductLinks {

QString website();
QString twitter();
// "/privacy" and "/terms" of the web site; empty without a web site.
QString privacyPolicy();
QString terms();
// "mailto:" and the contact address; empty without one.
QString contact();

// Opens a web address in the default browser or a "mailto:" address in the mail program. Text
// that is not a valid URL, or one of another scheme, opens nothing; returns whether it was handed
// to the desktop.
bool open(const QString& address);

} // namespace ProductLinks
