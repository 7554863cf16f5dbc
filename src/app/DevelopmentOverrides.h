#pragma once

#include "platform/backend/BackendClient.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Points a development build at stand-in peers: the end-to-end test and scripts/run start the
// fake hosted backend and the fake local server from tests/peers and name them here. Read once,
// at start, from these environment variables:
//   TOVIX_DEV_BACKEND_URL  the backend's base address: http or https on a loopback host only
//   TOVIX_DEV_BACKEND_KEY  its publishable key
//   TOVIX_DEV_SERVER_DIR   the folder holding the "tovix-server" to start (an absolute path)
//   TOVIX_DEV_SERVER_PORT  the port to start it on (1024-65535)
// Only builds configured with TOVIX_DEV_OVERRIDES read them (and only such builds take a server
// started by hand when no server program is installed). The option is on by default with the
// tests and always off without them, so a release build, configured without tests, never does.
struct DevelopmentOverrides {
    std::optional<BackendConfig> backend;
    QString serverDir;
    std::optional<quint16> serverPort;
    // One line per variable that was set but refused.
    QStringList rejected;

    bool isEmpty() const { return !backend && serverDir.isEmpty() && !serverPort; }

    // The process environment when the build reads it; nothing otherwise.
    static DevelopmentOverrides fromEnvironment();
    static DevelopmentOverrides parse(const QProcessEnvironment& environment);
};
