#pragma once

#include "platform/update/Updater.h"
#include "platform/update/UpdaterConfig.h"
#include "platform/update/UpdaterWindows.h"

#include <QObject>

// An updater together with its standard windows: what the application holds to find, download
// and report updates. The updater can be started at once or later with startUpdater().
class StandardUpdaterController : public QObject {
    Q_OBJECT
public:
    explicit StandardUpdaterController(UpdaterConfig config, bool startingUpdater = true,
                                       QObject* parent = nullptr);

    Updater& updater() { return m_updater; }
    UpdaterWindows& windows() { return m_windows; }

    void startUpdater();
    // A check the user asked for, shown in the standard windows.
    void checkForUpdates();

private:
    // Declared first so that it outlives the windows that refer to it.
    Updater m_updater;
    UpdaterWindows m_windows;
};
