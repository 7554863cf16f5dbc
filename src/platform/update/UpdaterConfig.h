#pragma once

#include "platform/update/Appcast.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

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
    // How long the feed, and one download, may take from the request to the last byte.
    std::chrono::milliseconds feedTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds downloadTimeout = std::chrono::minutes(30);
    // The feed and the downloads are fetched over https only. Tests serve them from a local
    // plain-http peer and set this; fromBuild() never does.
    bool allowsPlainHttp = false;
    // Keep the time the last check ended (milliseconds since 1970, UTC; 0 for never) across
    // launches. Without both, the updater remembers it only while it lives.
    std::function<qint64()> loadLastCheckTime;
    std::function<void(qint64)> saveLastCheckTime;

    static UpdaterConfig fromBuild();
    static QString defaultDownloadFolder();

    // Updates need both a feed address (https) and a valid public key.
    bool isConfigured() const;
    // Whether an address of the feed or of a download may be fetched.
    bool isAllowedAddress(const QUrl& url) const;
};
