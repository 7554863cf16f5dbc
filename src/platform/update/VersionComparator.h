#pragma once

#include <QString>

// Orders version texts such as "1.10.2" numerically, component by component. Missing components
// count as 0 ("1.2" equals "1.2.0"); each component's leading digits are its value, so "2b" counts
// as 2 and a component without digits as 0. Any number of digits compares correctly.
class VersionComparator {
public:
    // Negative when a < b, 0 when they are equal, positive when a > b.
    static int compare(const QString& a, const QString& b);
};
