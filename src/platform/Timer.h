// Timer with the class library's rules; the enabled timers of the program tick from one
// toolkit timer.
#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace platform {

// - Enabled := true on an enabled timer does nothing (it is not restarted).
// - Setting the interval of an enabled timer restarts the count.
// - A disabled timer never fires; an interval of 0 never fires.
// - Destroying the owner destroys the timer and stops it.
// - A handler that handles events (a wait) gets the further ticks of its own timer inside
//   it: handlers that wait guard themselves with their busy flags.
// - Ticks come on round times of the clock, and timers due at one time tick in one wakeup of
//   the program: a tick comes within 5 % of the interval of its time, the first one never
//   before the interval has passed, a later one never sooner than 95 % of the interval after
//   the previous one was handled.
// - An enabled timer whose ticks would do nothing until some event can rest: it stays enabled
//   but does not tick until wake() or Enabled := true; Enabled := false ends the rest.
// - A message or input box opened inside a handler holds the timers whose handlers are under
//   way: they do not tick into their handlers again until the box has returned; the ticks
//   missed meanwhile come as one, at once. Other timers tick under the box. An exception
//   that escapes a handler is shown in its error box there, which holds the timer likewise.
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* owner = nullptr, int intervalMs = 1000, bool enabled = true);

    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    void setInterval(int ms);
    int interval() const { return interval_; }
    void rest();
    void wake();
    // Nothing to do for a while: the next tick comes no sooner than `ms` from now.
    void skipFor(int ms);
    bool resting() const { return resting_; }
    // Milliseconds to the next tick; -1 when none is due (disabled, resting, no interval).
    int remainingTime() const;

    std::function<void()> OnTimer;
    int Tag = 0;

    ~TTimer() override;

private:
    friend class Ticker;
    friend class BoxTimerHold;
    void update();
    void arm(qint64 due);
    void disarm();
    qint64 nextDue(qint64 now) const;
    qint64 due_ = 0;       // when the armed tick is due, monotonic ms
    bool armed_ = false;
    quint64 arming_ = 0;   // counts armings: a tick taken for an older one is dropped
    int interval_;
    bool enabled_;
    bool resting_ = false;
    int held_ = 0;         // boxes open inside this timer's handler
};

// Holds, for its lifetime, the timers whose handlers are under way (the dialogs put one
// around every box).
class BoxTimerHold {
public:
    BoxTimerHold();
    ~BoxTimerHold();
    BoxTimerHold(const BoxTimerHold&) = delete;
    BoxTimerHold& operator=(const BoxTimerHold&) = delete;

private:
    std::vector<QPointer<TTimer>> held_;
};

namespace detail {
// When a tick nominally due at `due` (monotonic ms) of a timer of `interval` ms fires; not
// before `due` unless `early`.
qint64 coarseDue(qint64 due, int interval, bool early);
}  // namespace detail

}  // namespace platform
