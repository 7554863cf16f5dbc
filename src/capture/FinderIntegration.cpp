#include "capture/FinderIntegration.h"

#include "capture/KnownApplications.h"
#include "models/FileTypeTable.h"

FinderIntegration::FinderIntegration(const CapturePlatform& platform, QObject* parent)
    : QObject(parent), m_platform(platform) {}

QList<QUrl> FinderIntegration::getSelectedFiles() {
    if (!m_hasAutomationPermission || !m_platform.files)
        return {};
    const std::optional<QStringList> paths = m_platform.files->selectedPaths();
    if (!paths)
        return {};
    QList<QUrl> urls;
    for (const QString& path : *paths) {
        if (!path.isEmpty())
            urls.append(QUrl::fromLocalFile(path));
    }
    if (urls != m_selectedFiles) {
        m_selectedFiles = urls;
        emit selectedFilesChanged();
    }
    return urls;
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
