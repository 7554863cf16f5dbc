#pragma once

#include "settings/integrations/ChromiumBrowsers.h"

#include <QObject>
#include <QPointer>

class WebSocketManager;

// The daily-driver set-up: copies the installed browser's profile once into the application's
// folder, off the main thread, and records it in the browser settings, so that the local server
// launches the browser on the copy. An earlier copy is reused as it is, and a copy under way is
// joined. The copy is never taken while the browser holds the profile, and a copy that fails is
// removed and reported. It runs to its end even when the pane that started it goes away, then
// deletes itself.
class DailyDriverSetup : public QObject {
    Q_OBJECT
public:
    static inline const QString noBrowserMessage =
        QStringLiteral("No Chromium-based browser found. Install Chrome, Edge, or Brave.");

    DailyDriverSetup(ChromiumBrowsers browsers, WebSocketManager* wsManager,
                     QString target = ChromiumBrowsers::dailyDriverDirectory());

    void start();

signals:
    // On success `path` is the copy's folder and `error` empty; otherwise `error` is the line to
    // show.
    void finished(const QString& path, const QString& error);

private:
    void succeed(const QString& path);
    void fail(const QString& error);

    ChromiumBrowsers m_browsers;
    QPointer<WebSocketManager> m_ws;
    QString m_target;
};
