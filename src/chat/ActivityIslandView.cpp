#include "chat/ActivityIslandView.h"

#include "chat/ActivityIslandViewModel.h"
#include "theme/ThemeManager.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

// The bars: three capsules that grow and shrink in turn.
constexpr int barCount = 3;
constexpr qreal barWidth = 4;
constexpr qreal barHeight = 12;
constexpr qreal barSpacing = 4;
constexpr qreal barsTitleSpacing = 10;
constexpr qreal barRestScale = 0.6;
constexpr qreal barFullScale = 1.4;
constexpr qreal barRestOpacity = 0.5;
constexpr qreal barFullOpacity = 0.85;
// One swing takes 0.7 s and reverses; each bar starts 0.12 s after the one before it.
constexpr int swingMs = 700;
constexpr int barDelayMs = 120;

constexpr qreal barsWidth = barCount * barWidth + (barCount - 1) * barSpacing;

QFont detailFont() {
    return ThemeManager::font(12, QFont::Medium);
}

QFont titleFont() {
    return ThemeManager::font(15, QFont::DemiBold);
}

QColor white(qreal opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

ActivityIslandView::ActivityIslandView(ActivityIslandViewModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Whole swings, forever; the time since the start picks each bar's phase.
    m_bars.setStartValue(0);
    m_bars.setEndValue(2 * swingMs);
    m_bars.setDuration(2 * swingMs);
    m_bars.setLoopCount(-1);
    connect(&m_bars, &QVariantAnimation::valueChanged, this, [this] { update(); });
    if (model) {
        for (auto signal :
             {&ActivityIslandViewModel::titleChanged, &ActivityIslandViewModel::detailChanged})
            connect(model, signal, this, qOverload<>(&QWidget::update));
        connect(model, &ActivityIslandViewModel::isVisibleChanged, this, [this] {
            updateBars();
            update();
        });
    }
}

QPainterPath ActivityIslandView::notchPath(const QRectF& r, qreal topRadius, qreal bottomRadius) {
    const qreal t = qMin(r.width() / 2, topRadius);
    const qreal b = qMin(r.width() / 2, bottomRadius);
    QPainterPath path;
    path.moveTo(r.left() + t, r.top());
    path.lineTo(r.right() - t, r.top());
    if (t > 0)
        path.arcTo(QRectF(r.right() - 2 * t, r.top(), 2 * t, 2 * t), 90, -90);
    path.lineTo(r.right(), r.bottom() - b);
    if (b > 0)
        path.arcTo(QRectF(r.right() - 2 * b, r.bottom() - 2 * b, 2 * b, 2 * b), 0, -90);
    path.lineTo(r.left() + b, r.bottom());
    if (b > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * b, 2 * b, 2 * b), 270, -90);
    path.lineTo(r.left(), r.top() + t);
    if (t > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * t, 2 * t), 180, -90);
    path.closeSubpath();
    return path;
}

QString ActivityIslandView::detailText() const {
    const QString detail = m_model ? m_model->detail() : QString();
    return detail.isEmpty() ? QStringLiteral("Thinking...") : detail;
}

QString ActivityIslandView::titleText() const {
    const QString title = m_model ? m_model->title() : QString();
    return title.isEmpty() ? QStringLiteral("Working") : title;
}

bool ActivityIslandView::areBarsAnimating() const {
    return m_bars.state() == QAbstractAnimation::Running;
}

void ActivityIslandView::updateBars() {
    const bool run = isVisible() && m_model && m_model->isVisible();
    if (run && !areBarsAnimating())
        m_bars.start();
    else if (!run)
        m_bars.stop();
}

void ActivityIslandView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateBars();
}

void ActivityIslandView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateBars();
}

qreal ActivityIslandView::barLevel(int index) const {
    if (!areBarsAnimating())
        return 0;
    const qreal elapsed =
        qreal(m_bars.currentLoop()) * m_bars.duration() + m_bars.currentLoopTime();
    const qreal since = elapsed - index * barDelayMs;
    if (since <= 0)
        return 0;
    const qreal phase = std::fmod(since, 2.0 * swingMs) / swingMs; // 0..2
    const qreal swing = phase <= 1 ? phase : 2 - phase;
    static const QEasingCurve easeInOut(QEasingCurve::InOutQuad);
    return easeInOut.valueForProgress(swing);
}

void ActivityIslandView::paintBars(QPainter& p, const QRectF& area) const {
    for (int i = 0; i < barCount; ++i) {
        const qreal level = barLevel(i);
        const qreal scale = barRestScale + (barFullScale - barRestScale) * level;
        const qreal opacity = barRestOpacity + (barFullOpacity - barRestOpacity) * level;
        const qreal height = barHeight * scale;
        const QRectF bar(area.left() + i * (barWidth + barSpacing), area.center().y() - height / 2,
                         barWidth, height);
        QPainterPath capsule;
        capsule.addRoundedRect(bar, barWidth / 2, barWidth / 2);
        p.fillPath(capsule, white(0.9 * opacity));
    }
}

// Black, a shade lighter at the top, with a faint rim and a fainter highlight.
void ActivityIslandView::paintPill(QPainter& p, const QRectF& area) const {
    const QPainterPath pill = notchPath(area, topRadius, bottomRadius);
    QLinearGradient fill(area.topLeft(), area.bottomLeft());
    fill.setColorAt(0, QColor(0, 0, 0, qRound(0.96 * 255)));
    fill.setColorAt(1, QColor(0, 0, 0));
    p.fillPath(pill, fill);
    p.strokePath(pill, QPen(white(0.10), 0.8));
    QLinearGradient highlight(area.topLeft(), area.bottomLeft());
    highlight.setColorAt(0, white(0.22 * 0.2));
    highlight.setColorAt(1, white(0));
    p.strokePath(pill.translated(0, 0.5), QPen(QBrush(highlight), 0.6));
}

// At the bottom: the status over the bars and the tool.
void ActivityIslandView::paintLines(QPainter& p, const QRectF& area) const {
    const QRectF content = area.adjusted(sideInset, 0, -sideInset, -bottomInset);
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF detailMetrics(detailFont());
    const qreal titleHeight = titleMetrics.height();
    const QRectF titleRow(content.left(), content.bottom() - titleHeight, content.width(),
                          titleHeight);
    const QRectF detailRow(content.left(), titleRow.top() - rowSpacing - detailMetrics.height(),
                           content.width(), detailMetrics.height());

    p.setFont(detailFont());
    p.setPen(white(0.62));
    p.drawText(detailRow, Qt::AlignCenter | Qt::TextSingleLine,
               detailMetrics.elidedText(detailText(), Qt::ElideRight, detailRow.width()));

    const qreal titleRoom = qMax<qreal>(0, titleRow.width() - barsWidth - barsTitleSpacing);
    const QString title = titleMetrics.elidedText(titleText(), Qt::ElideRight, titleRoom);
    const qreal titleWidth = qMin(titleRoom, titleMetrics.horizontalAdvance(title));
    const qreal rowWidth = barsWidth + barsTitleSpacing + titleWidth;
    const qreal left = titleRow.left() + (titleRow.width() - rowWidth) / 2;
    paintBars(p, QRectF(left, titleRow.top(), barsWidth, titleRow.height()));
    p.setFont(titleFont());
    p.setPen(Qt::white);
    p.drawText(QRectF(left + barsWidth + barsTitleSpacing, titleRow.top(), titleWidth + 1,
                      titleRow.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void ActivityIslandView::paintEvent(QPaintEvent*) {
    if (!m_model || !m_model->isVisible())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area(rect());
    paintPill(p, area);
    paintLines(p, area);
}
