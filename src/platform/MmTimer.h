// MmTimer: the periodic multimedia timer, a thread that ticks on absolute deadlines.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Calls onTick on the timer's own thread at start + period, start + 2 * period, ... (the
// deadlines do not drift with the time a tick takes; a tick that comes late is made up at once).
// onTick runs on that thread: it may touch only atomics and post events (postEvent or a queued
// call) to the UI thread. It returns false to end the timer after that tick.
//
// start() and stop() belong to one thread (the owner's, normally the UI thread). stop() waits
// for a running tick and the thread's end; it is idempotent. Called from inside onTick it only
// asks the thread to end (the next start(), stop() or the destructor collects the thread).
class MmTimer {
public:
    MmTimer() = default;
    ~MmTimer();  // stop()
    MmTimer(const MmTimer&) = delete;
    MmTimer& operator=(const MmTimer&) = delete;

    // Stops a running timer, then starts anew. A period below 1 ms counts as 1 ms.
    void start(int periodMs, std::function<bool()> onTick);
    void stop();
    // True from start() until stop() or until onTick returned false.
    bool running() const;
    int periodMs() const { return periodMs_; }

private:
    void run(std::function<bool()> onTick, int periodMs);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopping_ = false;   // under mutex_
    bool running_ = false;    // under mutex_
    int periodMs_ = 0;
};

}  // namespace platform
