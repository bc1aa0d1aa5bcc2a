// The kiosk lock's catcher: an input-only window across the screen, above every other client's
// window, that takes the clicks and touches landing outside the area and the suite's windows while
// the pointer is confined.
#pragma once
#include "platform/KioskLock.h"
#include "platform/KioskX11.h"

#include <vector>

namespace platform::kiosk {

class Catcher {
public:
    explicit Catcher(XConn& x) : x_(x) {}
    ~Catcher() { destroy(); }
    Catcher(const Catcher&) = delete;
    Catcher& operator=(const Catcher&) = delete;

    // Maps the window; the area (root coordinates) and the suite's windows are left to the
    // windows below it, except where a dock (a panel left shown) lies there. With touch, it
    // takes touches too.
    bool create(const MouseRect& area, bool touch);
    void destroy();
    Window window() const { return w_; }

    // Keeps it above every window of the window manager's clients (their frames) and every
    // window without a manager, below the popups (menus, tooltips) shown over them, open over
    // the area and suite (the places of the suite's windows) but for the docks there. Called
    // whenever a window of the root maps or restacks.
    void restack(const std::vector<QRect>& suite);

private:
    void shape(const std::vector<QRect>& suite, const std::vector<QRect>& docks);

    XConn& x_;
    Window w_ = 0;
    MouseRect area_;
    std::vector<QRect> suite_, docks_;  // what the shape was made for
    bool shaped_ = false;
};

}  // namespace platform::kiosk
