// Kiosk lock of the desktop on X11: dock windows hidden, pointer confined, system shortcuts taken.
#include "platform/KioskLock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include "platform/Process.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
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
    // With failed, the request number of every failed request is added to it.
    explicit ErrorTrap(Display* d, std::vector<unsigned long>* failed = nullptr) : d_(d)
    {
        settle();
        prevDisplay_ = display_;
        prevError_ = error_;
        prevFailed_ = failed_;
        display_ = d_;
        error_ = 0;
        failed_ = failed;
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
        failed_ = prevFailed_;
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
            if (failed_)
                failed_->push_back(e->serial);
            return 0;
        }
        return outer_ ? outer_(d, e) : 0;
    }

    Display* d_;
    Display* prevDisplay_ = nullptr;
    int prevError_ = 0;
    std::vector<unsigned long>* prevFailed_ = nullptr;
    XErrorHandler old_ = nullptr;
    bool done_ = false;
    int code_ = 0;
    static inline Display* display_ = nullptr;
    static inline int error_ = 0;
    static inline std::vector<unsigned long>* failed_ = nullptr;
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

// X-Resource 1.2, loaded at run time like RandR: the process of the client that made a window,
// as the server knows it (for clients on this machine).
struct XResApi {
    Bool (*queryExtension)(Display*, int*, int*) = nullptr;
    Status (*queryVersion)(Display*, int*, int*) = nullptr;
    Status (*queryClientIds)(Display*, long, XResClientIdSpec*, long*, XResClientIdValue**) = nullptr;
    pid_t (*clientPid)(XResClientIdValue*) = nullptr;
    void (*destroyIds)(long, XResClientIdValue*) = nullptr;
};

const XResApi* xresOn(Display* d)
{
    static const XResApi api = [] {
        XResApi a;
        if (void* lib = dlopen("libXRes.so.1", RTLD_NOW | RTLD_LOCAL)) {
            a.queryExtension = reinterpret_cast<decltype(a.queryExtension)>(dlsym(lib, "XResQueryExtension"));
            a.queryVersion = reinterpret_cast<decltype(a.queryVersion)>(dlsym(lib, "XResQueryVersion"));
            a.queryClientIds = reinterpret_cast<decltype(a.queryClientIds)>(dlsym(lib, "XResQueryClientIds"));
            a.clientPid = reinterpret_cast<decltype(a.clientPid)>(dlsym(lib, "XResGetClientPid"));
            a.destroyIds = reinterpret_cast<decltype(a.destroyIds)>(dlsym(lib, "XResClientIdsDestroy"));
        }
        return a;
    }();
    if (!api.queryExtension || !api.queryVersion || !api.queryClientIds || !api.clientPid || !api.destroyIds)
        return nullptr;
    int ev = 0, er = 0, major = 1, minor = 2;
    if (!api.queryExtension(d, &ev, &er) || !api.queryVersion(d, &major, &minor) || major < 1 || (major == 1 && minor < 2))
        return nullptr;
    return &api;
}

