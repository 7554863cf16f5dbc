#include "platform/update/VersionComparator.h"

#include <QStringList>

namespace {
// The leading digits of a component without leading zeros; empty stands for 0.
QStringView numericPart(QStringView component) {
    qsizetype end = 0;
    while (end < component.size() && component[end].isDigit() && component[end].unicode() < 128)
        ++end;
    QStringView digits = component.first(end);
    while (!digits.isEmpty() && digits.front() == u'0')
        digits = digits.sliced(1);
    return digits;
}

int compareNumbers(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}
} // namespace

int VersionComparator::compare(const QString& a, const QString& b) {
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView l = i < left.size() ? numericPart(left[i]) : QStringView();
        const QStringView r = i < right.size() ? numericPart(right[i]) : QStringView();
        if (const int order = compareNumbers(l, r); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}
