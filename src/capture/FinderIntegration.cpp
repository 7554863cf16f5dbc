#include "capture/FinderIntegration.h"

#include "capture/KnownApplications.h"
#include "models/FileTypeTable.h"

#include <QPointer>

FinderIntegration::FinderIntegration(const CapturePlatform& platform, QObject* parent)
    : QObject(parent), m_platform(platform) {}

void FinderIntegration::getSelectedFiles(std::function<void(QList<QUrl>)> done) {
    if (!m_hasAutomationPermission || !m_platform.files) {
        done({});
        return;
    }
    QPointer<FinderIntegration> self(this);
    m_platform.files->readSelectedPaths(
        [self, done = std::move(done)](std::optional<QStringList> paths) {
            if (!self)
                return;
            if (!paths) {
                done({});
                return;
            }
            QList<QUrl> urls;
            for (const QString& path : *paths) {
                if (!path.isEmpty())
                    urls.append(QUrl::fromLocalFile(path));
            }
            if (urls != self->m_selectedFiles) {
                self->m_selectedFiles = urls;
                emit self->selectedFilesChanged();
            }
            done(urls);
        });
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
