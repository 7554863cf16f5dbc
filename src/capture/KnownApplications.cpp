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
    static const std::vector<Entry> table{
        {QStringLiteral("com.apple.Safari"), {"epiphany", "org.gnome.Epiphany"}},
        {QStringLiteral("com.google.Chrome"),
         {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}},
        {QStringLiteral("org.mozilla.firefox"), {"firefox", "firefox-esr", "navigator"}},
        {QStringLiteral("com.microsoft.edgemac"), {"microsoft-edge", "microsoft-edge-stable"}},
        {QStringLiteral("com.brave.Browser"), {"brave-browser", "brave"}},
        {QStringLiteral("com.operasoftware.Opera"), {"opera"}},
    };
    return table;
}

const Entry& fileManagers() {
    static const Entry entry{finderBundleId,
                             {"nautilus", "org.gnome.Nautilus", "dolphin", "nemo", "thunar",
                              "pcmanfm", "pcmanfm-qt", "caja"}};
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
