#include "capture/FinderIntegration.h"

#include "capture/KnownApplications.h"
#include "models/FileTypeTable.h"

#include <QPointer>

FinderIntegration::FinderIntegration(const CapturePlatform& platform, QObject* parent)
    : QObject(parent), m_platform(platform) {}

void FinderIntegration::getSelectedFiles(Done done) {
    if (!m_hasAutomationPermission || !m_platform.files) {
        done({});
        return;
    }
    // A bridge reads one selection at a time; a second reading asked meanwhile would get nothing.
    if (m_readingUnderWay) {
        m_waiting.append(std::move(done));
        return;
    }
    m_reading.append(std::move(done));
    startReading();
}

void FinderIntegration::startReading() {
    m_readingUnderWay = true;
    QPointer<FinderIntegration> self(this);
    m_platform.files->readSelectedPaths([self](std::optional<QStringList> paths) {
        if (self)
            self->finishReading(paths);
    });
}

void FinderIntegration::finishReading(const std::optional<QStringList>& paths) {
    m_readingUnderWay = false;
    QList<QUrl> urls;
    if (paths) {
        for (const QString& path : *paths) {
            if (!path.isEmpty())
                urls.append(QUrl::fromLocalFile(path));
        }
        if (urls != m_selectedFiles) {
            m_selectedFiles = urls;
            emit selectedFilesChanged();
        }
    }
    const QList<Done> answered = std::exchange(m_reading, {});
    const QList<Done> next = std::exchange(m_waiting, {});
    QPointer<FinderIntegration> self(this);
    for (const Done& done : answered) {
        done(urls);
        if (!self)
            return;
    }
    // Those who asked while this reading ran get one that began after they asked.
    if (next.isEmpty())
        return;
    m_reading += next;
    if (!m_readingUnderWay)
        startReading();
}

bool FinderIntegration::isFinderFrontmost(FrontmostApplicationSource* apps) {
    if (!apps)
        return false;
    const std::optional<ApplicationIdentity> app = apps->frontmostApplication();
    return app && KnownApplications::isFileManager(*app);
}

QList<FileAttachmentRequest> FinderIntegration::attachmentsFor(const QList<QUrl>& urls) {
    QList<FileAttachmentRequest> files;
    for (const QUrl& url : urls) {
        QString path = url.toLocalFile();
        if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        files.append(FileAttachmentRequest{path, FileTypeTable::mimeTypeForPath(path)});
    }
    return files;
}
