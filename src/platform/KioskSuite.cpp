// The kiosk lock's tracker of the suite's windows: which windows this program and the processes
// it started made, and the window manager's clients.
#include "platform/Process.h"

#include "platform/KioskSuite.h"
#include <algorithm>
#include <set>
#include <unistd.h>
namespace platform::kiosk {
void SuiteWindows::track(const std::vector<Window>& windows)
{
    static const pid_t self = ::getpid();
    std::vector<pid_t> children;
    // The descendants are read at most once per call, and only when a window belongs to a process
    // other than this one, so a batch of the program's own windows costs no process scan.
    bool read = false;
    for (Window w : windows) {
        // A window's verdict is settled at first sight: one already known is not looked at again
        // until forget, prune or clear drops it.
        if (!w || w == ignored_ || known_.count(w))
            continue;
        const pid_t pid = x_.pidOf(w);
        bool mine = pid == self;
        // A pid of 0, an unknown owner, leaves the window outside the suite.
        if (!mine && pid > 0) {
            if (!read) {
                children = descendants();
                read = true;
            }
            mine = std::find(children.begin(), children.end(), pid) != children.end();
        }
        // Outsiders are recorded too, as false, so later calls skip them.
        known_.emplace(w, mine);
        if (mine) {
            // The window may be gone already; the trap swallows the error.
            ErrorTrap trap(x_.d);
            XSelectInput(x_.d, w, PropertyChangeMask | StructureNotifyMask);
        }
    }
}
bool SuiteWindows::inSuite(Window w) const
{
    const auto it = known_.find(w);
    return it != known_.end() && it->second;
}
std::vector<Window> SuiteWindows::windows() const
{
    std::vector<Window> out;
    for (const auto& [w, mine] : known_)
        if (mine)
            out.push_back(w);
    return out;
}
// Example: clients A and B last time and B and C now give C, and B and C are kept for the next
// call.
std::vector<Window> SuiteWindows::readClients()
{
    const std::vector<Window> now = x_.clientList();
    std::vector<Window> fresh;
    for (Window w : now)
        if (std::find(clients_.begin(), clients_.end(), w) == clients_.end())
            fresh.push_back(w);
    clients_ = now;
    return fresh;
}
bool SuiteWindows::isClient(Window w) const { return std::find(clients_.begin(), clients_.end(), w) != clients_.end(); }
void SuiteWindows::prune()
{
    const std::vector<Window> there = x_.candidates();
    const std::set<Window> alive(there.begin(), there.end());
    // Any window neither a root child nor a client is dropped from the records.
    std::erase_if(known_, [&](const auto& entry) { return !alive.count(entry.first); });
}
void SuiteWindows::clear(const std::vector<Window>& docks)
{
    for (const auto& [w, mine] : known_) {
        // XSelectInput replaces this connection's whole mask on the window, so clearing a dock
        // here would also stop the lock seeing it map again.
        if (!mine || std::find(docks.begin(), docks.end(), w) != docks.end())
            continue;
        ErrorTrap trap(x_.d);
        XSelectInput(x_.d, w, NoEventMask);
    }
    known_.clear();
}
}  // namespace platform::kiosk
