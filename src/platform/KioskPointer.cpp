// The kiosk lock's pointer fence: XFixes barriers around the area, and a safety net that puts
// back a pointer that got out all the same (absolute devices, another program's warp).
#include <QCoreApplication>
#include <QTimer>

#include "platform/KioskPointer.h"
#include <X11/extensions/XInput2.h>
#include <algorithm>
namespace platform::kiosk {
PointerFence::PointerFence(XConn& x, bool rawEvents) : x_(x)
{
    int ev = 0, er = 0;
    if (XFixesQueryExtension(x_.d, &ev, &er)) {
        int major = 5, minor = 0;
        XFixesQueryVersion(x_.d, &major, &minor);
        barriersOk_ = major >= 5;
    }
    if (rawEvents) {
        int xiEvent = 0, xiError = 0, major = 2, minor = 2;
        if (XQueryExtension(x_.d, "XInputExtension", &xiOpcode_, &xiEvent, &xiError)
            && XIQueryVersion(x_.d, &major, &minor) == Success && major >= 2) {
            xi_ = true;
            xiTouch_ = major > 2 || minor >= 2;
        }
    }
    if (QCoreApplication::instance()) {
        net_ = new QTimer;
        QObject::connect(net_, &QTimer::timeout, net_, [this] { check(); });
    }
}
PointerFence::~PointerFence()
{
    release();
    delete net_;
}
bool PointerFence::confine(const MouseRect& area, QPoint cursor, bool safetyNet)
{
    release();
    area_ = area;
    Display* d = x_.d;
    ErrorTrap trap(d);
    XWarpPointer(d, None, x_.root, 0, 0, 0, 0, cursor.x(), cursor.y());
    if (barriersOk_) {
        // Each edge reaches one pixel past the corners so that no diagonal slips through.
        const int l = area_.left, t = area_.top, r = area_.right, b = area_.bottom;
        const int edges[4][4] = {{l, t - 1, l, b + 1}, {r, t - 1, r, b + 1}, {l - 1, t, r + 1, t}, {l - 1, b, r + 1, b}};
        for (const auto& e : edges) {
            const PointerBarrier pb = XFixesCreatePointerBarrier(d, x_.root, e[0], e[1], e[2], e[3], 0, 0, nullptr);
            if (pb)
                barriers_.push_back(pb);
        }
    }
    if (trap.finish() != 0) {
        for (PointerBarrier pb : barriers_) {
            ErrorTrap t2(d);
            XFixesDestroyPointerBarrier(d, pb);
        }
        barriers_.clear();
    }
    confined_ = true;
    if ((safetyNet || barriers_.empty()) && net_)
        startNet();
    return !barriers_.empty() || netOn_;
}
void PointerFence::release()
{
    stopNet();
    for (PointerBarrier pb : barriers_) {
        ErrorTrap trap(x_.d);
        XFixesDestroyPointerBarrier(x_.d, pb);
    }
    barriers_.clear();
    confined_ = false;
    XFlush(x_.d);
}
KioskLock::NetState PointerFence::state() const { return {rawOn_, net_ && net_->isActive(), checks_}; }
bool PointerFence::isRaw(const XEvent& ev) const
{
    // Raw input is all the connection selects of XInput. An event numbered below the last
    // check's query came before it: that check saw its effect.
    return ev.type == GenericEvent && ev.xcookie.extension == xiOpcode_ && ev.xcookie.serial >= checked_;
}
void PointerFence::rawArrived()
{
    if (rawOn_)
        kick();
}
// With XInput 2 the pointer is checked when raw input arrives (absolute devices move it past
// the barriers; touch and buttons are watched too), so that a pointer at rest costs nothing.
// Without it the pointer is polled every 50 ms.
void PointerFence::startNet()
{
    netOn_ = true;
    if (xi_)
        selectRaw(true);
    net_->setSingleShot(rawOn_);
    net_->setTimerType(rawOn_ ? Qt::PreciseTimer : Qt::CoarseTimer);
    if (!rawOn_)
        net_->start(50);
    x_.takeQueued();
}
void PointerFence::stopNet()
{
    if (net_)
        net_->stop();
    if (rawOn_)
        selectRaw(false);
    netOn_ = false;
}
void PointerFence::selectRaw(bool on)
{
    unsigned char bits[XIMaskLen(XI_RawTouchUpdate)] = {};
    if (on) {
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        if (xiTouch_) {
            XISetMask(bits, XI_RawTouchBegin);
            XISetMask(bits, XI_RawTouchUpdate);
        }
    }
    XIEventMask mask {XIAllMasterDevices, int(sizeof bits), bits};
    ErrorTrap trap(x_.d);
    XISelectEvents(x_.d, x_.root, &mask, 1);
    rawOn_ = trap.finish() == 0 && on;
}
// One check for a batch of raw events, and no two closer than kGapMs: a batch within the gap
// waits for the timer, which then checks once for all that came meanwhile.
void PointerFence::kick()
{
    if (net_->isActive())
        return;
    const qint64 since = lastCheck_.isValid() ? lastCheck_.elapsed() : kGapMs;
    if (since >= kGapMs)
        check();
    else
        net_->start(int(kGapMs - since));
}
// Puts the pointer back inside the area when something took it out.
void PointerFence::check()
{
    if (!confined_)
        return;
    ++checks_;
    lastCheck_.start();
    {
        Window r = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        ErrorTrap trap(x_.d);  // the query's reply settles it unless the pointer is moved
        checked_ = NextRequest(x_.d);
        if (XQueryPointer(x_.d, x_.root, &r, &child, &x, &y, &wx, &wy, &mask) && r == x_.root) {
            const int cx = std::clamp(x, area_.left, area_.right - 1);
            const int cy = std::clamp(y, area_.top, area_.bottom - 1);
            if (cx != x || cy != y)
                XWarpPointer(x_.d, None, x_.root, 0, 0, 0, 0, cx, cy);
        }
    }
    x_.takeQueued();
}
}  // namespace platform::kiosk