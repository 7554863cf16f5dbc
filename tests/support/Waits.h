#pragma once

// How a test waits: for the event, never for a fixed time, and with a deadline that a loaded
// machine (a shared runner, the suite's parallel run) never reaches, so that load slows a test
// down but does not fail it. Qt's own waits give up after 5 s by default.
//
// tovix_add_test includes this header ahead of every test source, so that QTRY_* without a
// timeout waits up to Patience::eventMs, in tests written later too. A test waits for its windows
// with waitExposed() and waitActive() instead of QTest::qWaitForWindow*(), and gives
// QSignalSpy::wait() and QTest::qWaitFor() a deadline from Patience.h (tests/support/WaitsTest
// checks the sources for the short defaults).

#include <QTest>
#include <QTimer>

#ifdef QT_GUI_LIB
#include <QWindow>
#endif
#ifdef QT_WIDGETS_LIB
#include <QWidget>
#endif

#include "support/Patience.h"

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, Patience::eventMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, Patience::eventMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, Patience::eventMs)
#ifdef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, Patience::eventMs)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, Patience::eventMs)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, Patience::eventMs)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, Patience::eventMs)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, Patience::eventMs)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, Patience::eventMs)
#endif

// Lets whatever was left for the event loop's next turn run: a call posted after it runs after
// it, so a queued call that has not happened by then was never queued.
[[nodiscard]] inline bool nextTurn() {
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    return QTest::qWaitFor([&turned] { return turned; }, Patience::eventMs);
}

// Whether `window` is shown on screen (exposed) or holds the keyboard focus (active) within
// Patience::eventMs.
#ifdef QT_GUI_LIB
[[nodiscard]] inline bool waitExposed(QWindow* window) {
    return QTest::qWaitForWindowExposed(window, Patience::eventMs);
}
[[nodiscard]] inline bool waitActive(QWindow* window) {
    return QTest::qWaitForWindowActive(window, Patience::eventMs);
}
#endif
#ifdef QT_WIDGETS_LIB
[[nodiscard]] inline bool waitExposed(QWidget* widget) {
    return QTest::qWaitForWindowExposed(widget, Patience::eventMs);
}
[[nodiscard]] inline bool waitActive(QWidget* widget) {
    return QTest::qWaitForWindowActive(widget, Patience::eventMs);
}
#endif
