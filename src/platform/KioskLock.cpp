// Kiosk lock of the desktop on X11: dock windows hidden, pointer confined, system shortcuts taken.
#include "platform/KioskLock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {

MouseRect computeMouseArea(int width, int height)
{
    const int left = width / 2 - 320;
    const int top = height / 2 - 240;
    return MouseRect {left, top, left + 640, top + 480};
}

QPoint computeCursorPoint(int width, int height) { return QPoint(width / 2, height / 2 - 144); }

namespace {

// Collects the errors of one display during a block of requests instead of letting
// Xlib's default handler end the program. It waits for the server only while requests are
// outstanding: a block that ends with a reply costs no round trip of its own.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : d_(d)
    {
        settle();
        prevDisplay_ = display_;
        prevError_ = error_;
        display_ = d_;
        error_ = 0;
        old_ = XSetErrorHandler(&ErrorTrap::handler);
        if (old_ != &ErrorTrap::handler)
            outer_ = old_;
    }
    // Waits for the server to answer everything sent so far; returns the first error code.
    int finish()
    {
        if (done_)
            return code_;
        settle();
        code_ = error_;
        XSetErrorHandler(old_);
        display_ = prevDisplay_;
        error_ = prevError_;
        done_ = true;
        return code_;
    }
    ~ErrorTrap() { finish(); }

private:
    // A reply, an error or an event carries the number of the last request the server
    // handled; any error of the requests up to it has been handled already.
    void settle()
    {
        if (NextRequest(d_) - 1 != LastKnownRequestProcessed(d_))
            XSync(d_, False);
    }

    static int handler(Display* d, XErrorEvent* e)
    {
        if (d == display_) {
            if (!error_)
                error_ = e->error_code;
            return 0;
        }
        return outer_ ? outer_(d, e) : 0;
    }

    Display* d_;
    Display* prevDisplay_ = nullptr;
    int prevError_ = 0;
    XErrorHandler old_ = nullptr;
    bool done_ = false;
    int code_ = 0;
    static inline Display* display_ = nullptr;
    static inline int error_ = 0;
    static inline XErrorHandler outer_ = nullptr;
};

void sayOnce(const QString& reason)
{
    static bool told = false;
    if (told)
        return;
    told = true;
    std::fprintf(stderr, "Kiosk lock off: %s; the desktop is not locked.\n", reason.toLocal8Bit().constData());
}

class NullKioskLock final : public KioskLock {
public:
    explicit NullKioskLock(const QString& reason) { sayOnce(reason); }
    bool isNull() const override { return true; }
    QRect screenGeometry() const override
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
            return QGuiApplication::primaryScreen()->geometry();
        return QRect();
    }
    int hideDocks() override { return 0; }
    void showDocks() override {}
    bool confinePointer(const MouseRect&, QPoint, bool) override { return false; }
    void releasePointer() override {}
    int blockKeys() override { return 0; }
    void unblockKeys() override {}
};

// The primary output through RandR when the library is there (loaded at run time, so
// the lock needs nothing beyond Xlib, XFixes and XInput to link).
bool primaryOutputGeometry(Display* d, Window root, QRect& out)
{
    static void* lib = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    using QueryExt = Bool (*)(Display*, int*, int*);
    using QueryVer = Status (*)(Display*, int*, int*);
    using GetPrimary = RROutput (*)(Display*, Window);
    using GetRes = XRRScreenResources* (*)(Display*, Window);
    using FreeRes = void (*)(XRRScreenResources*);
    using GetOut = XRROutputInfo* (*)(Display*, XRRScreenResources*, RROutput);
    using FreeOut = void (*)(XRROutputInfo*);
    using GetCrtc = XRRCrtcInfo* (*)(Display*, XRRScreenResources*, RRCrtc);
    using FreeCrtc = void (*)(XRRCrtcInfo*);
    auto queryExt = reinterpret_cast<QueryExt>(dlsym(lib, "XRRQueryExtension"));
    auto queryVer = reinterpret_cast<QueryVer>(dlsym(lib, "XRRQueryVersion"));
    auto getPrimary = reinterpret_cast<GetPrimary>(dlsym(lib, "XRRGetOutputPrimary"));
    auto getRes = reinterpret_cast<GetRes>(dlsym(lib, "XRRGetScreenResourcesCurrent"));
    auto freeRes = reinterpret_cast<FreeRes>(dlsym(lib, "XRRFreeScreenResources"));
    auto getOut = reinterpret_cast<GetOut>(dlsym(lib, "XRRGetOutputInfo"));
    auto freeOut = reinterpret_cast<FreeOut>(dlsym(lib, "XRRFreeOutputInfo"));
    auto getCrtc = reinterpret_cast<GetCrtc>(dlsym(lib, "XRRGetCrtcInfo"));
    auto freeCrtc = reinterpret_cast<FreeCrtc>(dlsym(lib, "XRRFreeCrtcInfo"));
    if (!queryExt || !queryVer || !getPrimary || !getRes || !freeRes || !getOut || !freeOut || !getCrtc || !freeCrtc)
        return false;
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!queryExt(d, &ev, &er) || !queryVer(d, &major, &minor) || major < 1 || (major == 1 && minor < 3))
        return false;
    ErrorTrap trap(d);
    bool ok = false;
    const RROutput primary = getPrimary(d, root);
    if (primary) {
        if (XRRScreenResources* res = getRes(d, root)) {
            if (XRROutputInfo* info = getOut(d, res, primary)) {
                if (info->crtc) {
                    if (XRRCrtcInfo* crtc = getCrtc(d, res, info->crtc)) {
                        if (crtc->width > 0 && crtc->height > 0) {
                            out = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                            ok = true;
                        }
                        freeCrtc(crtc);
                    }
                }
                freeOut(info);
            }
            freeRes(res);
        }
    }
    return trap.finish() == 0 && ok;
}

