#include "settings/CreditsUsage.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CreditsUsage {

qint64 usedCount(double creditsUsed) {
    if (std::isnan(creditsUsed))
        return 0;
    // The largest doubles that still convert: 2^63 itself does not fit.
    constexpr double highest = 9223372036854774784.0;
    constexpr double lowest = -9223372036854775808.0;
    if (creditsUsed >= highest)
        return std::numeric_limits<qint64>::max();
    if (creditsUsed <= lowest)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(creditsUsed));
}

QString creditsText(double creditsUsed, qint64 creditLimit) {
    return QString::asprintf("%lld / %lld credits", static_cast<long long>(usedCount(creditsUsed)),
                             static_cast<long long>(creditLimit));
}

double fillFraction(double creditsUsed, qint64 creditLimit) {
    if (creditLimit <= 0 || std::isnan(creditsUsed))
        return 0;
    return std::clamp(creditsUsed / double(creditLimit), 0.0, 1.0);
}

QString mediumDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,.]?\\s*"));
    format.replace(weekday, QStringLiteral(" "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString resetText(const QString& nextResetDate, const QLocale& locale) {
    // Date, time, a zone and maybe a fraction of a second (servers write both forms of the same
    // instant); anything else is shown as received.
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(nextResetDate).hasMatch())
        return nextResetDate;
    const QDateTime instant = QDateTime::fromString(nextResetDate, Qt::ISODateWithMs);
    if (!instant.isValid())
        return nextResetDate;
    return locale.toString(instant.toLocalTime().date(), mediumDateFormat(locale));
}

} // namespace CreditsUsage
