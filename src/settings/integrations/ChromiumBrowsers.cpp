#include "settings/integrations/ChromiumBrowsers.h"

#include "platform/linux/UserProcesses.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

ChromiumBrowsers::ChromiumBrowsers(std::vector<KnownApplications::Entry> table, QString configHome,
                                   QString procRoot)
    : m_table(std::move(table)), m_configHome(std::move(configHome)),
      m_procRoot(std::move(procRoot)) {
    if (m_configHome.isEmpty())
        m_configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString ChromiumBrowsers::profileDirectory(const KnownApplications::Entry& entry) const {
    return m_configHome + QLatin1Char('/') + entry.profileFolder;
}

std::optional<ChromiumBrowsers::Browser> ChromiumBrowsers::findInstalled() const {
    for (const KnownApplications::Entry& entry : m_table) {
        for (const QString& launcher : entry.launchers) {
            const QFileInfo info(launcher);
            if (info.isFile() && info.isExecutable())
                return Browser{entry.name, launcher, entry.programs, profileDirectory(entry)};
        }
    }
    return std::nullopt;
}

QList<qint64> ChromiumBrowsers::runningProcesses() const {
    QStringList programs;
    for (const KnownApplications::Entry& entry : m_table)
        programs += entry.programs;
    return UserProcesses::running(programs, m_procRoot);
}

bool ChromiumBrowsers::isAnyRunning() const {
    return !runningProcesses().isEmpty();
}

bool ChromiumBrowsers::isRunning(const Browser& browser) const {
    return !UserProcesses::running(browser.programs, m_procRoot).isEmpty();
}

bool ChromiumBrowsers::isProfileInUse(const QString& profileDirectory) const {
    // Chromium's lock is a symbolic link to "<host>-<pid>".
    const QString target =
        QFile::symLinkTarget(profileDirectory + QStringLiteral("/SingletonLock"));
    if (target.isEmpty())
        return false;
    const QString link = QFileInfo(target).fileName();
    const qsizetype dash = link.lastIndexOf(QLatin1Char('-'));
    if (dash <= 0)
        return false;
    bool ok = false;
    const qint64 pid = link.mid(dash + 1).toLongLong(&ok);
    if (!ok)
        return false;
    // A lock of another host (a shared home folder) may be live there: treat it as held.
    if (link.left(dash) != QSysInfo::machineHostName())
        return true;
    return UserProcesses::isAlive(pid, m_procRoot);
}

void ChromiumBrowsers::quitRunning(QObject* context, std::function<void()> done, int waitMs,
                                   int pollMs) const {
    for (qint64 pid : runningProcesses())
        UserProcesses::terminate(pid, m_procRoot);
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + waitMs;
    auto* poll = new QTimer(context);
    poll->setInterval(pollMs);
    const ChromiumBrowsers self = *this;
    auto check = [poll, self, deadline, done = std::move(done)] {
        if (self.isAnyRunning() && QDateTime::currentMSecsSinceEpoch() < deadline)
            return;
        poll->stop();
        poll->deleteLater();
        if (done)
            done();
    };
    QObject::connect(poll, &QTimer::timeout, poll, check);
    poll->start();
}

QString ChromiumBrowsers::dailyDriverDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/BrowserDebug");
}
