#include "app/PrivateFolderNotice.h"

#include "platform/linux/PrivateTempDir.h"

#include <QMessageBox>

PrivateFolderNotice::PrivateFolderNotice(QObject* parent) : QObject(parent) {
    PrivateTempDir::setNotice([self = QPointer<PrivateFolderNotice>(this)](const QString& text) {
        if (self)
            self->show(text);
    });
}

PrivateFolderNotice::~PrivateFolderNotice() {
    PrivateTempDir::setNotice({});
    if (m_box)
        m_box->deleteLater();
}

QMessageBox* PrivateFolderNotice::box() const {
    return m_box;
}

void PrivateFolderNotice::show(const QString& text) {
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tovix"), QString(),
                                QMessageBox::Ok);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_box->setText(text);
    m_box->show();
    m_box->raise();
    m_box->activateWindow();
}
