#include "platform/update/UpdaterWindows.h"

#include "platform/update/Updater.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>

namespace {
QString windowTitle() {
    return QObject::tr("Software Update");
}
} // namespace

UpdaterWindows::UpdaterWindows(Updater& updater, QObject* parent)
    : QObject(parent), m_updater(updater) {
    connect(&updater, &Updater::checkStarted, this, [this](bool userInitiated) {
        if (userInitiated)
            showProgress(tr("Checking for updates…"));
    });
    connect(&updater, &Updater::downloadStarted, this,
            [this](const QString& version, bool userInitiated) {
                if (userInitiated)
                    showProgress(tr("Downloading tovix %1…").arg(version));
            });
    connect(&updater, &Updater::downloadProgress, this, [this](qint64 received, qint64 total) {
        auto* progress = qobject_cast<QProgressDialog*>(m_window.data());
        if (!progress || total <= 0)
            return;
        // Scaled to per mille so that sizes beyond int fit.
        progress->setMaximum(1000);
        progress->setValue(int(received * 1000 / total));
    });
    connect(&updater, &Updater::noUpdateFound, this, [this](bool userInitiated) {
        if (!userInitiated)
            return;
        showMessage(QMessageBox::Information, tr("You’re up to date!"),
                    tr("tovix %1 is currently the newest version available.")
                        .arg(m_updater.config().currentVersion));
    });
    connect(&updater, &Updater::updateDownloaded, this,
            [this](const QString& version, const QString& path, bool userInitiated,
                   bool alreadyDownloaded) {
                if (!userInitiated && alreadyDownloaded)
                    return;
                showMessage(QMessageBox::Information, tr("A new version of tovix is available!"),
                            tr("tovix %1 has been downloaded and its signature verified. It is "
                               "saved at:")
                                .arg(version),
                            path + QStringLiteral("\n\n") +
                                tr("tovix does not replace its own installed files: install the "
                                   "new version from there with your system's tools."));
            });
    connect(&updater, &Updater::checkFailed, this,
            [this](const QString& message, bool userInitiated) {
                if (userInitiated)
                    showMessage(QMessageBox::Warning, tr("Update Error!"), message);
                else
                    closeWindow();
            });
}

UpdaterWindows::~UpdaterWindows() {
    closeWindow();
}

void UpdaterWindows::showProgress(const QString& text) {
    if (auto* progress = qobject_cast<QProgressDialog*>(m_window.data())) {
        progress->setLabelText(text);
        progress->setRange(0, 0);
        return;
    }
    closeWindow();
    auto* progress = new QProgressDialog(text, tr("Cancel"), 0, 0);
    progress->setWindowTitle(windowTitle());
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(0);
    connect(progress, &QProgressDialog::canceled, this, [this] {
        closeWindow();
        m_updater.cancel();
    });
    m_window = progress;
    progress->show();
}

void UpdaterWindows::showMessage(int icon, const QString& title, const QString& text,
                                 const QString& details) {
    closeWindow();
    auto* box = new QMessageBox(QMessageBox::Icon(icon), windowTitle(), title, QMessageBox::Ok);
    box->setInformativeText(details.isEmpty() ? text : text + QStringLiteral("\n") + details);
    // The texts are plain (a path may hold '<') and selectable, so the path can be copied.
    for (auto* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    m_window = box;
    box->show();
}

void UpdaterWindows::closeWindow() {
    if (!m_window)
        return;
    // Closing the progress window ourselves is not the user cancelling the check.
    disconnect(m_window, nullptr, this, nullptr);
    QWidget* window = m_window;
    m_window = nullptr;
    window->close();
    window->deleteLater();
}
