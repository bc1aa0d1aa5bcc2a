// Timer with the class library's rules, over QTimer.
#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

namespace platform {

// - Enabled := true on an enabled timer does nothing (it is not restarted).
// - Setting the interval of an enabled timer restarts the count.
// - A disabled timer never fires; an interval of 0 never fires.
// - Destroying the owner destroys the timer and stops it.
// - A handler that handles events (a wait) gets the further ticks of its own timer inside
//   it: handlers that wait guard themselves with their busy flags.
// - Ticks come at most 5 % of the interval late (never early), on round times of the clock,
//   so that timers fire together instead of waking the program one by one.
// - An enabled timer whose ticks would do nothing until some event can rest: it stays enabled
//   but does not tick until wake() or Enabled := true; Enabled := false ends the rest.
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
    bool resting() const { return resting_; }

    std::function<void()> OnTimer;
    int Tag = 0;

private:
    void update();
    void arm(qint64 due, qint64 now);
    QTimer timer_;
    qint64 due_ = 0;  // when the armed tick is due, monotonic ms
    int interval_;
    bool enabled_;
    bool resting_ = false;
};

namespace detail {
// When a tick nominally due at `due` (monotonic ms) of a timer of `interval` ms fires.
qint64 coarseDue(qint64 due, int interval);
}  // namespace detail

}  // namespace platform
