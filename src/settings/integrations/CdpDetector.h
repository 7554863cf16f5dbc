#pragma once

#include "settings/integrations/ChromiumBrowsers.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QNetworkAccessManager;
class WebSocketManager;

// The Quick Detect: starts the installed browser on a fresh profile in the user's private
// runtime folder with remote debugging on one port, waits until that browser itself listens
// there, asks it for "/json/version" and stores its DevTools address as the CDP URL (switching
// the daily-driver profile off). The browser keeps running; the next detection, from whichever
// pane, ends it first. Only an address where every listening socket is the browser's own is
// asked: 127.0.0.1, or ::1 where the browser listens when another program took 127.0.0.1 first.
// An answer counts only when the browser still holds that address and the answer is a DevTools
// version answer for it. It runs to its end even when the
// pane that started it goes away, then deletes itself.
class CdpDetector : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 9222;
        // Empty: "browser-detect" in the private runtime folder.
        QString profileDirectory{};
        int startupTimeoutMs = 20000;
        int pollMs = 200;
        int requestTimeoutMs = 5000;
        int quitWaitMs = 3000;
    };
    enum class Stage { launching, querying };

    static constexpr qint64 maxAnswerBytes = 64 * 1024;
    static inline const QString noBrowserMessage =
        QStringLiteral("No Chromium-based browser found. Install Chrome, Edge, or Brave.");

    CdpDetector(ChromiumBrowsers browsers, WebSocketManager* wsManager, Options options);

    void start();

    // The DevTools address of a "/json/version" answer of a browser debugging on
    // `address`:`port`, or none when the answer is not one for exactly that address.
    static std::optional<QString> decodeVersionResponse(const QByteArray& body,
                                                        const QHostAddress& address, quint16 port);
    // The browser the last detection started, while it runs; 0 when none.
    static qint64 launchedBrowser();
    // Asks that browser to quit (used by tests and by the next detection).
    static void terminateLaunchedBrowser();

signals:
    void stageChanged(CdpDetector::Stage stage);
    // On success `address` is the DevTools address and `error` empty; otherwise `error` is the
    // banner text.
    void finished(const QString& address, const QString& error);

private:
    void launch();
    void poll();
    std::optional<QHostAddress> browserAddress() const;
    void query(const QHostAddress& address);
    void succeed(const QString& address);
    void fail(const QString& reason);

    ChromiumBrowsers m_browsers;
    QPointer<WebSocketManager> m_ws;
    Options m_options;
    std::optional<ChromiumBrowsers::Browser> m_browser;
    qint64 m_pid = 0;
    QTimer m_poll;
    QElapsedTimer m_clock;
    QNetworkAccessManager* m_network = nullptr;
};
