// The one wait of the suite: handles events until a condition holds, without spinning.
#include "platform/Wait.h"

#include "platform/Application.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace platform {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int recheckMs, bool userInput)
{
    const int kRecheckMs = std::max(1, recheckMs);
    // The condition is tested before anything else, so one that already holds returns true even
    // with a timeout of 0 or a close requested.
    if (condition())
        return true;
    if (timeoutMs == 0 || TApplication::closeRequested())
        return false;

    QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                            : QDeadlineTimer(timeoutMs, Qt::PreciseTimer);
    // Without an application object there is no event queue: the condition is polled every
    // millisecond until it holds or the deadline passes.
    if (!QCoreApplication::instance()) {
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(1);
        }
        return true;
    }

    // The wake-up timer bounds each blocking wait; it never makes the loop spin.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setInterval(kRecheckMs);
    QObject::connect(&wake, &QTimer::timeout, &wake, [] {});
    // Each timeout is an event that ends the blocking processEvents below, so the condition is
    // retested at least every kRecheckMs.
    wake.start();
    for (;;) {
        if (!deadline.isForever()) {
            const qint64 left = deadline.remainingTime();
            // At the deadline the condition gets one last test.
            if (left <= 0)
                return condition();
            // Near the deadline the wake-up is shortened: with 4 ms left and a 10 ms recheck, the
            // loop wakes after 4 ms, not 10.
            if (left < kRecheckMs)
                wake.start(int(left));
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        (userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents));
        if (condition())
            return true;
        if (TApplication::closeRequested())
            return false;
    }
}

void processMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace platform
