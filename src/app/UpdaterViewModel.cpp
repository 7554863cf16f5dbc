#include "app/UpdaterViewModel.h"

#include "models/SettingsStore.h"

namespace {
// The time of the last check is kept in the settings store, across launches, unless the
// configuration keeps it itself.
UpdaterConfig keptInSettings(UpdaterConfig config) {
    if (!config.loadLastCheckTime || !config.saveLastCheckTime) {
        config.loadLastCheckTime = [] {
            return SettingsStore::shared().value(SettingsKeys::updateLastCheckTime);
        };
        config.saveLastCheckTime = [](qint64 msecs) {
            SettingsStore::shared().setValue(SettingsKeys::updateLastCheckTime, msecs);
        };
    }
    return config;
}
} // namespace

UpdaterViewModel::UpdaterViewModel(QObject* parent)
    : UpdaterViewModel(UpdaterConfig::fromBuild(), parent) {}

UpdaterViewModel::UpdaterViewModel(UpdaterConfig config, QObject* parent)
    : QObject(parent), m_controller(keptInSettings(std::move(config)), true) {
    Updater& updater = m_controller.updater();
    // The current value at once, then every change.
    setCanCheckForUpdates(updater.canCheckForUpdates());
    connect(&updater, &Updater::canCheckForUpdatesChanged, this,
            &UpdaterViewModel::setCanCheckForUpdates);
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setAutomaticallyDownloadsUpdates(true);
}

void UpdaterViewModel::checkForUpdates() {
    m_controller.checkForUpdates();
}

void UpdaterViewModel::setCanCheckForUpdates(bool canCheck) {
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}
