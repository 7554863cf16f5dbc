#include "settings/library/MemoryRowView.h"

#include "settings/library/LineClampedLabel.h"
#include "settings/library/TextCase.h"
#include "theme/PlainButton.h"
#include "theme/RoundedCard.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// A count of one unit: "3 min.", "1 day", "2 days".
QString unitText(qint64 count, QLatin1StringView unit) {
    QString text = QString::number(count) + QLatin1Char(' ') + unit;
    if (unit == QLatin1StringView("day") && count != 1)
        text += QLatin1Char('s');
    return text;
}

} // namespace

MemoryRowView::MemoryRowView(const Memory& memory, QWidget* parent)
    : HoverableRow(parent), m_memory(memory) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(buildDot(), 0, Qt::AlignVCenter);
    row->addLayout(buildTexts(), 1);
    row->addWidget(buildButtons(), 0, Qt::AlignVCenter);

    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (onEdit)
            onEdit();
    });
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        if (onDelete)
            onDelete();
    });
}

// A dot in the category's colour.
PlainButton* MemoryRowView::buildDot() {
    auto* dot = new PlainButton;
    dot->setFixedSize(8, 8);
    dot->setDecorative();
    const Theme::Signal dotColor = categoryColor(m_memory.category);
    dot->setLook([dotColor](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::signal(dotColor), .radius = 4};
    });
    return dot;
}

// The memory's text over its category badge and its age.
QVBoxLayout* MemoryRowView::buildTexts() {
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_content = new LineClampedLabel(
        Theme::font(13), [] { return Theme::foreground(); }, 2);
    m_content->setText(m_memory.content);
    column->addWidget(m_content);
    auto* details = new QHBoxLayout;
    details->setSpacing(8);
    m_badge = new PlainButton(TextCase::capitalized(m_memory.category));
    m_badge->setTextFont(Theme::font(10));
    m_badge->setPadding(6, 2);
    m_badge->setLook([](const PlainButton&) {
        return PlainButton::Look{
            .fill = Theme::accent(0.1), .content = Theme::accent(), .radius = 4};
    });
    m_badge->setDecorative();
    details->addWidget(m_badge);
    m_date = new ThemedLabel(relativeDateString(m_memory.created_at), Theme::font(10),
                             [] { return Theme::foreground(0.6); });
    details->addWidget(m_date);
    details->addStretch(1);
    column->addLayout(details);
    return column;
}

// Edit and delete, shown while the pointer is over the row.
QWidget* MemoryRowView::buildButtons() {
    m_edit = new PlainButton;
    m_edit->setSymbol(QStringLiteral("pencil"), 12);
    m_edit->setPadding(2, 2);
    m_edit->setLook(
        [](const PlainButton&) { return PlainButton::Look{.content = Theme::accent()}; });
    m_edit->setAccessibleName(tr("Edit"));
    m_delete = new PlainButton;
    m_delete->setSymbol(QStringLiteral("trash"), 12);
    m_delete->setPadding(2, 2);
    m_delete->setLook([](const PlainButton&) {
        return PlainButton::Look{.content = Theme::signal(Theme::Signal::red, 0.7)};
    });
    m_delete->setAccessibleName(tr("Delete"));
    return hoverButtons(m_edit, m_delete);
}

Theme::Signal MemoryRowView::categoryColor(const QString& category) {
    const QString key = category.toLower();
    if (key == QLatin1String("preference"))
        return Theme::Signal::blue;
    if (key == QLatin1String("fact"))
        return Theme::Signal::green;
    if (key == QLatin1String("context"))
        return Theme::Signal::orange;
    if (key == QLatin1String("instruction"))
        return Theme::Signal::purple;
    return Theme::Signal::gray;
}

QString MemoryRowView::relativeDateString(qint64 milliseconds, const QDateTime& now) {
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(milliseconds).toTimeZone(now.timeZone());
    if (!date.isValid() || !now.isValid())
        return QString();
    const bool future = date > now;
    const QDateTime earlier = future ? now : date;
    const QDateTime later = future ? date : now;

    // Whole calendar units from the earlier moment to the later one, largest first.
    qint64 years = later.date().year() - earlier.date().year();
    if (years > 0 && earlier.addYears(int(years)) > later)
        --years;
    QDateTime cursor = earlier.addYears(int(years));
    qint64 months = (later.date().year() - cursor.date().year()) * 12 + later.date().month() -
                    cursor.date().month();
    if (months > 0 && cursor.addMonths(int(months)) > later)
        --months;
    cursor = cursor.addMonths(int(months));
    qint64 days = cursor.date().daysTo(later.date());
    if (days > 0 && cursor.addDays(days) > later)
        --days;
    cursor = cursor.addDays(days);
    const qint64 seconds = qMax<qint64>(0, cursor.secsTo(later));

    QString amount;
    if (years > 0)
        amount = unitText(years, QLatin1StringView("yr."));
    else if (months > 0)
        amount = unitText(months, QLatin1StringView("mo."));
    else if (days >= 7)
        amount = unitText(days / 7, QLatin1StringView("wk."));
    else if (days > 0)
        amount = unitText(days, QLatin1StringView("day"));
    else if (seconds >= 3600)
        amount = unitText(seconds / 3600, QLatin1StringView("hr."));
    else if (seconds >= 60)
        amount = unitText(seconds / 60, QLatin1StringView("min."));
    else
        amount = unitText(seconds, QLatin1StringView("sec."));
    // The present moment reads as "in 0 sec.", as the desktop formatters put it.
    return future || (years == 0 && months == 0 && days == 0 && seconds == 0)
               ? QStringLiteral("in ") + amount
               : amount + QStringLiteral(" ago");
}

QString MemoryRowView::badgeText() const {
    return m_badge->text();
}

QString MemoryRowView::dateText() const {
    return m_date->text();
}

void MemoryRowView::paintEvent(QPaintEvent*) {
    if (!isHovered())
        return;
    QPainter p(this);
    RoundedCard::paint(p, QRectF(rect()),
                       {.fill = Theme::foreground(0.05), .radius = Theme::radius() * 0.5});
}
