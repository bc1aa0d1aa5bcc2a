// The kiosk lock's pointer fence: XFixes barriers around the area, and a safety net that puts
// back a pointer that got out all the same (absolute devices, another program's warp).
#pragma once
#include "platform/KioskLock.h"
#include "platform/KioskX11.h"

#include <QElapsedTimer>

#include <vector>

#include <X11/extensions/Xfixes.h>

class QTimer;

namespace platform::kiosk {

class PointerFence {
public:
    // Without rawEvents the safety net polls as on a server without XInput 2.
    PointerFence(XConn& x, bool rawEvents);
    ~PointerFence();
    PointerFence(const PointerFence&) = delete;
    PointerFence& operator=(const PointerFence&) = delete;

    // area and cursor in root coordinates. Returns false when nothing could confine the pointer.
    bool confine(const MouseRect& area, QPoint cursor, bool safetyNet);
    void release();
    bool confined() const { return confined_; }

    // XInput 2.2 is there: the server reports touches.
    bool touch() const { return xiTouch_; }
    // Whether ev is raw input that came after the last check; rawArrived, once for a batch of
    // them, has the pointer checked soon.
    bool isRaw(const XEvent& ev) const;
    void rawArrived();
    KioskLock::NetState state() const;

private:
    void startNet();
    void stopNet();
    void selectRaw(bool on);
    void kick();
    void check();

    static constexpr qint64 kGapMs = 16;

    XConn& x_;
    bool barriersOk_ = false;
    bool xi_ = false;       // XInput 2 is there (and wanted)
    bool xiTouch_ = false;  // XInput 2.2: touch events
    int xiOpcode_ = -1;
    QTimer* net_ = nullptr;  // the poll, or the wait for the end of a gap between checks
    bool netOn_ = false;
    bool rawOn_ = false;         // raw input selected on the root window
    unsigned long checked_ = 0;  // the request number of the last check's query
    QElapsedTimer lastCheck_;
    int checks_ = 0;
    std::vector<PointerBarrier> barriers_;
    MouseRect area_;
    bool confined_ = false;
};

}  // namespace platform::kiosk
