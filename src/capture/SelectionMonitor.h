#pragma once

#include "capture/CapturePlatform.h"
#include "capture/DetectedContent.h"

#include <QList>
#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class Clock;
class ClockTimer;
class FinderIntegration;
class SelectionDetector;
class QElapsedTimer;

// Watches the whole desktop for a drag that leaves text selected in another application, a triple
// click, and a file selection while a file manager is in front; publishes the current selection
// and clears it when the user clicks elsewhere. Clicks in this application's own windows are not
// counted. Points are AppKit-oriented global points (platform/ScreenPoints.h). Main thread only.
class SelectionMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasActiveSelection READ hasActiveSelection NOTIFY hasActiveSelectionChanged)
    Q_PROPERTY(QPointF selectionLocation READ selectionLocation NOTIFY selectionLocationChanged)
    Q_PROPERTY(std::optional<DetectedContent> detectedContent READ detectedContent NOTIFY
                   detectedContentChanged)
public:
    static constexpr qint64 tripleClickTimeThresholdMs = 500;
    static constexpr qreal tripleClickDistanceThreshold = 10;
    static constexpr qreal minDragDistance = 20;

    explicit SelectionMonitor(QObject* parent = nullptr);
    explicit SelectionMonitor(CapturePlatform platform, QObject* parent = nullptr);
    ~SelectionMonitor() override;

    bool hasActiveSelection() const { return m_hasActiveSelection; }
    QPointF selectionLocation() const { return m_selectionLocation; }
    const std::optional<DetectedContent>& detectedContent() const { return m_detectedContent; }
    bool isMonitoring() const { return m_monitoring; }
    // Why the last startMonitoring() could not start; empty when it did.
    QString lastError() const { return m_lastError; }

    SelectionDetector& selectionDetector() { return *m_selectionDetector; }
    FinderIntegration& finderIntegration() { return *m_finderIntegration; }

    void startMonitoring();
    void stopMonitoring();
    void clearSelection();
    bool isBrowserFrontmost();
    void checkForSelection(QPointF point);
    void pollFinderSelection();
    void handleSelectionDetected(const DetectedContent& content, QPointF point);

    // Delays of the steps that wait for the desktop to settle, in milliseconds.
    int tripleClickDelayMs = 50;
    int selectionCheckDelayMs = 150;
    int clickOutsideDelayMs = 100;
    int finderPollIntervalMs = 500;
    // The clock those delays run on: the steady clock unless a test moves one by hand. Set it
    // before monitoring starts.
    void setClock(Clock* clock);

    std::function<void(const DetectedContent&, QPointF)> onSelectionDetected;
    std::function<void()> onSelectionCleared;
    std::function<void(QPointF)> onTripleClickDetected;

signals:
    void hasActiveSelectionChanged();
    void selectionLocationChanged();
    void detectedContentChanged();

private:
    void handleMouse(const GlobalMouseEvent& event);
    void handleMouseDown(QPointF location);
    void handleMouseUp(QPointF location, const QElapsedTimer& readAt);
    void handleClickOutside();

    CapturePlatform m_platform;
    FinderIntegration* m_finderIntegration;
    SelectionDetector* m_selectionDetector;
    Clock* m_clock = nullptr;
    ClockTimer* m_finderPollTimer = nullptr;
    bool m_monitoring = false;
    bool m_clickOutsideActive = false;
    bool m_hasActiveSelection = false;
    QPointF m_selectionLocation;
    std::optional<DetectedContent> m_detectedContent;
    QPointF m_mouseDownLocation;
    bool m_isMouseDragging = false;
    // Mouse-downs and clearings so far: a text reading started before the latest one is stale.
    quint64 m_readingEpoch = 0;
    // Where the last press completed a triple click, until its button comes up.
    std::optional<QPointF> m_tripleClickAt;
    bool m_finderReadPending = false;
    QList<qint64> m_clickTimes;
    QList<QPointF> m_clickLocations;
    QString m_lastError;
};

// "(x, y)" with at least one digit after each point, as the log lines write positions.
QString formatLogPoint(QPointF point);
