#pragma once

#include "capture/CapturePlatform.h"
#include "models/FileAttachmentRequest.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

// Which items are selected in the file manager in front, through the FileManagerBridge, and
// whether a file manager is in front at all. Confined to the main thread.
class FinderIntegration : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QUrl> selectedFiles READ selectedFiles NOTIFY selectedFilesChanged)
    Q_PROPERTY(bool hasAutomationPermission READ hasAutomationPermission NOTIFY
                   hasAutomationPermissionChanged)
public:
    explicit FinderIntegration(const CapturePlatform& platform, QObject* parent = nullptr);

    // The file addresses of the last successful reading.
    QList<QUrl> selectedFiles() const { return m_selectedFiles; }
    // Linux file managers ask no permission; stays true.
    bool hasAutomationPermission() const { return m_hasAutomationPermission; }

    // Hands `done` the selected items in the file manager's order, from the event loop; empty when
    // there are none or when the selection cannot be read (selectedFiles() then keeps its value).
    // `done` is not called once this object is gone. One reading runs at a time: a call made while
    // one is under way waits for it to end and is answered by the next reading, which every call
    // made meanwhile shares (each reading has the bridge's own deadline).
    void getSelectedFiles(std::function<void(QList<QUrl>)> done);

    // The selected items as attachments, in order: each local path (a folder's trailing slash
    // dropped) with the MIME type of its lower-cased extension.
    static QList<FileAttachmentRequest> attachmentsFor(const QList<QUrl>& urls);

    // Whether the focused application is one of the known file managers.
    static bool isFinderFrontmost(FrontmostApplicationSource* apps);
    bool isFinderFrontmost() const { return isFinderFrontmost(m_platform.apps.get()); }

signals:
    void selectedFilesChanged();
    void hasAutomationPermissionChanged();

private:
    using Done = std::function<void(QList<QUrl>)>;
    void startReading();
    void finishReading(const std::optional<QStringList>& paths);

    CapturePlatform m_platform;
    // The callers of the reading under way, and those waiting for the next one.
    QList<Done> m_reading;
    QList<Done> m_waiting;
    bool m_readingUnderWay = false;
    QList<QUrl> m_selectedFiles;
    bool m_hasAutomationPermission = true;
};
