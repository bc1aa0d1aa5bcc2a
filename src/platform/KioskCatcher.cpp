// The kiosk lock's catcher: an input-only window across the screen, above every other client's
// window, that takes the clicks and touches landing outside the area and the suite's windows while
// the pointer is confined.
#include "platform/KioskCatcher.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <set>

namespace platform::kiosk {

bool Catcher::create(const MouseRect& area, bool touch)
{
    if (w_)
        return true;
    area_ = area;
    Display* d = x_.d;
    XSetWindowAttributes wa {};
    wa.override_redirect = True;
    wa.event_mask = ButtonPressMask | ButtonReleaseMask;
    ErrorTrap trap(d);
    const Window w = XCreateWindow(d, x_.root, 0, 0, unsigned(DisplayWidth(d, DefaultScreen(d))),
                                   unsigned(DisplayHeight(d, DefaultScreen(d))), 0, 0, InputOnly, CopyFromParent,
                                   CWOverrideRedirect | CWEventMask, &wa);
    if (touch) {
        unsigned char bits[XIMaskLen(XI_TouchEnd)] = {};
        XISetMask(bits, XI_TouchBegin);
        XISetMask(bits, XI_TouchUpdate);
        XISetMask(bits, XI_TouchEnd);
        XIEventMask mask {XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(d, w, &mask, 1);
    }
    XMapRaised(d, w);
    if (trap.finish() != 0) {
        ErrorTrap t2(d);
        XDestroyWindow(d, w);
        return false;
    }
    w_ = w;
    shaped_ = false;
    return true;
}

void Catcher::destroy()
{
    if (!w_)
        return;
    ErrorTrap trap(x_.d);
    XDestroyWindow(x_.d, w_);
    w_ = 0;
}

void Catcher::restack(const std::vector<QRect>& suite)
{
    if (!w_)
        return;
    const std::vector<Window> stack = x_.childrenOf(x_.root);  // bottom to top
    std::set<Window> frames;
    bool framesRead = false;
    Window target = 0;  // the topmost window it must lie above
    for (auto it = stack.rbegin(); it != stack.rend() && *it != w_; ++it) {
        XWindowAttributes wa {};
        if (!x_.attributes(*it, wa) || wa.map_state != IsViewable)
            continue;
        if (wa.override_redirect) {
            // A popup keeps its place; a window manager's frame (it holds a client) does not.
            if (!framesRead) {
                for (Window c : x_.clientList())
                    frames.insert(x_.topOf(c));
                framesRead = true;
            }
            if (!frames.count(*it))
                continue;
        }
        target = *it;
        break;
    }
    if (target) {
        XWindowChanges wc {};
        wc.sibling = target;
        wc.stack_mode = Above;
        ErrorTrap trap(x_.d);
        XConfigureWindow(x_.d, w_, CWSibling | CWStackMode, &wc);
    }
    // The docks shown in the area: a tap on them lands here too.
    std::vector<QRect> docks;
    std::vector<Window> look = x_.clientList();
    for (Window w : stack)
        if (std::find(look.begin(), look.end(), w) == look.end())
            look.push_back(w);
    for (Window w : look) {
        QRect place;
        if (x_.hasAtom(w, x_.atoms.type, x_.atoms.dock) && x_.placeOf(w, place))
            docks.push_back(place);
    }
    if (!shaped_ || docks != docks_ || suite != suite_)
        shape(suite, docks);
    XFlush(x_.d);
}

// Input anywhere but in the area and on the suite's windows, and on the docks there.
void Catcher::shape(const std::vector<QRect>& suite, const std::vector<QRect>& docks)
{
    Display* d = x_.d;
    ErrorTrap trap(d);
    XRectangle screen {0, 0, static_cast<unsigned short>(DisplayWidth(d, DefaultScreen(d))),
                       static_cast<unsigned short>(DisplayHeight(d, DefaultScreen(d)))};
    XRectangle area {short(area_.left), short(area_.top), static_cast<unsigned short>(area_.right - area_.left),
                     static_cast<unsigned short>(area_.bottom - area_.top)};
    const auto rectangles = [](const std::vector<QRect>& list) {
        std::vector<XRectangle> out;
        for (const QRect& r : list)
            out.push_back({short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                           static_cast<unsigned short>(r.height())});
        return out;
    };
    std::vector<XRectangle> open = rectangles(suite), covered = rectangles(docks);
    open.push_back(area);
    const XserverRegion input = XFixesCreateRegion(d, &screen, 1);
    const XserverRegion hole = XFixesCreateRegion(d, open.data(), int(open.size()));
    const XserverRegion dockRegion = XFixesCreateRegion(d, covered.data(), int(covered.size()));
    XFixesSubtractRegion(d, hole, hole, dockRegion);
    XFixesSubtractRegion(d, input, input, hole);
    XFixesSetWindowShapeRegion(d, w_, ShapeInput, 0, 0, input);
    XFixesDestroyRegion(d, input);
    XFixesDestroyRegion(d, hole);
    XFixesDestroyRegion(d, dockRegion);
    const int err = trap.finish();
    if (err == 0) {
        suite_ = suite;
        docks_ = docks;
        shaped_ = true;
    }
}

}  // namespace platform::kiosk
