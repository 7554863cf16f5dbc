#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// How the Account pane shows the credit usage that the local server reports. The server's numbers
// are not trusted to be sane: values that are not finite or do not fit a whole number are pulled
// into range before they are shown or converted.
namespace CreditsUsage {

// Width of a full usage bar, whatever the card's width.
inline constexpr qreal fullBarWidth = 240;
// Above this fraction the bar turns red.
inline constexpr double warningFraction = 0.9;

// creditsUsed truncated toward zero; NaN counts as 0 and values beyond a 64-bit whole number are
// clamped to it.
qint64 usedCount(double creditsUsed);
// "12 / 100 credits".
QString creditsText(double creditsUsed, qint64 creditLimit);
// creditsUsed ÷ creditLimit within 0 … 1; 0 without a positive limit or a usable count.
double fillFraction(double creditsUsed, qint64 creditLimit);
// "Credits reset on" date: the medium date in the locale of an ISO 8601 date-time that carries a
// fraction of a second (such as 2025-07-01T00:00:00.000Z); any other text is shown as it came.
QString resetText(const QString& nextResetDate, const QLocale& locale = QLocale());
// The locale's date format between short and long: abbreviated month, no weekday.
QString mediumDateFormat(const QLocale& locale);

} // namespace CreditsUsage
