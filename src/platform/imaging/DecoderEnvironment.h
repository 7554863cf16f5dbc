#pragma once

#include <QProcessEnvironment>
#include <QString>

// The environment the decoder process starts with: only what loading Qt and decoding need (where
// its libraries and plugins are, the locale, where fonts are configured, how Qt formats its
// messages), and a runtime folder of its own. Nothing that leads to the desktop: no display,
// session bus, agents, home or theme.
namespace DecoderEnvironment {
// The decoder's environment, taken from `application`'s; `runtimeFolder` (empty: none) as its
// XDG_RUNTIME_DIR.
QProcessEnvironment of(const QProcessEnvironment& application, const QString& runtimeFolder);
// A folder of this user's that nobody else may enter, made by the application, for the decoder's
// runtime folder: in the private temporary folder (PrivateTempDir), which has a fallback of its
// own; empty when none can be had. Qt insists on one, and makes a shared one in the system's
// temporary folder without it.
QString runtimeFolder();
} // namespace DecoderEnvironment
