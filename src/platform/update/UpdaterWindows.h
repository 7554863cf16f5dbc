#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class Updater;

// The updater's own small standard windows: progress while a check the user asked for runs, then
// "up to date", "downloaded" (with where the file is) or the failure. Checks on the updater's
// schedule stay quiet except for a newly downloaded update, which the user is told about once.
// One window at a time; each new state replaces the previous window.
class UpdaterWindows : public QObject {
    Q_OBJECT
public:
    explicit UpdaterWindows(Updater& updater, QObject* parent = nullptr);
    ~UpdaterWindows() override;

    // The window on screen now, if any.
    QWidget* currentWindow() const { return m_window; }

private:
    void showProgress(const QString& text);
    void showMessage(int icon, const QString& title, const QString& text,
                     const QString& details = {});
    void closeWindow();

    Updater& m_updater;
    QPointer<QWidget> m_window;
};
