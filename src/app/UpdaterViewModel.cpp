#include "app/UpdaterViewModel.h"

UpdaterViewModel::UpdaterViewModel(QObject* parent)
    : UpdaterViewModel(UpdaterConfig::fromBuild(), parent) {}

UpdaterViewModel::UpdaterViewModel(UpdaterConfig config, QObject* parent)
    : QObject(parent), m_controller(std::move(config), true) {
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