// How a shortcut is named to whoever sets up the kiosk: "Ctrl+Alt+Left", "Alt+Esc", "Print".
QString comboName(KeySym sym, unsigned mods, unsigned alt, unsigned super)
{
    QStringList parts;
    if (mods != AnyModifier) {
        if (mods & ControlMask)
            parts << QStringLiteral("Ctrl");
        if (mods & alt)
            parts << QStringLiteral("Alt");
        if (mods & ShiftMask)
            parts << QStringLiteral("Shift");
        if (mods & super)
            parts << QStringLiteral("Super");
    }
    const char* raw = XKeysymToString(sym);
    QString key = raw ? QString::fromLatin1(raw) : QStringLiteral("0x%1").arg(sym, 0, 16);
    if (key == QLatin1String("Escape"))
        key = QStringLiteral("Esc");
    else if (key == QLatin1String("space"))
        key = QStringLiteral("Space");
    else if (key.size() == 1)
        key = key.toUpper();
    parts << key;
    return parts.join(QLatin1Char('+'));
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
            int xiEvent = 0, xiError = 0, major = 2, minor = 2;
            if (XQueryExtension(d_, "XInputExtension", &xiOpcode_, &xiEvent, &xiError)
                && XIQueryVersion(d_, &major, &minor) == Success && major >= 2) {
                xi_ = true;
                xiTouch_ = major > 2 || minor >= 2;
            }
        }
        xres_ = xresOn(d_);
        const char* names[] = {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_CLIENT_LIST",
                               "_NET_CLIENT_LIST_STACKING", "_NET_WM_DESKTOP", "_NET_WM_PID", "_NET_ACTIVE_WINDOW",
                               "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME", "UTF8_STRING", "WM_STATE",
                               "_NET_SHOWING_DESKTOP", "_NET_RESTACK_WINDOW", "_NET_MOVERESIZE_WINDOW",
                               "_NET_WM_WINDOW_TYPE_DESKTOP"};
        Atom a[std::size(names)] = {};
        XInternAtoms(d_, const_cast<char**>(names), int(std::size(names)), False, a);
        atoms_ = Atoms {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14]};
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            host_ = QByteArray(host);
        if (QCoreApplication::instance()) {
            // Whatever the server sends this connection is read: raw input wakes the safety
            // net, windows that map are looked at while docks are hidden or the desktops
            // kept, the rest is dropped.
            notifier_ = new QSocketNotifier(ConnectionNumber(d_), QSocketNotifier::Read);
            QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
            net_ = new QTimer;
            QObject::connect(net_, &QTimer::timeout, net_, [this] { check(); });
            guard_ = new QTimer;
            guard_->setSingleShot(true);
            QObject::connect(guard_, &QTimer::timeout, guard_, [this] { guardSuite(); });
            drag_ = new QTimer;
            QObject::connect(drag_, &QTimer::timeout, drag_, [this] { dragTick(); });
        }
    }

    ~X11KioskLock() override
    {
        restoreAll();
        delete notifier_;
        delete net_;
        delete guard_;
        delete drag_;
        XCloseDisplay(d_);
    }

    bool isNull() const override { return false; }
    QRect screenGeometry() const override { return screen_; }
    NetState netState() const override { return {rawOn_, net_ && net_->isActive(), checks_}; }

    int hideDocks() override
    {
        hidingDocks_ = true;
        watchRoot();
        for (Window w : candidates())
            hideIfDock(w);
        takeQueued();
        return int(docks_.size());
    }

    void showDocks() override
    {
        hidingDocks_ = false;
        watchRoot();
        for (Window w : docks_) {
            ErrorTrap trap(d_);  // a window gone meanwhile gives BadWindow: ignored
            XSelectInput(d_, w, NoEventMask);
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
        catchOutside(true);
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
        catchOutside(false);
        XFlush(d_);
    }

    int blockKeys() override
    {
        if (!grabs_.empty())
            return int(grabs_.size());
        keepingDesktops_ = true;
        watchRoot();
        keepOnAllDesktops(clientList());

        const unsigned alt = modifierMaskOf(XK_Alt_L, Mod1Mask);
        const unsigned super = modifierMaskOf(XK_Super_L, Mod4Mask);
        alt_ = alt;
        super_ = super;
        const unsigned num = modifierMaskOf(XK_Num_Lock, 0);
        std::vector<unsigned> variants {0, LockMask};
        if (num)
            variants.insert(variants.end(), {num, num | LockMask});
        // Looked at before the lock's own grabs, which the probe would otherwise take away.
        const std::vector<std::pair<KeyCode, unsigned>> held = heldElsewhere(variants, alt, super);

        struct Combo {
            KeySym sym;
            unsigned mods;
        };
        const Combo combos[] = {
            {XK_Tab, alt},           {XK_Tab, alt | ShiftMask}, {XK_Escape, alt}, {XK_Escape, ControlMask},
            {XK_Super_L, AnyModifier}, {XK_Super_R, AnyModifier}, {XK_F1, alt},  {XK_F2, alt},
            {XK_Delete, ControlMask | alt},
        };
        QStringList names;  // what stays with another client
        int superHeld = 0;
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
            if (refused)
                names << comboName(c.sym, c.mods, alt, super);
            else if (c.sym == XK_Super_L || c.sym == XK_Super_R)
                ++superHeld;
        }
        // While both Super keys are held here, a combination with Super reaches nobody else.
        std::map<KeyCode, std::vector<unsigned>> byKey;
        for (const auto& [kc, mods] : held)
            if (superHeld < 2 || !(mods & super))
                byKey[kc].push_back(mods);
        const size_t allCombos = superHeld < 2 ? 16 : 8;
        for (const auto& [kc, list] : byKey) {
            const KeySym sym = XkbKeycodeToKeysym(d_, kc, 0, 0);
            if (list.size() == allCombos) {
                names << comboName(sym, 0, alt, super) + QStringLiteral(" with any modifiers");
                continue;
            }
            for (unsigned mods : list)
                names << comboName(sym, mods, alt, super);
        }
        names.removeDuplicates();
        QStringList fresh;
        for (const QString& n : std::as_const(names))
            if (!told_.contains(n))
                fresh << n;
        told_ << fresh;
        // Whoever sets up the kiosk learns which shortcuts stay with another program (a window
        // manager, usually), once for each.
        if (!fresh.isEmpty()) {
            const QString wm = windowManagerName();
            const QString manager = wm.isEmpty() ? QString() : QStringLiteral("; the window manager here is \"%1\"").arg(wm);
            std::fprintf(stderr, "Kiosk lock: another client holds %s; the lock cannot take %s (X does not name the holder%s).\n",
                         qPrintable(fresh.join(QStringLiteral(", "))), fresh.size() == 1 ? "it" : "them", qPrintable(manager));
        }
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
        keepingDesktops_ = false;
        if (guard_)
            guard_->stop();
        if (drag_)
            drag_->stop();
        places_.clear();
        keyboard_ = 0;
        watchRoot();
        forgetSuite();
        XFlush(d_);
        takeQueued();
    }

    void keepFocusOnChildren(bool on) override
    {
        focusOnChildren_ = on;
        watchRoot();
        XFlush(d_);
        takeQueued();
    }

