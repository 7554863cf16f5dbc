#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Query strings whose values come from user data: every character outside the unreserved set is
// percent-encoded ("&", "=", "+", "#", "%" included), so a value can never add a parameter, change
// a filter or turn into a space on the server.
namespace QueryString {
QString encode(const QString& text);
QString build(const QList<QPair<QString, QString>>& items);
} // namespace QueryString