class X11KioskLock final : public KioskLock {
public:
    X11KioskLock(Display* d, bool rawEvents) : d_(d), root_(DefaultRootWindow(d))
    {
        int ev = 0, er = 0;
        if (XFixesQueryExtension(d_, &ev, &er)) {
            int major = 5, minor = 0;
            XFixesQueryVersion(d_, &major, &minor);
            barriers_ok_ = major >= 5;
        }
        if (!primaryOutputGeometry(d_, root_, screen_))
            screen_ = QRect(0, 0, DisplayWidth(d_, DefaultScreen(d_)), DisplayHeight(d_, DefaultScreen(d_)));
        if (rawEvents) {
            int ev = 0, er = 0, major = 2, minor = 2;
            if (XQueryExtension(d_, "XInputExtension", &xiOpcode_, &ev, &er)
                && XIQueryVersion(d_, &major, &minor) == Success && major >= 2) {
                xi_ = true;
                xiTouch_ = major > 2 || minor >= 2;
            }
        }
        if (QCoreApplication::instance()) {
            // Whatever the server sends this connection is read: raw input wakes the safety
            // net, the rest is dropped.
            notifier_ = new QSocketNotifier(ConnectionNumber(d_), QSocketNotifier::Read);
            QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
            net_ = new QTimer;
            QObject::connect(net_, &QTimer::timeout, net_, [this] { check(); });
        }
    }

    ~X11KioskLock() override
    {
        restoreAll();
        delete notifier_;
        delete net_;
        XCloseDisplay(d_);
    }

    bool isNull() const override { return false; }
    QRect screenGeometry() const override { return screen_; }
    NetState netState() const override { return {rawOn_, net_ && net_->isActive(), checks_}; }

