#pragma once

// Included into every test ahead of its own code. QTRY_* poll every 50 ms, and a test that
// waits for a local reply a few times per case spends most of its run in those naps. Poll
// every 5 ms instead; the time-outs stay as each test writes them.

#include <QtTest/qtestcase.h>

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_step = timeout < 35 ? timeout / 7 + 1 : 5; \
    const int qt_test_timeoutValue = timeout; \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) } \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
