// The kiosk lock's tracker of the suite's windows: which windows this program and the processes
// it started made, and the window manager's clients.
#pragma once
#include "platform/KioskX11.h"

#include <map>
#include <vector>

namespace platform::kiosk {

class SuiteWindows {
public:
    explicit SuiteWindows(XConn& x) : x_(x) {}

    // Looks at windows not seen before: whether this program or a process it started made them.
    // The suite's are watched for their properties and their mapping (the events come to the
    // lock's connection).
    void track(const std::vector<Window>& windows);
    bool inSuite(Window w) const;
    // The suite's windows looked at so far.
    std::vector<Window> windows() const;
    // A window never to be counted (the lock's own input window).
    void ignore(Window w) { ignored_ = w; }

    // The window manager's client list, read afresh; returns the clients that are new.
    std::vector<Window> readClients();
    bool isClient(Window w) const;
    void clearClients() { clients_.clear(); }

    // Forgets w (destroyed).
    void forget(Window w) { known_.erase(w); }
    // Forgets every window that is gone: neither a child of the root nor a client of the window
    // manager (under a reparenting manager a client is a grandchild of the root).
    void prune();
    // Forgets everything and stops watching the suite's windows; docks stays watched.
    void clear(const std::vector<Window>& docks);
    std::size_t size() const { return known_.size(); }

private:
    XConn& x_;
    std::map<Window, bool> known_;  // windows looked at: whether the suite made them
    std::vector<Window> clients_;   // the window manager's clients when last looked at
    Window ignored_ = 0;
};

}  // namespace platform::kiosk
