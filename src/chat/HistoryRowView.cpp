#include "chat/HistoryRowView.h"

#include "theme/SymbolButton.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

QFont titleFont(bool selected) {
    return ThemeManager::font(13, selected ? QFont::DemiBold : QFont::Normal);
}

QFont dateFont() {
    return ThemeManager::font(10);
}

QString unitText(qint64 count, const char* abbreviation, bool past) {
    const QString amount = QStringLiteral("%1 %2").arg(count).arg(QLatin1String(abbreviation));
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

} // namespace

HistoryRowView::HistoryRowView(const Conversation& conversation, QWidget* parent)
    : Hoverable<QWidget>(parent), m_conversation(conversation) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_deleteButton = new SymbolButton(QStringLiteral("trash"), this);
    m_deleteButton->setSymbolSize(11);
    m_deleteButton->setSquareSize(19);
    m_deleteButton->setHoverHighlight(false);
    m_deleteButton->setCursor(Qt::PointingHandCursor);
    colorButton();
    m_deleteButton->setToolTip(QStringLiteral("Delete conversation"));
    m_deleteButton->setVisible(false);
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] {
        if (onDelete)
            onDelete();
    });
    setHoverFade(hoverFadeMs);
}

void HistoryRowView::colorButton() {
    const ThemeManager& theme = ThemeManager::shared();
    m_deleteButton->setColor(m_selected ? theme.onAccentColor(theme.preset())
                                        : Theme::accentSymbol());
}

void HistoryRowView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        colorButton();
    QWidget::changeEvent(event);
}

QAbstractButton* HistoryRowView::deleteButton() const {
    return m_deleteButton;
}

QString HistoryRowView::titleText() const {
    return m_conversation.title.value_or(QStringLiteral("New Chat"));
}

QString HistoryRowView::dateText() const {
    return relativeDate(m_conversation.updated_at, QDateTime::currentDateTime());
}

QString HistoryRowView::relativeDate(qint64 updatedAtMs, const QDateTime& now) {
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(updatedAtMs, now.timeSpec());
    if (!date.isValid() || !now.isValid())
        return {};
    const bool past = date <= now;
    const QDateTime from = past ? date : now;
    const QDateTime to = past ? now : date;

    // Whole calendar years and months first, then what is left in fixed-length units.
    int years = to.date().year() - from.date().year();
    if (from.addYears(years) > to)
        --years;
    const QDateTime afterYears = from.addYears(years);
    int months = (to.date().year() - afterYears.date().year()) * 12 + to.date().month() -
                 afterYears.date().month();
    if (afterYears.addMonths(months) > to)
        --months;
    const qint64 seconds = afterYears.addMonths(months).secsTo(to);
    const qint64 days = seconds / 86400;
    const qint64 weeks = days / 7;
    const qint64 hours = (seconds % 86400) / 3600;
    const qint64 minutes = (seconds % 3600) / 60;

    if (years > 0)
        return unitText(years, "yr.", past);
    if (months > 0)
        return unitText(months, "mo.", past);
    if (weeks > 0)
        return unitText(weeks, "wk.", past);
    if (days > 0)
        return unitText(days, days == 1 ? "day" : "days", past);
    if (hours > 0)
        return unitText(hours, "hr.", past);
    if (minutes > 0)
        return unitText(minutes, "min.", past);
    return unitText(seconds % 60, "sec.", past && seconds > 0);
}

void HistoryRowView::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    colorButton();
    m_deleteButton->setVisible(isHovered() || m_selected);
    updateGeometry();
    update();
}

void HistoryRowView::hoverChanged(bool hovered) {
    m_deleteButton->setVisible(hovered || m_selected);
}

QSize HistoryRowView::sizeHint() const {
    const qreal lines = QFontMetricsF(titleFont(m_selected)).height() + lineSpacing +
                        QFontMetricsF(dateFont()).height();
    const int height =
        qCeil(qMax<qreal>(lines, m_deleteButton->sizeHint().height())) + 2 * verticalPadding;
    return {200, height};
}

QSize HistoryRowView::minimumSizeHint() const {
    return {2 * horizontalPadding, sizeHint().height()};
}

void HistoryRowView::placeButton() {
    const QSize button = m_deleteButton->size();
    m_deleteButton->move(width() - horizontalPadding - button.width() + 4,
                         (height() - button.height()) / 2);
}

void HistoryRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButton();
}

void HistoryRowView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onSelect) {
        onSelect();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HistoryRowView::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    const QColor foreground = theme.foregroundColor(theme.preset());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    if (m_selected) {
        p.fillPath(background, theme.accentColor(theme.preset()));
    } else if (hoverProgress() > 0) {
        const QColor label = QGuiApplication::palette().color(QPalette::WindowText);
        p.fillPath(background, Theme::faded(label, 0.06 * hoverProgress()));
    }

    const QRectF title = titleRect();
    const QRectF date = dateRect();
    // On the accent, whatever reads there (white where it does).
    const QColor text = m_selected ? theme.onAccentColor(theme.preset()) : foreground;
    p.setFont(titleFont(m_selected));
    p.setPen(text);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(p.font()).elidedText(titleText(), Qt::ElideRight, title.width()));
    p.setFont(dateFont());
    p.setPen(m_selected ? Theme::onAccentSecondary(0.8) : Theme::secondaryText(0.6));
    p.drawText(date, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(p.font()).elidedText(dateText(), Qt::ElideRight, date.width()));
}

QRectF HistoryRowView::titleRect() const {
    // The text column stops short of the trash button while it shows.
    qreal right = width() - horizontalPadding;
    if (m_deleteButton->isVisible())
        right = m_deleteButton->geometry().left() - buttonSpacing + 4;
    const qreal titleHeight = QFontMetricsF(titleFont(m_selected)).height();
    const qreal textHeight = titleHeight + lineSpacing + QFontMetricsF(dateFont()).height();
    return QRectF(horizontalPadding, (height() - textHeight) / 2,
                  qMax<qreal>(0, right - horizontalPadding), titleHeight);
}

QRectF HistoryRowView::dateRect() const {
    const QRectF title = titleRect();
    return QRectF(title.left(), title.bottom() + lineSpacing, title.width(),
                  QFontMetricsF(dateFont()).height());
}
