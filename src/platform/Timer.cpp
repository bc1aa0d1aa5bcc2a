// Timer with the class library's rules, over QTimer.
#include "platform/Timer.h"

namespace platform {

TTimer::TTimer(QObject* owner, int intervalMs, bool enabled)
    : QObject(owner), timer_(this), interval_(intervalMs), enabled_(enabled)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!enabled_ || interval_ <= 0 || !OnTimer)
            return;
        // Armed afresh before the handler runs: a handler that waits (handles events) gets
        // the further ticks of its own timer, as the platform's timer messages came. The
        // toolkit never repeats a timer whose tick is still being delivered.
        timer_.start(interval_);
        // A handler may disable or re-enable the timer, or destroy its owner.
        OnTimer();
    });
    update();
}

void TTimer::setEnabled(bool on)
{
    if (on == enabled_)
        return;  // enabling an enabled timer must not restart its count
    enabled_ = on;
    update();
}

void TTimer::setInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    if (timer_.isActive())
        timer_.stop();  // a changed interval starts the count anew
    update();
}

void TTimer::update()
{
    if (enabled_ && interval_ > 0) {
        if (!timer_.isActive())
            timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

}  // namespace platform
