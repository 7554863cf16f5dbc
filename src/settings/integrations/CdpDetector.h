#pragma once

#include "settings/integrations/ChromiumBrowsers.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class RelayedBrowser;
class WebSocketManager;

// The Quick Detect: starts the installed browser on a fresh profile in the user's private runtime
// folder with remote debugging through a pipe, no port (see RelayedBrowser), waits until the
// browser answers its DevTools there, and stores the relay's address as the CDP URL (switching
// the daily-driver profile off). Only the local server, told that address, can drive the browser;
// no other user of the machine gets a DevTools answer. The browser keeps running when the pane
// and the window go; it ends with tovix, or when the next detection, from whichever pane, ends it
// first. The detection runs to its end even when the pane that started it goes away, then deletes
// itself.
class CdpDetector : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Empty: "browser-detect" in the private runtime folder.
        QString profileDirectory{};
        int startupTimeoutMs = 20000;
        int quitWaitMs = 3000;
    };
    enum class Stage { launching, querying };

    static inline const QString noBrowserMessage =
        QStringLiteral("No Chromium-based browser found. Install Chrome, Edge, or Brave.");

    CdpDetector(ChromiumBrowsers browsers, WebSocketManager* wsManager, Options options);

    void start();

    // The browser the last detection started, while it runs; 0 when none.
    static qint64 launchedBrowser();
    // Ends that browser (used by tests and by the next detection).
    static void terminateLaunchedBrowser();

signals:
    void stageChanged(CdpDetector::Stage stage);
    // On success `address` is the DevTools address and `error` empty; otherwise `error` is the
    // banner text.
    void finished(const QString& address, const QString& error);

private:
    void launch();
    void succeed(const QString& address);
    void fail(const QString& reason);

    ChromiumBrowsers m_browsers;
    QPointer<WebSocketManager> m_ws;
    Options m_options;
    std::optional<ChromiumBrowsers::Browser> m_browser;
    QPointer<RelayedBrowser> m_launched;
    QTimer m_deadline;
    bool m_done = false;
};
