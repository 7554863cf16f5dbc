#pragma once

#include <QTest>

#include <memory>
#include <optional>

#include "support/Patience.h"

// Starts an asynchronous reading and turns the event loop until it answers (or `timeoutMs` pass).
// `start` gets the handler to pass on. Absent when no answer came; an answer after that is dropped.
template <typename T, typename Start>
std::optional<T> awaitAnswer(Start start, int timeoutMs = Patience::processMs) {
    auto answer = std::make_shared<std::optional<T>>();
    start([answer](T value) { *answer = std::move(value); });
    (void)QTest::qWaitFor([&answer] { return answer->has_value(); }, timeoutMs);
    return *answer;
}
