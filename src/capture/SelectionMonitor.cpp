#include "capture/SelectionMonitor.h"

#include "capture/FinderIntegration.h"
#include "capture/KnownApplications.h"
#include "capture/SelectionDetector.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
qreal distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// What is left of a wait of `delayMs` that began when an event was read, to the nearest
// millisecond; all of it when the time of reading is unknown.
int remainingMs(int delayMs, const QElapsedTimer& readAt) {
    if (!readAt.isValid())
        return delayMs;
    const qint64 spentMs = (readAt.nsecsElapsed() + 500000) / 1000000;
    return int(std::clamp<qint64>(delayMs - spentMs, 0, delayMs));
}

QString formatCoordinate(qreal value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}
} // namespace

QString formatLogPoint(QPointF point) {
    return QStringLiteral("(%1, %2)").arg(formatCoordinate(point.x()), formatCoordinate(point.y()));
}

SelectionMonitor::SelectionMonitor(QObject* parent)
    : SelectionMonitor(CapturePlatform::x11(), parent) {}

SelectionMonitor::SelectionMonitor(CapturePlatform platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)),
      m_finderIntegration(new FinderIntegration(m_platform, this)),
      m_selectionDetector(new SelectionDetector(m_platform, this)), m_clock(Clock::steady()) {
    // X11 asks no permission, so there is no prompt to show; a session that cannot be watched
    // says why when monitoring is started.
}

SelectionMonitor::~SelectionMonitor() {
    stopMonitoring();
    if (m_platform.input) {
        m_platform.input->onMouse = nullptr;
        m_platform.input->onLost = nullptr;
    }
}

void SelectionMonitor::startMonitoring() {
    if (m_monitoring)
        return;
    const CaptureAvailability availability =
        m_platform.availability ? m_platform.availability() : CaptureAvailability{};
    if (!availability.ok || !m_platform.input) {
        m_lastError = availability.reason.isEmpty() ? QStringLiteral("no desktop input available")
                                                    : availability.reason;
        Log::line(QStringLiteral("⚠️ Selection monitor not started: ") + m_lastError);
        return;
    }
    m_platform.input->onMouse = [this](const GlobalMouseEvent& event) { handleMouse(event); };
    m_platform.input->onLost = [this](const QString& reason) {
        m_lastError = reason;
        Log::line(QStringLiteral("⚠️ Selection monitor lost the display: ") + reason);
        stopMonitoring();
    };
    if (!m_platform.input->start()) {
        m_lastError = m_platform.input->lastError();
        Log::line(QStringLiteral("⚠️ Selection monitor not started: ") + m_lastError);
        return;
    }
    m_lastError.clear();
    m_monitoring = true;
    Log::line(QStringLiteral("👁️ Selection monitor started"));
    Log::line(QStringLiteral("   🖱️ Mouse selection for native apps"));
    Log::line(QStringLiteral("   📋 Clipboard fallback for browsers (⌘+C)"));
    Log::line(QStringLiteral("   📁 Finder file selection"));

    delete m_finderPollTimer;
    m_finderPollTimer = new ClockTimer(m_clock, this);
    connect(m_finderPollTimer, &ClockTimer::timeout, this, [this] {
        m_finderPollTimer->start(finderPollIntervalMs);
        pollFinderSelection();
    });
    m_finderPollTimer->start(finderPollIntervalMs);
}

void SelectionMonitor::setClock(Clock* clock) {
    m_clock = clock ? clock : Clock::steady();
}

void SelectionMonitor::stopMonitoring() {
    if (m_platform.input && m_platform.input->isRunning())
        m_platform.input->stop();
    delete m_finderPollTimer;
    m_finderPollTimer = nullptr;
    if (!m_monitoring)
        return;
    m_monitoring = false;
    m_isMouseDragging = false;
    m_tripleClickAt.reset();
    Log::line(QStringLiteral("🛑 Selection monitor stopped"));
}

void SelectionMonitor::handleMouse(const GlobalMouseEvent& event) {
    // Our own windows handle their own clicks.
    if (event.onOwnWindow || !m_monitoring)
        return;
    if (event.kind != GlobalMouseEvent::Kind::leftUp)
        ++m_readingEpoch;
    switch (event.kind) {
    case GlobalMouseEvent::Kind::leftDown:
        handleClickOutside();
        handleMouseDown(event.location);
        break;
    case GlobalMouseEvent::Kind::leftUp:
        handleMouseUp(event.location, event.readAt);
        break;
    case GlobalMouseEvent::Kind::rightDown:
        handleClickOutside();
        break;
    }
}

void SelectionMonitor::handleMouseDown(QPointF location) {
    m_tripleClickAt.reset();
    const qint64 now = m_platform.nowMs ? m_platform.nowMs() : 0;
    m_clickTimes.append(now);
    m_clickLocations.append(location);
    while (m_clickTimes.size() > 3) {
        m_clickTimes.removeFirst();
        m_clickLocations.removeFirst();
    }
    if (m_clickTimes.size() == 3) {
        const qint64 span = now - m_clickTimes.first();
        if (span <= tripleClickTimeThresholdMs &&
            distance(m_clickLocations.first(), location) <= tripleClickDistanceThreshold) {
            Log::line(QStringLiteral("🖱️🖱️🖱️ Triple-click detected at ") +
                      formatLogPoint(location));
            m_clickTimes.clear();
            m_clickLocations.clear();
            ClockTimer::singleShot(m_clock, tripleClickDelayMs, this, [this, location] {
                if (onTripleClickDetected)
                    onTripleClickDetected(location);
            });
            // The third click of a triple click never starts a drag; what it selected is read
            // when the button comes up.
            m_tripleClickAt = location;
            m_isMouseDragging = false;
            return;
        }
    }
    m_mouseDownLocation = location;
    m_isMouseDragging = true;
}

