#pragma once

#include "settings/integrations/CdpDetector.h"
#include "settings/integrations/ChromiumBrowsers.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class PlainButton;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;
class TextField;
class ThemedLabel;
class ToggleSwitch;
class WebSocketManager;

// The browser-automation pane: which Chromium-based browser the local server drives and how —
// on a one-time copy of the user's own profile (daily driver), through the DevTools address of a
// running browser (found by Quick Detect or typed), or a fresh browser of its own — and the
// headless mode and viewport size. Every setting is stored at once and, while the link is up,
// each change sends the complete browser settings.
class BrowserSettingsView : public QWidget {
    Q_OBJECT
public:
    struct DetectStatus {
        enum class Kind { idle, launching, querying, success, error };
        Kind kind = Kind::idle;
        QString text{}; // the address on success, the message on error
        bool operator==(const DetectStatus&) const = default;
    };

    explicit BrowserSettingsView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    // Replaceable for tests: the browsers, the detection's port and folders, the copy's target.
    void setBrowsers(ChromiumBrowsers browsers) { m_browsers = std::move(browsers); }
    void setDetectorOptions(CdpDetector::Options options) { m_detectorOptions = options; }
    void setDailyDriverTarget(const QString& path) { m_dailyDriverTarget = path; }
    void setQuitTimings(int waitMs, int pollMs);

    void saveSettings();
    void connectDailyDriverTapped();
    void startDetection();
    void quitBrowsersAndContinue();
    void setupDailyDriver();

    bool isDetecting() const { return m_isDetecting; }
    DetectStatus detectStatus() const { return m_detectStatus; }
    std::optional<QString> dailyDriverStatus() const { return m_dailyDriverStatus; }
    std::optional<QString> dailyDriverError() const { return m_dailyDriverError; }
    QMessageBox* dailyDriverAlert() const { return m_alert; }

    // Parts, for tests and pictures.
    QLineEdit* cdpField() const;
    PlainButton* clearButton() const { return m_clear; }
    ToggleSwitch* headlessSwitch() const { return m_headless; }
    QLineEdit* widthField() const;
    QLineEdit* heightField() const;
    PlainButton* dailyDriverButton() const { return m_dailyDriverButton; }
    PlainButton* quickDetectButton() const { return m_detectButton; }
    bool isConnectedBadgeShown() const;
    QString errorBanner() const;

private:
    struct Watched {
        QString cdpUrl{};
        bool headless = false;
        qint64 width = 0;
        qint64 height = 0;
    };

    QWidget* buildHeader();
    QWidget* buildConnectSection(QWidget* parent);
    QHBoxLayout* buildConnectCaption(QWidget* section);
    QVBoxLayout* buildDailyDriver(QWidget* section);
    QVBoxLayout* buildQuickDetect(QWidget* section);
    QWidget* buildDetectionBanner(QWidget* section);
    QWidget* buildCdpSection(QWidget* parent);
    QWidget* buildOptionsSection(QWidget* parent);
    QHBoxLayout* buildHeadlessRow(QWidget* section);
    QVBoxLayout* buildViewportSize(QWidget* section);
    void settingChanged(const QString& key);
    void commitViewport(QLineEdit* field, bool width);
    void dailyDriverFinished(const QString& path, const QString& error);
    void detectionFinished(const QString& address, const QString& error);
    void refresh();

    QPointer<WebSocketManager> m_ws;
    ChromiumBrowsers m_browsers;
    CdpDetector::Options m_detectorOptions;
    QString m_dailyDriverTarget;
    int m_quitWaitMs = 3000;
    int m_quitPollMs = 200;
    Watched m_watched;

    bool m_isDetecting = false;
    DetectStatus m_detectStatus;
    bool m_isDailyDriverMode = false;
    bool m_dailyDriverReady = false;
    std::optional<QString> m_dailyDriverStatus;
    std::optional<QString> m_dailyDriverError;
    QPointer<QMessageBox> m_alert;

    QWidget* m_connectedBadge;
    PlainButton* m_dailyDriverButton;
    ThemedLabel* m_statusLine;
    ThemedLabel* m_errorLine;
    PlainButton* m_detectButton;
    QWidget* m_banner;
    ThemedLabel* m_bannerText;
    TextField* m_cdp;
    PlainButton* m_clear;
    ToggleSwitch* m_headless;
    TextField* m_width;
    TextField* m_height;
};
