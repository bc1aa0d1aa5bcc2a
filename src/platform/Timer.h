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
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* owner = nullptr, int intervalMs = 1000, bool enabled = true);

    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    void setInterval(int ms);
    int interval() const { return interval_; }

    std::function<void()> OnTimer;
    int Tag = 0;

private:
    void update();
    QTimer timer_;
    int interval_;
    bool enabled_;
};

}  // namespace platform
