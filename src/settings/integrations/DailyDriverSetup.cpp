#include "settings/integrations/DailyDriverSetup.h"

#include "models/SharedSettings.h"
#include "platform/Log.h"
#include "server/WebSocketManager.h"
#include "settings/integrations/ProfileCopyJob.h"

#include <QFileInfo>

DailyDriverSetup::DailyDriverSetup(ChromiumBrowsers browsers, WebSocketManager* wsManager,
                                   QString target)
    : m_browsers(std::move(browsers)), m_ws(wsManager), m_target(std::move(target)) {}

void DailyDriverSetup::start() {
    const std::optional<ChromiumBrowsers::Browser> browser = m_browsers.findInstalled();
    if (!browser) {
        fail(noBrowserMessage);
        return;
    }
    // Made once and reused, whichever browser it came from.
    if (QFileInfo::exists(m_target) || QFileInfo(m_target).isSymLink()) {
        succeed(m_target);
        return;
    }
    if (m_browsers.isRunning(*browser) || m_browsers.isProfileInUse(browser->profileDirectory)) {
        fail(QStringLiteral("Failed to clone profile: %1 is still running. Quit it and try again.")
                 .arg(browser->name));
        return;
    }
    Log::line(QStringLiteral("🌐 Copying the %1 profile for automation").arg(browser->name));
    // A copy of this folder already under way, from another pane, is joined, not repeated.
    ProfileCopyJob::shared().copy(browser->profileDirectory, m_target, this,
                                  [this](const QString& error) {
                                      if (error.isEmpty())
                                          succeed(m_target);
                                      else
                                          fail(QStringLiteral("Failed to clone profile: ") + error);
                                  });
}

void DailyDriverSetup::succeed(const QString& path) {
    browserUseDailyDriverSetting = true;
    browserUserDataDirSetting = path;
    browserCdpUrlSetting = QString();
    if (m_ws)
        m_ws->syncBrowserSettings();
    Log::line(QStringLiteral("✅ Daily-driver profile ready"));
    emit finished(path, QString());
    deleteLater();
}

void DailyDriverSetup::fail(const QString& error) {
    Log::line(QStringLiteral("❌ Daily-driver set-up failed"));
    emit finished(QString(), error);
    deleteLater();
}
