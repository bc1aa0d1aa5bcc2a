// What the pieces of the kiosk lock share: one X connection, an error trap for it, and the
// helpers that read windows' properties and ask the window manager for things.
#include "platform/KioskX11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace platform::kiosk {

// Sends nothing of its own but first settles, so errors of requests sent before the trap reach the
// handler that was in force, not this trap. The static display, error and failed list of an
// enclosing trap are saved so that traps nest: the inner one takes over, and its finish puts them
// back.
ErrorTrap::ErrorTrap(Display* d, std::vector<unsigned long>* failed) : d_(d)
{
    settle();
    prevDisplay_ = display_;
    prevError_ = error_;
    prevFailed_ = failed_;
    display_ = d_;
    error_ = 0;
    failed_ = failed;
    old_ = XSetErrorHandler(&ErrorTrap::handler);
    // When a trap is already installed, the old handler is ErrorTrap::handler itself; outer_ keeps
    // the last non-trap handler so errors of other displays still reach it.
    if (old_ != &ErrorTrap::handler)
        outer_ = old_;
}

int ErrorTrap::finish()
{
    // Repeated calls return the first result without touching the handler again.
    if (done_)
        return code_;
    // Settling before the handler is restored makes every error of the trapped requests land in
    // this trap.
    settle();
    code_ = error_;
    XSetErrorHandler(old_);
    display_ = prevDisplay_;
    error_ = prevError_;
    failed_ = prevFailed_;
    done_ = true;
    return code_;
}

// A reply, an error or an event carries the number of the last request the server handled;
// any error of the requests up to it has been handled already.
void ErrorTrap::settle()
{
    // Example: NextRequest 11 and last processed 10 means every request sent has been answered, so
    // no round trip is made; otherwise XSync waits for the server.
    if (NextRequest(d_) - 1 != LastKnownRequestProcessed(d_))
        XSync(d_, False);
}

int ErrorTrap::handler(Display* d, XErrorEvent* e)
{
    // Only the first error code is kept, but with a failed list every error's request serial is
    // recorded; returning 0 lets Xlib go on.
    if (d == display_) {
        if (!error_)
            error_ = e->error_code;
        if (failed_)
            failed_->push_back(e->serial);
        return 0;
    }
    return outer_ ? outer_(d, e) : 0;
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

namespace {

const XResApi* xresOn(Display* d)
{
    // Loaded once per process and never closed; the lookup is reused by every connection.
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
    // Any absent symbol gives null, and pidOf then relies on the window's properties alone.
    if (!api.queryExtension || !api.queryVersion || !api.queryClientIds || !api.clientPid || !api.destroyIds)
        return nullptr;
    int ev = 0, er = 0, major = 1, minor = 2;
    // Each call asks the server again, so a server below 1.2 or without the extension gives null
    // for that display only.
    if (!api.queryExtension(d, &ev, &er) || !api.queryVersion(d, &major, &minor) || major < 1 || (major == 1 && minor < 2))
        return nullptr;
    return &api;
}

// The primary output through RandR when the library is there (loaded at run time, so
// the lock needs nothing beyond Xlib, XFixes and XInput to link).
bool primaryOutputGeometry(Display* d, Window root, QRect& out)
{
    // The handle is looked up once per process; without the library the caller falls back to the
    // whole screen.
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
    // XRRGetOutputPrimary and XRRGetScreenResourcesCurrent need RandR 1.3, so an older server
    // takes the fallback.
    if (!queryExt(d, &ev, &er) || !queryVer(d, &major, &minor) || major < 1 || (major == 1 && minor < 3))
        return false;
    ErrorTrap trap(d);
    bool ok = false;
    const RROutput primary = getPrimary(d, root);
    // An output of 0 (none set as primary), an output without a CRTC (switched off) or a CRTC of
    // zero size leaves ok false.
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
    // An X error anywhere in the chain makes the answer false even when a rectangle was read.
    return trap.finish() == 0 && ok;
}

}  // namespace

XConn::XConn(Display* display) : d(display), root(DefaultRootWindow(display))
{
    // Atoms is filled by position below, so these names must stay in the same order as its
    // members.
    const char* names[] = {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP",
                           "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_WM_DESKTOP", "_NET_WM_PID",
                           "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME", "UTF8_STRING", "WM_STATE",
                           "_NET_SHOWING_DESKTOP", "_NET_RESTACK_WINDOW", "_NET_MOVERESIZE_WINDOW", "_NET_WM_STATE",
                           "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SHADED", "_NET_WM_STATE_BELOW",
                           "_NET_WM_STATE_ABOVE", "_MOTIF_WM_HINTS"};
    Atom a[std::size(names)] = {};
    // With only_if_exists False the server creates any atom it lacks, so no entry is None.
    XInternAtoms(d, const_cast<char**>(names), int(std::size(names)), False, a);
    atoms = Atoms {a[0],  a[1],  a[2],  a[3],  a[4],  a[5],  a[6],  a[7],  a[8],  a[9],  a[10], a[11],
                   a[12], a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22]};
    char host[256] = {};
    // The buffer is zeroed and one byte is kept back, so host stays nul-terminated even when the
    // name is truncated; pidOf compares it with WM_CLIENT_MACHINE.
    if (::gethostname(host, sizeof host - 1) == 0)
        host_ = QByteArray(host);
    // Null when X-Resource 1.2 is not usable here.
    xres_ = xresOn(d);
}

