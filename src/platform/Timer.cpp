// Timer with the class library's rules; the enabled timers of the program tick from one
// toolkit timer.
#include "platform/Timer.h"

#include "platform/Application.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace platform {

namespace {

qint64 nowMs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

}  // namespace

namespace detail {

// The time a tick nominally due at `due` fires: moved by at most 5 % of the interval towards
// the nearest round time of the monotonic clock (a multiple of 500, 200, 100, 50 or 25 ms, as
// the interval divides), so that the timers of all programs come into step and fire together.
// Only later when `early` is false.
qint64 coarseDue(qint64 due, int interval, bool early)
{
    if (interval < 20)
        return due;
    const qint64 step = interval % 500 == 0 ? 500
                        : interval % 200 == 0 ? 200
                        : interval % 100 == 0 ? 100
                        : interval % 50 == 0  ? 50
                                              : 25;
    const qint64 slack = interval / 20;
    const qint64 below = due - (due % step + step) % step;
    const qint64 up = below == due ? 0 : below + step - due;  // to the round time after
    const qint64 down = due - below;                         // to the round time before
    if (early && down < up)
        return due - std::min(down, slack);
    return due + std::min(up, slack);
}

}  // namespace detail

// The armed timers (of the UI thread) and the one toolkit timer that wakes the program for the
// earliest of them; every timer due by then ticks in that wakeup.
class Ticker : public QObject {
public:
    static Ticker& instance()
    {
        static Ticker* t = new Ticker;  // lives as long as the process
        return *t;
    }

    void add(TTimer* t)
    {
        armed_.push_back(t);
        schedule();
    }
    void remove(TTimer* t)
    {
        armed_.erase(std::remove(armed_.begin(), armed_.end(), t), armed_.end());
        schedule();
    }
    void schedule()
    {
        qint64 next = -1;
        for (TTimer* t : armed_)
            if (!t->held_ && (next < 0 || t->due_ < next))
                next = t->due_;
        if (next < 0) {
            timer_.stop();
            return;
        }
        timer_.start(int(std::clamp<qint64>(next - nowMs(), 0, INT_MAX)));
    }

    // The timers whose handlers are under way, innermost last.
    const std::vector<QPointer<TTimer>>& running() const { return running_; }

private:
    Ticker()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { fire(); });
    }

    void fire()
    {
        const qint64 now = nowMs();
        struct Due {
            QPointer<TTimer> timer;
            quint64 arming;
            qint64 due;
        };
        std::vector<Due> due;
        for (TTimer* t : armed_)
            if (t->due_ <= now && !t->held_)
                due.push_back({t, t->arming_, t->due_});
        std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.due < b.due; });
        // A handler may disable, restart or destroy another timer due in this wakeup, or wait:
        // the timers still to tick stay due, so a wakeup inside the wait ticks them, and each
        // ticks only if it is still armed as it was.
        for (const Due& d : due) {
            if (!d.timer || !d.timer->armed_ || d.timer->arming_ != d.arming || d.timer->held_)
                continue;
            // Armed afresh before the handler runs: a handler that waits (handles events) gets
            // the further ticks of its own timer, as the platform's timer messages came.
            d.timer->arm(d.timer->nextDue(nowMs()));
            if (d.timer && d.timer->OnTimer) {
                running_.push_back(d.timer);
                struct Pop {
                    std::vector<QPointer<TTimer>>& stack;
                    ~Pop() { stack.pop_back(); }
                } pop{running_};
                // Shown while the timer is still under way, so that its box holds it.
                try {
                    d.timer->OnTimer();
                } catch (...) {
                    ShowCurrentException();
                }
            }
        }
        schedule();
    }

    QTimer timer_;
    std::vector<TTimer*> armed_;
    std::vector<QPointer<TTimer>> running_;
};

BoxTimerHold::BoxTimerHold()
{
    for (const QPointer<TTimer>& t : Ticker::instance().running())
        if (t && std::find(held_.begin(), held_.end(), t) == held_.end()) {
            ++t->held_;
            held_.push_back(t);
        }
}

BoxTimerHold::~BoxTimerHold()
{
    bool released = false;
    for (const QPointer<TTimer>& t : held_)
        if (t && --t->held_ == 0 && t->armed_)
            released = true;
    // A tick missed under the box is still due: it comes at the next wakeup, once.
    if (released)
        Ticker::instance().schedule();
}

TTimer::TTimer(QObject* owner, int intervalMs, bool enabled) : QObject(owner), interval_(intervalMs), enabled_(enabled)
{
    update();
}

TTimer::~TTimer()
{
    disarm();
}

void TTimer::arm(qint64 due)
{
    due_ = due;
    ++arming_;
    if (!armed_) {
        armed_ = true;
        Ticker::instance().add(this);
    } else {
        Ticker::instance().schedule();
    }
}

void TTimer::disarm()
{
    ++arming_;
    if (armed_) {
        armed_ = false;
        Ticker::instance().remove(this);
    }
}

qint64 TTimer::nextDue(qint64 now) const
{
    // The next tick keeps the step of this one unless this one came so late that the next
    // would follow at once: then it is counted from now, and the round times pull it back
    // into step.
    const qint64 soonest = now + interval_ - interval_ / 20;
    const qint64 next = due_ + interval_ >= soonest ? due_ + interval_ : now + interval_;
    return std::max(detail::coarseDue(next, interval_, true), soonest);
}

int TTimer::remainingTime() const
{
    return armed_ ? int(std::max<qint64>(0, due_ - nowMs())) : -1;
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
    disarm();  // a changed interval starts the count anew
    update();
}

void TTimer::rest()
{
    if (enabled_) {
        resting_ = true;
        disarm();
    }
}

void TTimer::skipFor(int ms)
{
    if (armed_)
        arm(detail::coarseDue(nowMs() + std::max(ms, interval_), interval_, false));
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
        // The first tick never comes before the interval has passed.
        if (!armed_)
            arm(detail::coarseDue(nowMs() + interval_, interval_, false));
    } else {
        disarm();
    }
}

}  // namespace platform
