#include "capture/KnownApplications.h"

namespace KnownApplications {
namespace {
bool matches(const Entry& entry, const ApplicationIdentity& app) {
    for (const QString& name : entry.wmClasses) {
        if (app.wmClass.compare(name, Qt::CaseInsensitive) == 0 ||
            app.wmInstance.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

const std::vector<Entry>& browsers() {
    // WebKit's GNOME Web stands in for Safari; the others ship on Linux under their own names.
    // Capture treats Chromium's windows as Chrome's; automation lists Chromium on its own, last.
    static const std::vector<Entry> table{
        {.bundleId = QStringLiteral("com.apple.Safari"),
         .wmClasses = {"epiphany", "org.gnome.Epiphany"}},
        {.bundleId = QStringLiteral("com.google.Chrome"),
         .wmClasses = {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"},
         .name = QStringLiteral("Google Chrome"),
         .launchers = {"/usr/bin/google-chrome-stable", "/usr/bin/google-chrome",
                       "/opt/google/chrome/google-chrome"},
         .programs = {"/opt/google/chrome/chrome"},
         .profileFolder = QStringLiteral("google-chrome")},
        {.bundleId = QStringLiteral("org.mozilla.firefox"),
         .wmClasses = {"firefox", "firefox-esr", "navigator"}},
        {.bundleId = QStringLiteral("com.microsoft.edgemac"),
         .wmClasses = {"microsoft-edge", "microsoft-edge-stable"},
         .name = QStringLiteral("Microsoft Edge"),
         .launchers = {"/usr/bin/microsoft-edge-stable", "/usr/bin/microsoft-edge",
                       "/opt/microsoft/msedge/microsoft-edge"},
         .programs = {"/opt/microsoft/msedge/msedge"},
         .profileFolder = QStringLiteral("microsoft-edge")},
        {.bundleId = QStringLiteral("com.brave.Browser"),
         .wmClasses = {"brave-browser", "brave"},
         .name = QStringLiteral("Brave Browser"),
         .launchers = {"/usr/bin/brave-browser", "/usr/bin/brave-browser-stable",
                       "/opt/brave.com/brave/brave-browser"},
         .programs = {"/opt/brave.com/brave/brave"},
         .profileFolder = QStringLiteral("BraveSoftware/Brave-Browser")},
        {.bundleId = QStringLiteral("com.operasoftware.Opera"), .wmClasses = {"opera"}},
        {.bundleId = QStringLiteral("org.chromium.Chromium"),
         .wmClasses = {},
         .name = QStringLiteral("Chromium"),
         .launchers = {"/usr/bin/chromium", "/usr/bin/chromium-browser"},
         .programs = {"/usr/lib/chromium/chromium", "/usr/lib/chromium-browser/chromium-browser"},
         .profileFolder = QStringLiteral("chromium")},
    };
    return table;
}

std::vector<Entry> automationBrowsers() {
    std::vector<Entry> result;
    for (const Entry& entry : browsers()) {
        if (!entry.launchers.isEmpty())
            result.push_back(entry);
    }
    return result;
}

const Entry& fileManagers() {
    static const Entry entry{.bundleId = finderBundleId,
                             .wmClasses = {"nautilus", "org.gnome.Nautilus", "dolphin", "nemo",
                                           "thunar", "pcmanfm", "pcmanfm-qt", "caja"}};
    return entry;
}

std::optional<QString> bundleIdFor(const ApplicationIdentity& app) {
    for (const Entry& entry : browsers()) {
        if (matches(entry, app))
            return entry.bundleId;
    }
    if (matches(fileManagers(), app))
        return fileManagers().bundleId;
    return std::nullopt;
}

bool isBrowser(const ApplicationIdentity& app) {
    const auto id = bundleIdFor(app);
    return id && *id != finderBundleId;
}

bool isFileManager(const ApplicationIdentity& app) {
    return matches(fileManagers(), app);
}
} // namespace KnownApplications