private:
    struct Atoms {
        Atom type, dock, clientList, clientListStacking, wmDesktop, wmPid, activeWindow, wmCheck, wmName, utf8,
            wmState, showingDesktop, restack, moveResize, desktop;
    };

    void drain()
    {
        // What is done for the events may read further ones into Xlib's queue while it waits
        // for a reply: they are taken in the next round.
        do
            drainOnce();
        while (XEventsQueued(d_, QueuedAlready) > 0);
    }

    void drainOnce()
    {
        bool moved = false;
        bool clientsChanged = false;
        bool activeChanged = false;
        bool restacked = false;  // a window of the root changed its place, size or stacking, or went
        bool stateChanged = false;  // a window of the suite was iconified, or the desktop shown
        std::vector<Window> mapped;  // windows that mapped, or whose desktop changed
        while (XPending(d_) > 0) {
            XEvent ev;
            XNextEvent(d_, &ev);
            switch (ev.type) {
            case GenericEvent:
                // Raw input is all this connection selects of XInput. An event numbered below
                // the last check's query came before it: that check saw its effect.
                if (ev.xcookie.extension == xiOpcode_ && ev.xcookie.serial >= checked_)
                    moved = true;
                break;
            case MapNotify:
                mapped.push_back(ev.xmap.window);
                restacked = true;
                break;
            case ConfigureNotify:
            case UnmapNotify:
                restacked = true;
                break;
            case DestroyNotify:
                suite_.erase(ev.xdestroywindow.window);
                places_.erase(ev.xdestroywindow.window);
                lowered_.erase(ev.xdestroywindow.window);
                restacked = true;
                break;
            case PropertyNotify:
                if (ev.xproperty.window == root_ && ev.xproperty.atom == atoms_.clientList)
                    clientsChanged = true;
                else if (ev.xproperty.window == root_ && ev.xproperty.atom == atoms_.activeWindow)
                    activeChanged = true;
                else if (ev.xproperty.atom == atoms_.wmDesktop)
                    mapped.push_back(ev.xproperty.window);
                else if (ev.xproperty.atom == atoms_.wmState || ev.xproperty.atom == atoms_.showingDesktop)
                    stateChanged = true;
                break;
            default:
                break;
            }
        }
        if (moved && rawOn_)
            kick();
        if (!mapped.empty() || clientsChanged)
            keepUp(mapped, clientsChanged);
        if (catcher_ && restacked)
            stackCatcher();
        if (keepingDesktops_ && restacked)
            checkPlaces();
        if (activeChanged && (focusOnChildren_ || keepingDesktops_)) {
            const std::vector<Window> active = windowList(root_, atoms_.activeWindow);
            const Window w = active.size() == 1 ? active.front() : 0;
            if (w && focusOnChildren_ && pidOf(w) == self_)
                activateChildWindow();
            if (keepingDesktops_ && inSuite(w))
                keyboard_ = w;
        }
        // The suite is looked at again once the window manager has done what it was asked.
        if (keepingDesktops_ && (stateChanged || activeChanged || clientsChanged || restacked) && guard_
            && !guard_->isActive())
            guard_->start(kGuardMs);
    }

    // Gives the keyboard to the topmost viewable window of a process this program started,
    // asking the window manager as a pager asks it (obeyed even where programs are kept from
    // taking the focus themselves).
    void activateChildWindow()
    {
        const std::vector<Window> stack = windowList(root_, atoms_.clientListStacking);  // bottom to top
        std::vector<pid_t> children;
        bool read = false;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            const Window w = *it;
            const pid_t pid = pidOf(w);
            if (pid <= 0 || pid == self_)
                continue;
            if (!read) {
                children = descendants();
                read = true;
            }
            if (std::find(children.begin(), children.end(), pid) == children.end())
                continue;
            ErrorTrap trap(d_);
            XWindowAttributes wa {};
            if (XGetWindowAttributes(d_, w, &wa) && wa.map_state == IsViewable) {
                sendToRoot(w, atoms_.activeWindow, {2, CurrentTime, 0});
                XFlush(d_);
                return;
            }
        }
    }

    // Hides the docks and keeps the suite on every desktop among windows that changed.
    void keepUp(const std::vector<Window>& mapped, bool clientsChanged)
    {
        if (inKeepUp_)
            return;  // an event read while handling others: its window is looked at now anyway
        inKeepUp_ = true;
        std::vector<Window> clients;  // the window manager's new clients
        if (clientsChanged) {
            const std::vector<Window> now = clientList();
            for (Window w : now)
                if (std::find(clients_.begin(), clients_.end(), w) == clients_.end())
                    clients.push_back(w);
            clients_ = now;
            // A window no longer listed is forgotten (its number may come back for another).
            std::erase_if(suite_, [&](const auto& entry) {
                return std::find(now.begin(), now.end(), entry.first) == now.end();
            });
        }
        if (hidingDocks_) {
            for (Window w : mapped) {
                hideIfDock(w);
                // A window manager's frame: the dock is inside.
                for (Window c : childrenOf(w))
                    hideIfDock(c);
            }
            for (Window w : clients)
                hideIfDock(w);
        }
        if (tracking()) {
            // Windows of the root that map: the suite's own (without a window manager) count.
            track(mapped);
            std::vector<Window> look = clients;
            for (Window w : mapped)
                if (suite_.count(w))
                    look.push_back(w);
            keepOnAllDesktops(look);
        }
        inKeepUp_ = false;
    }

    // Events read while waiting for a reply stay in Xlib's queue, where the socket notifier
    // does not see them.
    void takeQueued()
    {
        if (XEventsQueued(d_, QueuedAlready) > 0)
            drain();
    }

    // The root window is watched for windows that map (and the window manager's client list)
    // while docks are hidden or the desktops kept, and for the active window while the focus is
    // kept on children.
    void watchRoot()
    {
        long mask = hidingDocks_ || tracking() ? SubstructureNotifyMask | PropertyChangeMask : NoEventMask;
        if (focusOnChildren_)
            mask |= PropertyChangeMask;
        if (mask == rootMask_)
            return;
        rootMask_ = mask;
        XSelectInput(d_, root_, mask);
        clients_ = mask == NoEventMask ? std::vector<Window>() : clientList();
    }

    // Hides w when it is a mapped dock; a dock hidden here is also watched, so that it is hidden
    // again whoever maps it.
    void hideIfDock(Window w)
    {
        ErrorTrap trap(d_);
        XWindowAttributes wa {};
        if (!XGetWindowAttributes(d_, w, &wa) || wa.map_state == IsUnmapped || !hasAtom(w, atoms_.type, atoms_.dock))
            return;
        const bool known = std::find(docks_.begin(), docks_.end(), w) != docks_.end();
        if (!known) {
            // In the save-set first: if this program dies, the server maps the window again.
            XAddToSaveSet(d_, w);
            XSelectInput(d_, w, StructureNotifyMask);
        }
        XUnmapWindow(d_, w);
        if (trap.finish() == 0 && !known)
            docks_.push_back(w);
    }

    // While the keys are held or the pointer confined, the windows of the suite (this program
    // and every process it started) are known and watched for their desktop and state.
    bool tracking() const { return keepingDesktops_ || catcher_; }

    // Looks at windows not seen before: whether this program or a process it started made them.
    void track(const std::vector<Window>& windows)
    {
        std::vector<pid_t> children;
        bool read = false;
        for (Window w : windows) {
            if (w == catcher_ || suite_.count(w))
                continue;
            const pid_t pid = pidOf(w);
            bool mine = pid == self_;
            if (!mine && pid > 0) {
                if (!read) {
                    children = descendants();
                    read = true;
                }
                mine = std::find(children.begin(), children.end(), pid) != children.end();
            }
            suite_.emplace(w, mine);
            if (mine) {
                ErrorTrap trap(d_);
                XSelectInput(d_, w, PropertyChangeMask);
            }
        }
    }

    void forgetSuite()
    {
        if (tracking())
            return;
        for (const auto& [w, suite] : suite_) {
            if (!suite || std::find(docks_.begin(), docks_.end(), w) != docks_.end())
                continue;
            ErrorTrap trap(d_);
            XSelectInput(d_, w, NoEventMask);
        }
        suite_.clear();
    }

    // Puts every window of the suite among windows (the window manager's clients) on all
    // desktops, and watches its desktop so that a move to one desktop is undone.
    void keepOnAllDesktops(const std::vector<Window>& windows)
    {
        track(windows);
        if (!keepingDesktops_)
            return;
        for (Window w : windows) {
            const auto it = suite_.find(w);
            if (it != suite_.end() && it->second && isClient(w) && cardinalOf(w, atoms_.wmDesktop) != 0xFFFFFFFFul)
                sendToRoot(w, atoms_.wmDesktop, {0xFFFFFFFFl, 2, 0});
        }
        XFlush(d_);
    }

    bool inSuite(Window w) const
    {
        const auto it = suite_.find(w);
        return it != suite_.end() && it->second;
    }

    bool isClient(Window w) const { return std::find(clients_.begin(), clients_.end(), w) != clients_.end(); }

    // While the pointer is confined, an input-only window across the whole screen, kept just
    // below the suite's windows, takes every click and touch that lands outside them (an
    // absolute device's tap, which no barrier stops): none reaches the desktop or another
    // client's window.
    void catchOutside(bool on)
    {
        if (on && !catcher_) {
            XSetWindowAttributes wa {};
            wa.override_redirect = True;
            wa.event_mask = ButtonPressMask | ButtonReleaseMask;
            ErrorTrap trap(d_);
            const Window w = XCreateWindow(d_, root_, 0, 0, unsigned(DisplayWidth(d_, DefaultScreen(d_))),
                                           unsigned(DisplayHeight(d_, DefaultScreen(d_))), 0, 0, InputOnly,
                                           CopyFromParent, CWOverrideRedirect | CWEventMask, &wa);
            if (xiTouch_) {
                unsigned char bits[XIMaskLen(XI_TouchEnd)] = {};
                XISetMask(bits, XI_TouchBegin);
                XISetMask(bits, XI_TouchUpdate);
                XISetMask(bits, XI_TouchEnd);
                XIEventMask mask {XIAllMasterDevices, int(sizeof bits), bits};
                XISelectEvents(d_, w, &mask, 1);
            }
            XMapWindow(d_, w);
            if (trap.finish() != 0) {
                ErrorTrap t2(d_);
                XDestroyWindow(d_, w);
                return;
            }
            catcher_ = w;
            watchRoot();
            track(candidates());
            stackCatcher();
        } else if (!on && catcher_) {
            ErrorTrap trap(d_);
            XDestroyWindow(d_, catcher_);
            catcher_ = 0;
            watchRoot();
            forgetSuite();
        }
    }

    // The window of the root that holds w (its window manager's frame, or w itself).
    Window topOf(Window w)
    {
        ErrorTrap trap(d_);
        for (int depth = 0; depth < 8; ++depth) {
            Window rootRet = 0, parent = 0;
            Window* children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d_, w, &rootRet, &parent, &children, &n))
                return 0;
            if (children)
                XFree(children);
            if (parent == root_ || !parent)
                return parent ? w : 0;
            w = parent;
        }
        return 0;
    }

    bool viewable(Window w)
    {
        ErrorTrap trap(d_);
        XWindowAttributes wa {};
        return XGetWindowAttributes(d_, w, &wa) && wa.map_state == IsViewable;
    }

    // Keeps the catcher below the topmost windows of the suite and above every other window
    // under them: just above the first window of another client below the suite's topmost one
    // (a window manager may keep some of the suite's windows in a lower layer).
    void stackCatcher()
    {
        const std::vector<Window> stack = childrenOf(root_);  // bottom to top
        std::set<Window> tops;
        for (const auto& [w, mine] : suite_)
            if (mine && viewable(w))
                tops.insert(topOf(w));
        auto top = std::find_if(stack.rbegin(), stack.rend(), [&](Window w) { return tops.count(w) > 0; });
        if (top == stack.rend())
            return;
        Window lowest = *top;
        for (auto it = top + 1; it != stack.rend() && (*it == catcher_ || tops.count(*it) || !viewable(*it)); ++it)
            if (tops.count(*it))
                lowest = *it;
        const auto at = std::find(stack.begin(), stack.end(), lowest);
        if (at != stack.begin() && *(at - 1) == catcher_)
            return;
        XWindowChanges wc {};
        wc.sibling = lowest;
        wc.stack_mode = Below;
        ErrorTrap trap(d_);
        XConfigureWindow(d_, catcher_, CWSibling | CWStackMode, &wc);
        XFlush(d_);
    }

    // The window on the screen: its place in root coordinates and its size; false when it
    // is not viewable.
    bool placeOf(Window w, QRect& out)
    {
        ErrorTrap trap(d_);
        XWindowAttributes wa {};
        if (!XGetWindowAttributes(d_, w, &wa) || wa.map_state != IsViewable)
            return false;
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(d_, w, root_, 0, 0, &x, &y, &child))
            return false;
        out = QRect(x, y, wa.width, wa.height);
        return trap.finish() == 0;
    }

    unsigned buttonsHeld()
    {
        Window r = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        ErrorTrap trap(d_);
        XQueryPointer(d_, root_, &r, &child, &x, &y, &wx, &wy, &mask);
        return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
    }

    // A window of the suite keeps the place and size it had: a change made while a button is
    // held is another client's (a window manager's drag) and is undone once the buttons are
    // up; a change with no button held is the window's own.
    void checkPlaces()
    {
        if (!drag_ || drag_->isActive())
            return;  // the drag's end puts them back
        const bool held = buttonsHeld() != 0;
        for (const auto& [w, mine] : suite_) {
            if (!mine || !isClient(w))
                continue;
            QRect now;
            if (!placeOf(w, now))
                continue;
            const auto it = places_.find(w);
            if (it == places_.end()) {
                places_.emplace(w, now);
                nameHeldButtons(w);
            } else if (it->second != now) {
                if (held) {
                    drag_->start(kDragPollMs);
                    return;
                }
                it->second = now;
            }
        }
    }

    // While a drag goes on, nothing is done; once the buttons are up, the suite's windows are
    // put back, and once more a moment later (a window manager ends its drag with a last move).
    void dragTick()
    {
        if (buttonsHeld())
            return;
        for (const auto& [w, place] : places_) {
            QRect now;
            if (placeOf(w, now) && now != place) {
                const long flags = StaticGravity | (0xFl << 8) | (2l << 12);  // x, y, width, height, from a pager
                sendToRoot(w, atoms_.moveResize, {flags, place.x(), place.y(), place.width(), place.height()});
            }
        }
        XFlush(d_);
        if (++dragEnds_ >= 2) {
            dragEnds_ = 0;
            drag_->stop();
        }
    }

    // Names once on standard error the buttons (with Shift, Ctrl, Alt, Super) that another
    // client holds on the frame around w: a window manager's move, resize, lower, desktop switch.
    void nameHeldButtons(Window w)
    {
        if (buttonsTold_)
            return;
        const Window frame = topOf(w);
        if (!frame || frame == w)
            return;
        buttonsTold_ = true;
        const unsigned base[] = {ShiftMask, ControlMask, alt_, super_};
        const char* const buttons[] = {"left button", "middle button", "right button", "wheel up", "wheel down"};
        struct Try {
            unsigned long serial;
            unsigned button, mods;
        };
        std::vector<Try> tries;
        std::vector<unsigned long> failed;
        {
            ErrorTrap trap(d_, &failed);
            for (unsigned b = 1; b <= 5; ++b) {
                for (unsigned set = 0; set < 16; ++set) {
                    unsigned mods = 0;
                    for (int i = 0; i < 4; ++i)
                        if (set & (1u << i))
                            mods |= base[i];
                    tries.push_back({NextRequest(d_), b, mods});
                    XGrabButton(d_, b, mods, frame, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None);
                }
                XUngrabButton(d_, b, AnyModifier, frame);
            }
        }
        std::sort(failed.begin(), failed.end());
        QStringList names;
        for (const Try& t : tries) {
            if (!std::binary_search(failed.begin(), failed.end(), t.serial))
                continue;
            QStringList parts;
            if (t.mods & ControlMask)
                parts << QStringLiteral("Ctrl");
            if (t.mods & alt_)
                parts << QStringLiteral("Alt");
            if (t.mods & ShiftMask)
                parts << QStringLiteral("Shift");
            if (t.mods & super_)
                parts << QStringLiteral("Super");
            parts << QString::fromLatin1(buttons[t.button - 1]);
            names << parts.join(QLatin1Char('+'));
        }
        if (names.isEmpty())
            return;
        const QString wm = windowManagerName();
        const QString manager = wm.isEmpty() ? QString() : QStringLiteral("; the window manager here is \"%1\"").arg(wm);
        std::fprintf(stderr,
                     "Kiosk lock: on the frames of the suite's windows another client holds the mouse bindings %s; "
                     "the lock cannot take them and puts back a window they move or resize (X does not name the "
                     "holder%s).\n",
                     qPrintable(names.join(QStringLiteral(", "))), qPrintable(manager));
    }

    // Undoes what the window manager did to the suite for another client: a window of the
    // suite iconified or the desktop shown comes back, a window of another client above the
    // suite goes below it, and the keyboard goes back to the suite's window that had it.
    void guardSuite()
    {
        if (!keepingDesktops_)
            return;
        if (cardinalOf(root_, atoms_.showingDesktop) == 1)
            sendToRoot(root_, atoms_.showingDesktop, {0});
        const std::vector<Window> stack = windowList(root_, atoms_.clientListStacking);  // bottom to top
        track(stack);
        bool restore = false;
        Window lowest = 0;
        for (Window w : stack) {
            if (!inSuite(w))
                continue;
            if (!lowest && viewable(w))
                lowest = w;
            if (stateOf(w) == IconicState) {
                sendToRoot(w, atoms_.activeWindow, {2, CurrentTime, 0});
                restore = true;
            }
        }
        bool above = false;
        for (Window w : stack) {
            above = above || w == lowest;
            if (!above || inSuite(w) || !viewable(w) || hasAtom(w, atoms_.type, atoms_.dock)
                || hasAtom(w, atoms_.type, atoms_.desktop))
                continue;
            // A window the window manager keeps above (another layer) is not asked for ever.
            if (++lowered_[w] > kLowerTries)
                continue;
            sendToRoot(w, atoms_.restack, {2, None, Below});  // to the bottom of its layer
            restore = true;
            if (foreignTold_.insert(w).second)
                std::fprintf(stderr, "Kiosk lock: a window of another client came up above the suite (\"%s\"); it is put below the suite's windows.\n",
                             qPrintable(titleOf(w)));
        }
        const std::vector<Window> active = windowList(root_, atoms_.activeWindow);
        const Window now = active.size() == 1 ? active.front() : 0;
        restore = restore || !inSuite(now);
        if (restore && inSuite(keyboard_) && isClient(keyboard_) && stateOf(keyboard_) != WithdrawnState)
            sendToRoot(keyboard_, atoms_.activeWindow, {2, CurrentTime, 0});
        XFlush(d_);
        takeQueued();
    }

    // The ICCCM state of a client window: NormalState, IconicState, WithdrawnState.
    long stateOf(Window w)
    {
        ErrorTrap trap(d_);
        const std::vector<unsigned long> state = itemsOf(w, atoms_.wmState, atoms_.wmState, 2);
        return state.empty() ? WithdrawnState : long(state.front());
    }

    // The 32-bit items of a property of w of the given type; none when it is unset or of another type.
    std::vector<unsigned long> itemsOf(Window w, Atom property, Atom type, long length)
    {
        std::vector<unsigned long> out;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, w, property, 0, length, False, type, &actual, &format, &count, &after, &data)
                == Success
            && data) {
            if (actual == type && format == 32) {
                const auto* items = reinterpret_cast<const unsigned long*>(data);
                out.assign(items, items + count);
            }
            XFree(data);
        }
        return out;
    }

    // A UTF-8 string property of w; empty when it is unset.
    QString utf8Of(Window w, Atom property)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QString text;
        if (XGetWindowProperty(d_, w, property, 0, 256, False, atoms_.utf8, &actual, &format, &count, &after, &data)
                == Success
            && data) {
            if (actual == atoms_.utf8 && format == 8)
                text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
            XFree(data);
        }
        return text;
    }

    QString titleOf(Window w)
    {
        ErrorTrap trap(d_);
        QString title = utf8Of(w, atoms_.wmName);
        if (title.isEmpty()) {
            char* name = nullptr;
            if (XFetchName(d_, w, &name) && name) {
                title = QString::fromLocal8Bit(name);
                XFree(name);
            }
        }
        return title;
    }

    void sendToRoot(Window w, Atom type, std::initializer_list<long> data)
    {
        XEvent ev {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        int i = 0;
        for (long v : data)
            ev.xclient.data.l[i++] = v;
        ErrorTrap trap(d_);
        XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }

    // The process that made w: as the server knows it, else as the window says (_NET_WM_PID,
    // when the window comes from this machine). 0 when neither tells.
    pid_t pidOf(Window w)
    {
        ErrorTrap trap(d_);
        if (xres_) {
            XResClientIdSpec idQuery {w, XRES_CLIENT_ID_PID_MASK};
            long n = 0;
            XResClientIdValue* ids = nullptr;
            pid_t pid = 0;
            if (xres_->queryClientIds(d_, 1, &idQuery, &n, &ids) == Success && ids) {
                for (long i = 0; i < n && pid <= 0; ++i)
                    pid = xres_->clientPid(&ids[i]);
                xres_->destroyIds(n, ids);
            }
            if (pid > 0)
                return pid;
        }
        XTextProperty machine {};
        if (XGetWMClientMachine(d_, w, &machine) && machine.value) {
            const bool here = QByteArray(reinterpret_cast<const char*>(machine.value), int(machine.nitems)) == host_;
            XFree(machine.value);
            if (!here)
                return 0;
        }
        const unsigned long pid = cardinalOf(w, atoms_.wmPid);
        return pid == ~0ul ? 0 : pid_t(pid);
    }

    // A CARDINAL property of w; ~0ul when it is not set.
    unsigned long cardinalOf(Window w, Atom property)
    {
        ErrorTrap trap(d_);
        const std::vector<unsigned long> value = itemsOf(w, property, XA_CARDINAL, 1);
        return value.size() == 1 ? value.front() & 0xFFFFFFFFul : ~0ul;
    }

    // A list of windows in a property of w (the window manager's client lists).
    std::vector<Window> windowList(Window w, Atom property)
    {
        ErrorTrap trap(d_);
        const std::vector<unsigned long> list = itemsOf(w, property, XA_WINDOW, 4096);
        return std::vector<Window>(list.begin(), list.end());
    }

    std::vector<Window> clientList() { return windowList(root_, atoms_.clientList); }

    std::vector<Window> childrenOf(Window w)
    {
        std::vector<Window> out;
        ErrorTrap trap(d_);
        Window rootRet = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d_, w, &rootRet, &parent, &children, &n) && children) {
            out.assign(children, children + n);
            XFree(children);
        }
        return out;
    }

    // The root's children and the window manager's clients.
    std::vector<Window> candidates()
    {
        std::vector<Window> out = childrenOf(root_);
        for (Window w : clientList())
            if (std::find(out.begin(), out.end(), w) == out.end())
                out.push_back(w);
        return out;
    }

    // The name of the running window manager (EWMH); empty without one.
    QString windowManagerName()
    {
        const std::vector<Window> check = windowList(root_, atoms_.wmCheck);
        if (check.size() != 1)
            return {};
        ErrorTrap trap(d_);
        return utf8Of(check.front(), atoms_.wmName);
    }

    // The combinations of a key with Shift, Ctrl, Alt and Super (in any Lock and NumLock
    // variant) that another client holds on the root window: each is tried as a grab of this
    // connection (refused when held), and the key's grabs are given back at once (the server
    // compares each new grab with all it holds). Runs before the lock takes its own grabs.
    std::vector<std::pair<KeyCode, unsigned>> heldElsewhere(const std::vector<unsigned>& variants, unsigned alt,
                                                            unsigned super)
    {
        int minCode = 8, maxCode = 255;
        XDisplayKeycodes(d_, &minCode, &maxCode);
        const unsigned base[] = {ShiftMask, ControlMask, alt, super};
        struct Try {
            unsigned long serial;
            KeyCode kc;
            unsigned mods;  // without the variant
        };
        std::vector<Try> tries;
        std::vector<unsigned long> failed;
        ErrorTrap trap(d_, &failed);
        for (int kc = minCode; kc <= maxCode; ++kc) {
            if (XkbKeycodeToKeysym(d_, KeyCode(kc), 0, 0) == NoSymbol)
                continue;
            for (unsigned set = 0; set < 16; ++set) {
                unsigned mods = 0;
                for (int b = 0; b < 4; ++b)
                    if (set & (1u << b))
                        mods |= base[b];
                for (unsigned v : variants) {
                    tries.push_back({NextRequest(d_), KeyCode(kc), mods});
                    XGrabKey(d_, kc, mods | v, root_, False, GrabModeAsync, GrabModeAsync);
                }
            }
            XUngrabKey(d_, kc, AnyModifier, root_);
            // The refusals are read as they come: a server that cannot send them stops
            // reading requests.
            if (kc % 16 == 0)
                XSync(d_, False);
        }
        trap.finish();
        std::sort(failed.begin(), failed.end());
        std::vector<std::pair<KeyCode, unsigned>> held;
        for (const Try& t : tries)
            if (std::binary_search(failed.begin(), failed.end(), t.serial)
                && (held.empty() || held.back() != std::pair {t.kc, t.mods}))
                held.push_back({t.kc, t.mods});
        return held;
    }

    bool hasAtom(Window w, Atom property, Atom wanted)
    {
        const std::vector<unsigned long> atoms = itemsOf(w, property, XA_ATOM, 64);
        return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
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
    static constexpr int kGuardMs = 100;
    static constexpr int kDragPollMs = 50;
    static constexpr int kLowerTries = 5;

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
    const pid_t self_ = ::getpid();
    QByteArray host_;
    const XResApi* xres_ = nullptr;
    Atoms atoms_ {};
    long rootMask_ = NoEventMask;
    bool hidingDocks_ = false;
    bool keepingDesktops_ = false;
    bool inKeepUp_ = false;
    bool focusOnChildren_ = false;
    std::map<Window, bool> suite_;  // client windows looked at: whether this program or its children made them
    std::vector<Window> clients_;   // the window manager's clients when last looked at
    Window catcher_ = 0;            // takes the input that lands outside the suite's windows
    Window keyboard_ = 0;           // the suite's window that had the keyboard last
    std::map<Window, QRect> places_;  // the suite's client windows: their own place and size
    QTimer* guard_ = nullptr;       // a look at the suite after the window manager has acted
    QTimer* drag_ = nullptr;        // the wait for the end of a drag of a suite's window
    int dragEnds_ = 0;
    bool buttonsTold_ = false;
    std::set<Window> foreignTold_;
    std::map<Window, int> lowered_;  // other clients' windows: how often they were put below the suite  // other clients' windows named as put below the suite
    unsigned alt_ = Mod1Mask, super_ = Mod4Mask;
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