    int hideDocks() override
    {
        const Atom type = XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False);
        const Atom dock = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        for (Window w : candidates()) {
            if (std::find(docks_.begin(), docks_.end(), w) != docks_.end())
                continue;
            ErrorTrap trap(d_);
            XWindowAttributes wa {};
            if (!XGetWindowAttributes(d_, w, &wa) || wa.map_state != IsViewable || !hasAtom(w, type, dock))
                continue;
            // In the save-set first: if this program dies, the server maps the window again.
            XAddToSaveSet(d_, w);
            XUnmapWindow(d_, w);
            if (trap.finish() == 0)
                docks_.push_back(w);
        }
        takeQueued();
        return int(docks_.size());
    }

    void showDocks() override
    {
        for (Window w : docks_) {
            ErrorTrap trap(d_);  // a window gone meanwhile gives BadWindow: ignored
            XMapWindow(d_, w);
            XRemoveFromSaveSet(d_, w);
        }
        docks_.clear();
        XFlush(d_);
        takeQueued();
    }

    bool confinePointer(const MouseRect& a, QPoint cursor, bool safetyNet) override
    {
        releasePointer();
        const int ox = screen_.x(), oy = screen_.y();
        area_ = MouseRect {a.left + ox, a.top + oy, a.right + ox, a.bottom + oy};
        ErrorTrap trap(d_);
        XWarpPointer(d_, None, root_, 0, 0, 0, 0, cursor.x() + ox, cursor.y() + oy);
        if (barriers_ok_) {
            // Each edge reaches one pixel past the corners so that no diagonal slips through.
            const int l = area_.left, t = area_.top, r = area_.right, b = area_.bottom;
            const int edges[4][4] = {{l, t - 1, l, b + 1}, {r, t - 1, r, b + 1}, {l - 1, t, r + 1, t}, {l - 1, b, r + 1, b}};
            for (const auto& e : edges) {
                const PointerBarrier pb = XFixesCreatePointerBarrier(d_, root_, e[0], e[1], e[2], e[3], 0, 0, nullptr);
                if (pb)
                    barriers_.push_back(pb);
            }
        }
        if (trap.finish() != 0) {
            for (PointerBarrier pb : barriers_) {
                ErrorTrap t2(d_);
                XFixesDestroyPointerBarrier(d_, pb);
            }
            barriers_.clear();
        }
        confined_ = true;
        if ((safetyNet || barriers_.empty()) && net_)
            startNet();
        return !barriers_.empty() || netOn_;
    }

    void releasePointer() override
    {
        stopNet();
        for (PointerBarrier pb : barriers_) {
            ErrorTrap trap(d_);
            XFixesDestroyPointerBarrier(d_, pb);
        }
        barriers_.clear();
        confined_ = false;
        XFlush(d_);
    }

    int blockKeys() override
    {
        if (!grabs_.empty())
            return int(grabs_.size());
        const unsigned alt = modifierMaskOf(XK_Alt_L, Mod1Mask);
        const unsigned num = modifierMaskOf(XK_Num_Lock, 0);
        struct Combo {
            KeySym sym;
            unsigned mods;
            const char* name;
        };
        const Combo combos[] = {
            {XK_Tab, alt, "Alt+Tab"},
            {XK_Tab, alt | ShiftMask, "Alt+Shift+Tab"},
            {XK_Escape, alt, "Alt+Esc"},
            {XK_Escape, ControlMask, "Ctrl+Esc"},
            {XK_Super_L, AnyModifier, "Super_L"},
            {XK_Super_R, AnyModifier, "Super_R"},
            {XK_F1, alt, "Alt+F1"},
            {XK_F2, alt, "Alt+F2"},
            {XK_Delete, ControlMask | alt, "Ctrl+Alt+Delete"},
        };
        std::vector<unsigned> variants {0, LockMask};
        if (num)
            variants.insert(variants.end(), {num, num | LockMask});
        QStringList heldElsewhere;
        for (const Combo& c : combos) {
            const KeyCode kc = XKeysymToKeycode(d_, c.sym);
            if (!kc)
                continue;
            bool refused = false;
            for (unsigned v : variants) {
                if (c.mods == AnyModifier && v)
                    break;
                const unsigned m = c.mods == AnyModifier ? AnyModifier : (c.mods | v);
                ErrorTrap trap(d_);  // BadAccess: another client holds it already
                XGrabKey(d_, kc, m, root_, True, GrabModeAsync, GrabModeAsync);
                if (trap.finish() == 0)
                    grabs_.push_back({kc, m});
                else
                    refused = true;
            }
            const QString name = QString::fromLatin1(c.name);
            if (refused && !told_.contains(name)) {
                told_ << name;
                heldElsewhere << name;
            }
        }
        // Whoever sets up the kiosk learns which shortcuts stay with another program (a window
        // manager, usually), once for each.
        if (!heldElsewhere.isEmpty())
            std::fprintf(stderr, "Kiosk lock: another program holds %s; the lock cannot take %s.\n",
                         heldElsewhere.join(QStringLiteral(", ")).toLocal8Bit().constData(),
                         heldElsewhere.size() == 1 ? "it" : "them");
        takeQueued();
        return int(grabs_.size());
    }

    void unblockKeys() override
    {
        for (const auto& g : grabs_) {
            ErrorTrap trap(d_);
            XUngrabKey(d_, g.first, g.second, root_);
        }
        grabs_.clear();
        XFlush(d_);
        takeQueued();
    }

