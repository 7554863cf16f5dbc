#pragma once

#include "capture/KnownApplications.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The Chromium-based browsers that browser automation can use, as the one table of known
// applications lists them: which one is installed, where its profile is, whether one runs, and
// the polite request to quit.
class ChromiumBrowsers {
public:
    struct Browser {
        QString name{};
        QString executable{};
        QStringList programs{};
        QString profileDirectory{};
    };

    // The table and the folders are replaceable for tests; by default the known browsers, the
    // user's configuration folder and /proc.
    explicit ChromiumBrowsers(
        std::vector<KnownApplications::Entry> table = KnownApplications::automationBrowsers(),
        QString configHome = QString(), QString procRoot = QStringLiteral("/proc"));

    // The first browser of the table, in its order, with a launcher that exists.
    std::optional<Browser> findInstalled() const;
    QString profileDirectory(const KnownApplications::Entry& entry) const;
    bool isAnyRunning() const;
    // Our user's processes of any of the browsers.
    QList<qint64> runningProcesses() const;
    bool isRunning(const Browser& browser) const;
    // Whether a browser holds the profile: its lock names a live process of this host.
    bool isProfileInUse(const QString& profileDirectory) const;

    // Asks every running browser to quit and calls `done` once they have gone or after
    // `waitMs`, polling every `pollMs`; browsers still running then are left running.
    void quitRunning(QObject* context, std::function<void()> done, int waitMs = 3000,
                     int pollMs = 200) const;

    // Where the daily-driver copy of a profile lives.
    static QString dailyDriverDirectory();

    const QString& procRoot() const { return m_procRoot; }

private:
    std::vector<KnownApplications::Entry> m_table;
    QString m_configHome;
    QString m_procRoot;
};
