#pragma once

#include "platform/update/Appcast.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>

// Where updates come from and how they are checked. fromBuild() takes the build's settings; tests
// point it at a local feed and their own key.
struct UpdaterConfig {
    QUrl feedUrl;
    QByteArray publicKey; // base64 Ed25519 public key that signs every download
    QString currentVersion;
    QString systemVersion;  // compared with an entry's minimum system version
    QString downloadFolder; // verified downloads end up here
    std::chrono::milliseconds checkInterval = std::chrono::hours(24);
    qsizetype maxFeedBytes = Appcast::defaultMaxBytes;
    qint64 maxDownloadBytes = qint64(1) << 30;

    static UpdaterConfig fromBuild();
    static QString defaultDownloadFolder();

    // Updates need both a feed address (http or https) and a valid public key.
    bool isConfigured() const;
};
