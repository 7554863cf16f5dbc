#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;

// Tells the user what could not be done for want of a private folder for temporary files (a
// pasted picture not attached, a screenshot not saved): one message box, raised again with the
// newest report. While it lives it is the notice of PrivateTempDir.
class PrivateFolderNotice : public QObject {
    Q_OBJECT
public:
    explicit PrivateFolderNotice(QObject* parent = nullptr);
    ~PrivateFolderNotice() override;

    void show(const QString& text);
    // The box on screen; null before the first report and once closed.
    QMessageBox* box() const;

private:
    QPointer<QMessageBox> m_box;
};
