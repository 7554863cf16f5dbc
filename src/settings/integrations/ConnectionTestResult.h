#pragma once

#include <QString>
#include <QStringList>

// The outcome of a local runtime's connection test as its row shows it: nothing yet, under way,
// the models it lists (never none), or the message of what went wrong.
struct ConnectionTestResult {
    enum class Kind { idle, testing, success, error };

    Kind kind = Kind::idle;
    QStringList models{};
    QString message{};

    static ConnectionTestResult idle() { return {}; }
    static ConnectionTestResult testing() { return {Kind::testing, {}, {}}; }
    static ConnectionTestResult success(QStringList models) {
        return {Kind::success, std::move(models), {}};
    }
    static ConnectionTestResult error(QString message) {
        return {Kind::error, {}, std::move(message)};
    }

    bool operator==(const ConnectionTestResult&) const = default;
};
