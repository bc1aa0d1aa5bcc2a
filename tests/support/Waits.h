// Bounded waits of the tests on the program, and the watchdog that ends a run stuck in one.
#pragma once
#include <QString>
#include <QtTest>
#include <functional>

namespace qztest {

// Time a wait allows unless it says otherwise (as QTRY_VERIFY).
constexpr int kWaitMs = 5000;

// Handles events until cond holds; false when ms ran out first. When progress is given, the
// ms count from its last change instead (a script of steps: each step has ms to begin).
// While it runs the wait is known to the watchdog by what(): when the program under test
// holds the event loop in a wait of its own past the deadline, so that this wait cannot
// return, the watchdog ends the run with a failure naming what was awaited.
bool waitFor(const std::function<bool()>& cond, int ms, const std::function<QString()>& what,
             const std::function<int()>& progress = {});

// "timed out after <ms> ms waiting for <what>"
QString timedOut(int ms, const QString& what);

// Watches the running test (installed by QZ_TEST_MAIN): ends the run with a failure when a
// wait of waitFor is overdue, when a message or input box stays open with nobody to answer
// it, or when one test function runs far longer than any should. Timers fire in every event
// loop, so it acts also inside the program's own waits, long before the per-test limit.
class Watchdog {
public:
    static constexpr int kBoxMs = 15000;        // an unanswered box
    static constexpr int kFunctionMs = 90000;   // one test function (one data row)
    static constexpr int kGraceMs = 3000;       // an overdue wait that did not return

    explicit Watchdog(int boxMs = kBoxMs, int functionMs = kFunctionMs);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    struct State;
    State* d;
};

}  // namespace qztest

// Like QTRY_VERIFY_WITH_TIMEOUT, bounded also inside the program's own waits; the failure
// names the condition (or the given text).
#define QZ_TRY_VERIFY2_WITH_TIMEOUT(cond, what, ms)                                             \
    do {                                                                                        \
        const int qzMs_ = (ms);                                                                 \
        if (!qztest::waitFor([&] { return bool(cond); }, qzMs_, [&] { return QString(what); })) \
            QFAIL(qPrintable(qztest::timedOut(qzMs_, QString(what))));                          \
    } while (0)
#define QZ_TRY_VERIFY_WITH_TIMEOUT(cond, ms) QZ_TRY_VERIFY2_WITH_TIMEOUT(cond, QStringLiteral(#cond), ms)
#define QZ_TRY_VERIFY(cond) QZ_TRY_VERIFY_WITH_TIMEOUT(cond, qztest::kWaitMs)

// Like QTRY_COMPARE_WITH_TIMEOUT: waits for equality, then compares (showing both values).
#define QZ_TRY_COMPARE_WITH_TIMEOUT(actual, expected, ms)                                               \
    do {                                                                                                \
        const int qzMs_ = (ms);                                                                         \
        if (!qztest::waitFor([&] { return (actual) == (expected); }, qzMs_,                            \
                             [] { return QStringLiteral(#actual " == " #expected); }))                 \
            qWarning("%s", qPrintable(qztest::timedOut(qzMs_, QStringLiteral(#actual " == " #expected)))); \
        QCOMPARE(actual, expected);                                                                     \
    } while (0)
#define QZ_TRY_COMPARE(actual, expected) QZ_TRY_COMPARE_WITH_TIMEOUT(actual, expected, qztest::kWaitMs)