private:
    void drain()
    {
        bool moved = false;
        while (XPending(d_) > 0) {
            XEvent ev;
            XNextEvent(d_, &ev);
            // Raw input is all this connection selects of XInput. An event numbered below the
            // last check's query came before it: that check saw its effect.
            if (ev.type == GenericEvent && ev.xcookie.extension == xiOpcode_ && ev.xcookie.serial >= checked_)
                moved = true;
        }
        if (moved && rawOn_)
            kick();
    }

    // Events read while waiting for a reply stay in Xlib's queue, where the socket notifier
    // does not see them.
    void takeQueued()
    {
        if (XEventsQueued(d_, QueuedAlready) > 0)
            drain();
    }

    std::vector<Window> candidates()
    {
        std::vector<Window> out;
        ErrorTrap trap(d_);
        Window rootRet = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d_, root_, &rootRet, &parent, &children, &n) && children) {
            out.assign(children, children + n);
            XFree(children);
        }
        const Atom clientList = XInternAtom(d_, "_NET_CLIENT_LIST", False);
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, root_, clientList, 0, 4096, False, XA_WINDOW, &actual, &format, &count, &after, &data)
                == Success
            && data) {
            if (actual == XA_WINDOW && format == 32) {
                const auto* w = reinterpret_cast<const unsigned long*>(data);
                for (unsigned long i = 0; i < count; ++i)
                    if (std::find(out.begin(), out.end(), Window(w[i])) == out.end())
                        out.push_back(Window(w[i]));
            }
            XFree(data);
        }
        return out;
    }

    bool hasAtom(Window w, Atom property, Atom wanted)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(d_, w, property, 0, 64, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success
            && data) {
            if (actual == XA_ATOM && format == 32) {
                const auto* a = reinterpret_cast<const unsigned long*>(data);
                found = std::find(a, a + count, wanted) != a + count;
            }
            XFree(data);
        }
        return found;
    }

    unsigned modifierMaskOf(KeySym sym, unsigned fallback)
    {
        const KeyCode kc = XKeysymToKeycode(d_, sym);
        XModifierKeymap* map = XGetModifierMapping(d_);
        unsigned mask = 0;
        if (map && kc) {
            for (int mod = 0; mod < 8 && !mask; ++mod)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (map->modifiermap[mod * map->max_keypermod + k] == kc) {
                        mask = 1u << mod;
                        break;
                    }
        }
        if (map)
            XFreeModifiermap(map);
        return mask ? mask : fallback;
    }

    // With XInput 2 the pointer is checked when raw input arrives (absolute devices move it
    // past the barriers; touch and buttons are watched too), so that a pointer at rest costs
    // nothing. Without it the pointer is polled every 50 ms.
    void startNet()
    {
        netOn_ = true;
        if (xi_)
            selectRaw(true);
        net_->setSingleShot(rawOn_);
        net_->setTimerType(rawOn_ ? Qt::PreciseTimer : Qt::CoarseTimer);
        if (!rawOn_)
            net_->start(50);
        takeQueued();
    }

    void stopNet()
    {
        if (net_)
            net_->stop();
        if (rawOn_)
            selectRaw(false);
        netOn_ = false;
    }

    void selectRaw(bool on)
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
        ErrorTrap trap(d_);
        XISelectEvents(d_, root_, &mask, 1);
        rawOn_ = trap.finish() == 0 && on;
    }

    // One check for a batch of raw events, and no two closer than kGapMs: a batch within the
    // gap waits for the timer, which then checks once for all that came meanwhile.
    void kick()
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
    void check()
    {
        if (!confined_)
            return;
        ++checks_;
        lastCheck_.start();
        {
            Window r = 0, child = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            ErrorTrap trap(d_);  // the query's reply settles it unless the pointer is moved
            checked_ = NextRequest(d_);
            if (XQueryPointer(d_, root_, &r, &child, &x, &y, &wx, &wy, &mask) && r == root_) {
                const int cx = std::clamp(x, area_.left, area_.right - 1);
                const int cy = std::clamp(y, area_.top, area_.bottom - 1);
                if (cx != x || cy != y)
                    XWarpPointer(d_, None, root_, 0, 0, 0, 0, cx, cy);
            }
        }
        takeQueued();
    }

    static constexpr qint64 kGapMs = 16;

    Display* d_;
    Window root_;
    QRect screen_;
    bool barriers_ok_ = false;
    bool xi_ = false;       // XInput 2 is there (and wanted)
    bool xiTouch_ = false;  // XInput 2.2: touch events
    int xiOpcode_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* net_ = nullptr;  // the poll, or the wait for the end of a gap between checks
    bool netOn_ = false;
    bool rawOn_ = false;  // raw input selected on the root window
    unsigned long checked_ = 0;  // the request number of the last check's query
    QElapsedTimer lastCheck_;
    int checks_ = 0;
    std::vector<Window> docks_;
    std::vector<PointerBarrier> barriers_;
    std::vector<std::pair<KeyCode, unsigned>> grabs_;
    QStringList told_;  // shortcuts already named as held by another client
    MouseRect area_;
    bool confined_ = false;
};

}  // namespace

std::unique_ptr<KioskLock> KioskLock::create(const QString& displayName, bool rawEvents)
{
    QByteArray name = displayName.toLocal8Bit();
    if (name.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
            return std::make_unique<NullKioskLock>(QStringLiteral("Wayland session"));
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())
            && QGuiApplication::platformName() != QLatin1String("xcb"))
            return std::make_unique<NullKioskLock>(QStringLiteral("platform %1 is not X11").arg(QGuiApplication::platformName()));
        name = qgetenv("DISPLAY");
        if (name.isEmpty())
            return std::make_unique<NullKioskLock>(QStringLiteral("no X11 display"));
    }
    Display* d = XOpenDisplay(name.constData());
    if (!d)
        return std::make_unique<NullKioskLock>(QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(name)));
    return std::make_unique<X11KioskLock>(d, rawEvents);
}

}  // namespace platform
