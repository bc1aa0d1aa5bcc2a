// MmTimer: the periodic multimedia timer, a thread that ticks on absolute deadlines.
#include "platform/MmTimer.h"

#include <algorithm>
#include <chrono>

namespace platform {

MmTimer::~MmTimer()
{
    stop();
}

void MmTimer::start(int periodMs, std::function<bool()> onTick)
{
    // Stopping first joins any earlier thread before thread_ is assigned again.
    stop();
    periodMs_ = std::max(1, periodMs);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        running_ = true;
    }
    thread_ = std::thread(&MmTimer::run, this, std::move(onTick), periodMs_);
}

void MmTimer::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        running_ = false;
    }
    wake_.notify_all();
    // A thread cannot join itself. Called from onTick, this only sets the flags, and the next
    // start(), stop() or destructor joins the thread.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool MmTimer::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void MmTimer::run(std::function<bool()> onTick, int periodMs)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = Clock::now() + period;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Returns true only when stopping_ was set; a timeout at the deadline returns false
            // and the tick runs.
            if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                return;
        }
        if (!onTick()) {
            std::lock_guard lock(mutex_);
            running_ = false;
            return;
        }
        // Deadlines advance from the previous deadline, not from now. After a slow tick the next
        // deadline may already be past, so that tick runs at once.
        next += period;
    }
}

}  // namespace platform
