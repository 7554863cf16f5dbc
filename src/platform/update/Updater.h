#pragma once

#include "platform/update/Appcast.h"
#include "platform/update/UpdaterConfig.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QNetworkReply;
class QTemporaryFile;

// Finds newer releases in the update feed and downloads them. A download is kept only when its
// length and its Ed25519 signature match the feed entry and the build's key; it is written to a
// temporary file first and renamed into the download folder after the checks. Nothing downloaded
// is ever run or opened: installing is the user's step.
//
// One check (a "session") runs at a time; canCheckForUpdates is false while one runs, before
// start() and when updates are not configured. Automatic checks repeat every checkInterval,
// counted from the last check, which the configuration keeps across launches.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    explicit Updater(UpdaterConfig config, QObject* parent = nullptr);
    ~Updater() override;

    static QString notConfiguredMessage();

    const UpdaterConfig& config() const { return m_config; }
    bool isConfigured() const { return m_configured; }

    // Lets checks run and schedules the automatic ones. Returns false when updates are not
    // configured; the updater then stays unable to check.
    bool start();

    bool canCheckForUpdates() const { return m_canCheck; }
    bool sessionInProgress() const { return m_session != nullptr; }

    bool automaticallyChecksForUpdates() const { return m_automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const { return m_automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool on);

    QDateTime lastUpdateCheckDate() const;
    // Milliseconds until the next automatic check, or -1 when none is scheduled.
    qint64 msUntilNextScheduledCheck() const;

    // A check the user asked for: a found update is always downloaded.
    void checkForUpdates();
    // A check on the updater's own schedule: a found update is downloaded when automatic
    // downloads are on, otherwise only reported.
    void checkForUpdatesInBackground();
    // Ends the running check quietly; a partial download is deleted.
    void cancel();

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkStarted(bool userInitiated);
    void downloadStarted(const QString& displayVersion, bool userInitiated);
    void downloadProgress(qint64 received, qint64 total);
    void noUpdateFound(bool userInitiated);
    // A newer version exists but automatic downloads are off.
    void updateFound(const QString& displayVersion, bool userInitiated);
    // The verified download is at path. alreadyDownloaded: it was kept from an earlier check.
    void updateDownloaded(const QString& displayVersion, const QString& path, bool userInitiated,
                          bool alreadyDownloaded);
    void checkFailed(const QString& message, bool userInitiated);

private:
    struct Session {
        bool userInitiated = false;
        AppcastItem item;
        QByteArray feed;
        QPointer<QNetworkReply> reply;
        std::unique_ptr<QTemporaryFile> download;
        qint64 received = 0;
    };

    void beginCheck(bool userInitiated);
    void onFeedFinished();
    void beginDownload();
    void onDownloadReadyRead();
    // Appends what the reply holds to the download; false when that ended the session.
    bool storeDownloadData(QNetworkReply* reply);
    void onDownloadFinished();
    QString finalPath(const AppcastItem& item) const;
    std::optional<AppcastItem> bestNewerItem(const Appcast& feed) const;
    QString replyError(QNetworkReply* reply) const;
    void fail(const QString& message);
    // Ends the session: records the check, reschedules, and lets the next check run.
    void finishSession();
    void dropReply();
    void updateCanCheck();
    void scheduleNextCheck();

    UpdaterConfig m_config;
    bool m_configured = false;
    bool m_started = false;
    bool m_canCheck = false;
    bool m_automaticChecks = false;
    bool m_automaticDownloads = false;
    std::unique_ptr<Session> m_session;
    QNetworkAccessManager m_network;
    QTimer m_scheduleTimer;
};
