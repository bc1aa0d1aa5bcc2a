// Timer with the class library's rules, over QTimer.
#include "platform/Timer.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace platform {

namespace {

qint64 nowMs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

}  // namespace

namespace detail {

// The time a tick nominally due at `due` fires: moved later by at most 5 % of the interval
// towards a round time of the monotonic clock (a multiple of 500, 200, 100, 50 or 25 ms, as
// the interval divides), so that the timers of all programs come into step and fire together.
// Ticks are never early, as the platform's were not.
qint64 coarseDue(qint64 due, int interval)
{
    if (interval < 20)
        return due;
    const int step = interval % 500 == 0 ? 500
                     : interval % 200 == 0 ? 200
                     : interval % 100 == 0 ? 100
                     : interval % 50 == 0  ? 50
                                           : 25;
    const qint64 round = (due + step - 1) / step * step;
    return due + std::min<qint64>(round - due, interval / 20);
}

}  // namespace detail

TTimer::TTimer(QObject* owner, int intervalMs, bool enabled)
    : QObject(owner), timer_(this), interval_(intervalMs), enabled_(enabled)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!enabled_ || interval_ <= 0 || !OnTimer)
            return;
        // Armed afresh before the handler runs: a handler that waits (handles events) gets
        // the further ticks of its own timer, as the platform's timer messages came. The
        // toolkit never repeats a timer whose tick is still being delivered.
        const qint64 now = nowMs();
        qint64 next = due_ + interval_;
        if (next <= now)
            next = now + interval_;  // fell behind: ticks missed meanwhile are not made up
        arm(next, now);
        // A handler may disable or re-enable the timer, or destroy its owner.
        OnTimer();
    });
    update();
}

void TTimer::arm(qint64 due, qint64 now)
{
    due_ = detail::coarseDue(due, interval_);
    timer_.start(int(std::max<qint64>(0, due_ - now)));
}

void TTimer::setEnabled(bool on)
{
    if (on == enabled_) {
        if (on)
            wake();
        return;  // enabling an enabled timer must not restart its count
    }
    enabled_ = on;
    resting_ = false;
    update();
}

void TTimer::setInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    resting_ = false;
    if (timer_.isActive())
        timer_.stop();  // a changed interval starts the count anew
    update();
}

void TTimer::rest()
{
    if (enabled_) {
        resting_ = true;
        timer_.stop();
    }
}

void TTimer::wake()
{
    if (resting_) {
        resting_ = false;
        update();
    }
}

void TTimer::update()
{
    if (enabled_ && interval_ > 0 && !resting_) {
        if (!timer_.isActive()) {
            const qint64 now = nowMs();
            arm(now + interval_, now);
        }
    } else {
        timer_.stop();
    }
}

}  // namespace platform
