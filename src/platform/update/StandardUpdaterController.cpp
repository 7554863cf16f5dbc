#include "platform/update/StandardUpdaterController.h"

StandardUpdaterController::StandardUpdaterController(UpdaterConfig config, bool startingUpdater,
                                                     QObject* parent)
    : QObject(parent), m_updater(std::move(config)), m_windows(m_updater) {
    if (startingUpdater)
        startUpdater();
}

void StandardUpdaterController::startUpdater() {
    m_updater.start();
}

void StandardUpdaterController::checkForUpdates() {
    m_updater.checkForUpdates();
}