void SelectionMonitor::handleMouseUp(QPointF location, const QElapsedTimer& readAt) {
    // The application gets the button's release when we do: the wait for it to settle counts
    // from then, not from when the pointer was found.
    const int settleMs = remainingMs(selectionCheckDelayMs, readAt);
    if (const std::optional<QPointF> click = std::exchange(m_tripleClickAt, std::nullopt)) {
        // Applications offer the line a triple click selects once the button is up, as after a
        // drag; it belongs beside the click, where the menu already is.
        const QPointF at = *click;
        ClockTimer::singleShot(m_clock, settleMs, this, [this, at] { checkForSelection(at); });
        return;
    }
    if (m_isMouseDragging && distance(m_mouseDownLocation, location) > minDragDistance)
        ClockTimer::singleShot(m_clock, settleMs, this,
                               [this, location] { checkForSelection(location); });
    m_isMouseDragging = false;
}

void SelectionMonitor::handleClickOutside() {
    if (!m_clickOutsideActive)
        return;
    ClockTimer::singleShot(m_clock, clickOutsideDelayMs, this, [this] {
        if (m_hasActiveSelection)
            clearSelection();
    });
}

bool SelectionMonitor::isBrowserFrontmost() {
    if (!m_platform.apps)
        return false;
    const std::optional<ApplicationIdentity> app = m_platform.apps->frontmostApplication();
    return app && KnownApplications::isBrowser(*app);
}

void SelectionMonitor::checkForSelection(QPointF point) {
    // One look at the application in front serves the whole reading: each look costs several
    // round trips to the X server.
    const std::optional<ApplicationIdentity> app =
        m_platform.apps ? m_platform.apps->frontmostApplication() : std::nullopt;
    if (app && KnownApplications::isFileManager(*app))
        return;
    const bool browser = app && KnownApplications::isBrowser(*app);
    // A reading answers later; a click or a clearing since then may have ended the selection it
    // reports.
    const quint64 epoch = m_readingEpoch;
    QPointer<SelectionMonitor> self(this);
    m_selectionDetector->getSelectedTextViaAccessibility(app, [self, point, epoch, browser](
                                                                  std::optional<QString> text) {
        if (!self || self->m_readingEpoch != epoch)
            return;
        if (text && !text->isEmpty()) {
            Log::line(
                QStringLiteral("📝 Text selected (Accessibility): %1 characters").arg(text->size()));
            self->handleSelectionDetected(
                DetectedContent{DetectedContent::ContentType::text, text, {}}, point);
            return;
        }
        if (!browser)
            return;
        self->m_selectionDetector->getSelectedTextViaClipboard(
            [self, point, epoch](std::optional<QString> copied) {
                if (!self || self->m_readingEpoch != epoch || !copied || copied->isEmpty())
                    return;
                Log::line(QStringLiteral(
                              "📋 Text selected (Clipboard fallback for browser): %1 characters")
                              .arg(copied->size()));
                self->handleSelectionDetected(
                    DetectedContent{DetectedContent::ContentType::text, copied, {}}, point);
            });
    });
}

void SelectionMonitor::pollFinderSelection() {
    // One reading at a time: a file manager that answers slowly is not asked again meanwhile.
    if (m_finderReadPending || !m_finderIntegration->isFinderFrontmost())
        return;
    m_finderReadPending = true;
    QPointer<SelectionMonitor> self(this);
    m_finderIntegration->getSelectedFiles([self](QList<QUrl> urls) {
        if (!self)
            return;
        self->m_finderReadPending = false;
        if (urls.isEmpty() || self->m_hasActiveSelection || !self->m_monitoring)
            return;
        const QList<FileAttachmentRequest> files = FinderIntegration::attachmentsFor(urls);
        const QPointF point =
            self->m_platform.mouseLocation ? self->m_platform.mouseLocation() : QPointF();
        self->handleSelectionDetected(
            DetectedContent{DetectedContent::ContentType::files, {}, files}, point);
    });
}

void SelectionMonitor::handleSelectionDetected(const DetectedContent& content, QPointF point) {
    if (m_hasActiveSelection)
        return;
    m_hasActiveSelection = true;
    m_detectedContent = content;
    const bool moved = point != m_selectionLocation;
    m_selectionLocation = point;
    emit hasActiveSelectionChanged();
    if (moved)
        emit selectionLocationChanged();
    emit detectedContentChanged();
    Log::line(QStringLiteral("✨ Selection detected! Showing trigger icon at ") +
              formatLogPoint(point));
    if (onSelectionDetected)
        onSelectionDetected(content, point);
    m_clickOutsideActive = true;
}

void SelectionMonitor::clearSelection() {
    // A reading under way would bring back what was just let go (an action chosen from a menu
    // that a triple click opened before its line was read).
    ++m_readingEpoch;
    if (!m_hasActiveSelection)
        return;
    m_hasActiveSelection = false;
    m_detectedContent.reset();
    m_clickOutsideActive = false;
    emit hasActiveSelectionChanged();
    emit detectedContentChanged();
    if (onSelectionCleared)
        onSelectionCleared();
    Log::line(QStringLiteral("⚪ Selection cleared"));
}
