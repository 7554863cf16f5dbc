#pragma once

#include "platform/FrontmostApplication.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The one table that says which Linux applications stand for the browsers and the file manager
// that capture treats specially. Each entry keeps the macOS bundle identifier it stands for and the
// WM_CLASS names (compared case-insensitively with both the instance and the class) of its Linux
// counterparts. The Chromium-based browsers that browser automation can drive also say how they
// are started, which program files their running processes execute and where their profile is.
namespace KnownApplications {
struct Entry {
    QString bundleId{};
    QStringList wmClasses{};
    // Browser automation only; empty for the applications it cannot drive.
    QString name{};          // as the settings show it: "Google Chrome"
    QStringList launchers{}; // commands that start it, the first one installed is used
    QStringList programs{};  // what /proc/<pid>/exe of its running processes points at
    QString profileFolder{}; // its user profile, below the user's configuration folder
};

inline const QString finderBundleId = QStringLiteral("com.apple.finder");

const std::vector<Entry>& browsers();
// The browsers of that table that browser automation can drive, in the order it prefers them.
std::vector<Entry> automationBrowsers();
const Entry& fileManagers();

// The bundle identifier that `app` stands for, or absent when it is none of the table's.
std::optional<QString> bundleIdFor(const ApplicationIdentity& app);

bool isBrowser(const ApplicationIdentity& app);
bool isFileManager(const ApplicationIdentity& app);
} // namespace KnownApplications