XConn::~XConn() { XCloseDisplay(d); }

void XConn::takeQueued()
{
    // QueuedAlready looks only at events Xlib has already read into its queue (for instance while
    // waiting for a reply); those would not wake a watcher of the socket, so onQueued hands them
    // on.
    if (onQueued && XEventsQueued(d, QueuedAlready) > 0)
        onQueued();
}

QRect XConn::primaryOutput()
{
    QRect out;
    if (!primaryOutputGeometry(d, root, out))
        out = QRect(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
    return out;
}

// The property must have exactly the wanted type and format 32, else the result is empty; length
// counts 32-bit items, so a longer property is cut to length items. Xlib hands format 32 data over
// as an array of long.
std::vector<unsigned long> XConn::itemsOf(Window w, Atom property, Atom type, long length)
{
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(d);
    if (XGetWindowProperty(d, w, property, 0, length, False, type, &actual, &format, &count, &after, &data) == Success
        && data) {
        if (actual == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

QString XConn::utf8Of(Window w, Atom property)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString text;
    ErrorTrap trap(d);
    if (XGetWindowProperty(d, w, property, 0, 256, False, atoms.utf8, &actual, &format, &count, &after, &data) == Success
        && data) {
        if (actual == atoms.utf8 && format == 8)
            text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    return text;
}

unsigned long XConn::cardinalOf(Window w, Atom property)
{
    const std::vector<unsigned long> value = itemsOf(w, property, XA_CARDINAL, 1);
    // The mask keeps the 32 bits of the property's value; ~0ul stands for no value, as when the
    // property is absent or holds more or less than one item.
    return value.size() == 1 ? value.front() & 0xFFFFFFFFul : ~0ul;
}

std::vector<Window> XConn::windowList(Window w, Atom property)
{
    // Up to 4096 windows are read.
    const std::vector<unsigned long> list = itemsOf(w, property, XA_WINDOW, 4096);
    return std::vector<Window>(list.begin(), list.end());
}

bool XConn::hasAtom(Window w, Atom property, Atom wanted)
{
    const std::vector<unsigned long> list = itemsOf(w, property, XA_ATOM, 64);
    return std::find(list.begin(), list.end(), wanted) != list.end();
}

Window XConn::activeWindow()
{
    const std::vector<Window> active = windowList(root, atoms.activeWindow);
    // Anything but exactly one window (absent property, empty list) gives 0.
    return active.size() == 1 ? active.front() : 0;
}

std::vector<Window> XConn::childrenOf(Window w)
{
    std::vector<Window> out;
    ErrorTrap trap(d);
    Window rootRet = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    // A window that is gone fails the query; the trap swallows the error and the list is empty.
    if (XQueryTree(d, w, &rootRet, &parent, &children, &n) && children) {
        out.assign(children, children + n);
        XFree(children);
    }
    return out;
}

std::vector<Window> XConn::candidates()
{
    // Root children first, in the server's stacking order, then the clients not among them, which
    // under a reparenting manager sit inside frames.
    std::vector<Window> out = childrenOf(root);
    for (Window w : clientList())
        if (std::find(out.begin(), out.end(), w) == out.end())
            out.push_back(w);
    return out;
}

// Climbs from w to the root's child that holds it. Example: client C inside frame F, a child of
// the root, gives F; a root child gives itself. The root itself, a failed query or more than 8
// levels give 0.
Window XConn::topOf(Window w)
{
    ErrorTrap trap(d);
    for (int depth = 0; depth < 8; ++depth) {
        Window rootRet = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &rootRet, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || !parent)
            return parent ? w : 0;
        w = parent;
    }
    return 0;
}

bool XConn::attributes(Window w, XWindowAttributes& wa)
{
    ErrorTrap trap(d);
    // Finishing the trap here makes a window destroyed meanwhile answer false.
    return XGetWindowAttributes(d, w, &wa) && trap.finish() == 0;
}

bool XConn::viewable(Window w)
{
    XWindowAttributes wa {};
    return attributes(w, wa) && wa.map_state == IsViewable;
}

// Only a viewable window has a place: its origin in root coordinates with its own width and
// height.
bool XConn::placeOf(Window w, QRect& out)
{
    ErrorTrap trap(d);
    XWindowAttributes wa {};
    if (!XGetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable)
        return false;
    Window child = 0;
    int x = 0, y = 0;
    if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
        return false;
    out = QRect(x, y, wa.width, wa.height);
    return trap.finish() == 0;
}

long XConn::stateOf(Window w)
{
    const std::vector<unsigned long> state = itemsOf(w, atoms.wmState, atoms.wmState, 2);
    // WM_STATE's property type is WM_STATE itself; without it the window counts as withdrawn.
    return state.empty() ? WithdrawnState : long(state.front());
}

QString XConn::titleOf(Window w)
{
    // The EWMH name comes first; WM_NAME, in the locale's encoding, only when that is empty.
    QString title = utf8Of(w, atoms.wmName);
    if (title.isEmpty()) {
        ErrorTrap trap(d);
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return title;
}

// The manager counts as running when the root names exactly one check window.
bool XConn::managerRuns() { return windowList(root, atoms.wmCheck).size() == 1; }

QString XConn::windowManagerName()
{
    const std::vector<Window> check = windowList(root, atoms.wmCheck);
    return check.size() == 1 ? utf8Of(check.front(), atoms.wmName) : QString();
}

unsigned XConn::buttonsHeld()
{
    Window r = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    ErrorTrap trap(d);
    XQueryPointer(d, root, &r, &child, &x, &y, &wx, &wy, &mask);
    // Modifier bits are dropped; a failed query leaves the mask 0, which reads as no button held.
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

// The modifier map has 8 rows (Shift, Lock, Control, Mod1 to Mod5); the first row holding the
// keysym's keycode gives the bit. Example: Num_Lock on Mod2, row 4, gives 0x10. A keysym with no
// keycode or on no row gives fallback.
unsigned XConn::modifierMaskOf(KeySym sym, unsigned fallback)
{
    const KeyCode kc = XKeysymToKeycode(d, sym);
    XModifierKeymap* map = XGetModifierMapping(d);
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

void XConn::sendToRoot(Window w, Atom type, std::initializer_list<long> data)
{
    // Zeroed, so data items not given are 0.
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    int i = 0;
    for (long v : data)
        ev.xclient.data.l[i++] = v;
    ErrorTrap trap(d);
    // The client message goes to the root with the substructure masks, which is where a window
    // manager listens for requests.
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

void XConn::changeState(Window w, bool add, Atom first, Atom second)
{
    // The items are the action (1 add, 0 remove), the two properties (second may be 0) and source
    // 2, a pager, so the manager treats the request as from the user's tools.
    sendToRoot(w, atoms.netState, {add ? 1 : 0, long(first), long(second), 2});
}

// Source 2 and no timestamp or current window, so the manager does not weigh focus-stealing rules
// against the request.
void XConn::activate(Window w) { sendToRoot(w, atoms.activeWindow, {2, CurrentTime, 0}); }

void XConn::moveResize(Window w, const QRect& place)
{
    // Without a window manager nobody answers client messages, so the window is configured
    // directly.
    if (managerRuns()) {
        const long flags = StaticGravity | (0xFl << 8) | (2l << 12);  // x, y, width, height, from a pager
        sendToRoot(w, atoms.moveResize, {flags, place.x(), place.y(), place.width(), place.height()});
        return;
    }
    ErrorTrap trap(d);
    XMoveResizeWindow(d, w, place.x(), place.y(), unsigned(place.width()), unsigned(place.height()));
}

pid_t XConn::pidOf(Window w)
{
    ErrorTrap trap(d);
    // The server's own record of the client's process comes first, so a window without _NET_WM_PID
    // still has an owner; the first positive pid among the answers wins.
    if (xres_) {
        XResClientIdSpec idQuery {w, XRES_CLIENT_ID_PID_MASK};
        long n = 0;
        XResClientIdValue* ids = nullptr;
        pid_t pid = 0;
        if (xres_->queryClientIds(d, 1, &idQuery, &n, &ids) == Success && ids) {
            for (long i = 0; i < n && pid <= 0; ++i)
                pid = xres_->clientPid(&ids[i]);
            xres_->destroyIds(n, ids);
        }
        if (pid > 0)
            return pid;
    }
    XTextProperty machine {};
    // A WM_CLIENT_MACHINE naming another host gives 0, since a pid from there means nothing here;
    // without that property _NET_WM_PID is taken as it stands.
    if (XGetWMClientMachine(d, w, &machine) && machine.value) {
        const bool here = QByteArray(reinterpret_cast<const char*>(machine.value), int(machine.nitems)) == host_;
        XFree(machine.value);
        if (!here)
            return 0;
    }
    const unsigned long pid = cardinalOf(w, atoms.wmPid);
    // No _NET_WM_PID gives 0, the unknown owner.
    return pid == ~0ul ? 0 : pid_t(pid);
}

}  // namespace platform::kiosk
