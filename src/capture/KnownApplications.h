#pragma once

#include "platform/FrontmostApplication.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The one table that says which Linux applications stand for the browsers and the file manager
// that capture treats specially. Each entry keeps the macOS bundle identifier it stands for and the
// WM_CLASS names (compared case-insensitively with both the instance and the class) of its Linux
// counterparts.
namespace KnownApplications {
struct Entry {
    QString bundleId;
    QStringList wmClasses;
};

inline const QString finderBundleId = QStringLiteral("com.apple.finder");

const std::vector<Entry>& browsers();
const Entry& fileManagers();

// The bundle identifier that `app` stands for, or absent when it is none of the table's.
std::optional<QString> bundleIdFor(const ApplicationIdentity& app);

bool isBrowser(const ApplicationIdentity& app);
bool isFileManager(const ApplicationIdentity& app);
} // namespace KnownApplications
