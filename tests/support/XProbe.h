// X11 probes shared by the tests that check the desktop lock from another client.
#pragma once
#include <QtGlobal>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qztest {

// The last X error seen while recordXErrors is installed.
inline int& lastXError()
{
    static int code = 0;
    return code;
}

inline int recordXErrors(Display*, XErrorEvent* e)
{
    lastXError() = e->error_code;
    return 0;
}

// Whether this client may take the passive grab of sym with mods on the root (and gives it back).
inline bool canGrab(Display* dpy, KeySym sym, unsigned mods)
{
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XSync(dpy, False);
    lastXError() = 0;
    XErrorHandler old = XSetErrorHandler(recordXErrors);
    XGrabKey(dpy, code, mods, DefaultRootWindow(dpy), True, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    XSetErrorHandler(old);
    const bool ok = lastXError() == 0;
    if (ok) {
        XUngrabKey(dpy, code, mods, DefaultRootWindow(dpy));
        XSync(dpy, False);
    } else if (lastXError() != BadAccess) {
        qWarning("unexpected X error %d", lastXError());
    }
    return ok;
}

inline bool canGrabAltTab(Display* dpy) { return canGrab(dpy, XK_Tab, Mod1Mask); }

}  // namespace qztest
