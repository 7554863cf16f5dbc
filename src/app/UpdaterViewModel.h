#pragma once

#include "platform/update/StandardUpdaterController.h"
#include "platform/update/UpdaterConfig.h"

#include <QObject>

// The application's one contact with the updater: it owns the standard updater controller, turns
// on automatic checks and downloads, and publishes whether a check the user asks for can run now
// (the tray menu's "Check for Updates..." entry follows it).
class UpdaterViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    // Uses the build's update feed and key.
    explicit UpdaterViewModel(QObject* parent = nullptr);
    explicit UpdaterViewModel(UpdaterConfig config, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    StandardUpdaterController& controller() { return m_controller; }

    void checkForUpdates();

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool canCheck);

    StandardUpdaterController m_controller;
    bool m_canCheckForUpdates = false;
};
