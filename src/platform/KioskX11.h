// What the pieces of the kiosk lock share: one X connection, an error trap for it, and the
// helpers that read windows' properties and ask the window manager for things.
#pragma once
#include <QByteArray>
#include <QRect>
#include <QString>

#include <X11/Xlib.h>

#include <functional>
#include <initializer_list>
#include <sys/types.h>
#include <vector>

namespace platform::kiosk {

// Collects the errors of one display during a block of requests instead of letting
// Xlib's default handler end the program. It waits for the server only while requests are
// outstanding: a block that ends with a reply costs no round trip of its own.
class ErrorTrap {
public:
    // With failed, the request number of every failed request is added to it.
    explicit ErrorTrap(Display* d, std::vector<unsigned long>* failed = nullptr);
    // Waits for the server to answer everything sent so far; returns the first error code.
    int finish();
    ~ErrorTrap() { finish(); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    void settle();
    static int handler(Display* d, XErrorEvent* e);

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

struct Atoms {
    Atom type, dock, desktop, clientList, clientListStacking, wmDesktop, wmPid, activeWindow, wmCheck, wmName, utf8,
        wmState, showingDesktop, restack, moveResize, netState, maxVert, maxHorz, fullscreen, shaded, below, above,
        motifHints;
};

struct XResApi;

// One connection of the lock and what every piece asks of it. Every call traps its own errors:
// a window gone meanwhile reads as empty.
class XConn {
public:
    explicit XConn(Display* d);
    ~XConn();
    XConn(const XConn&) = delete;
    XConn& operator=(const XConn&) = delete;

    Display* const d;
    const Window root;
    Atoms atoms {};
    // Called when replies left events in Xlib's queue (the socket notifier does not see them).
    std::function<void()> onQueued;
    void takeQueued();

    // The primary output in root coordinates (the whole screen without RandR).
    QRect primaryOutput();

    // The 32-bit items of a property of w of the given type; none when it is unset or of another type.
    std::vector<unsigned long> itemsOf(Window w, Atom property, Atom type, long length);
    QString utf8Of(Window w, Atom property);
    // A CARDINAL property of w; ~0ul when it is not set.
    unsigned long cardinalOf(Window w, Atom property);
    std::vector<Window> windowList(Window w, Atom property);
    bool hasAtom(Window w, Atom property, Atom wanted);
    // The window manager's clients, and the same from the bottom of its stack to the top.
    std::vector<Window> clientList() { return windowList(root, atoms.clientList); }
    std::vector<Window> stacking() { return windowList(root, atoms.clientListStacking); }
    Window activeWindow();
    std::vector<Window> childrenOf(Window w);
    // The root's children and the window manager's clients.
    std::vector<Window> candidates();
    // The window of the root that holds w (its window manager's frame, or w itself); 0 when gone.
    Window topOf(Window w);
    bool attributes(Window w, XWindowAttributes& wa);
    bool viewable(Window w);
    // The window on the screen: its place in root coordinates and its size; false when it is not viewable.
    bool placeOf(Window w, QRect& out);
    // The ICCCM state of a client window: NormalState, IconicState, WithdrawnState.
    long stateOf(Window w);
    QString titleOf(Window w);
    // The running window manager (EWMH): whether there is one, and its name.
    bool managerRuns();
    QString windowManagerName();
    unsigned buttonsHeld();
    unsigned modifierMaskOf(KeySym sym, unsigned fallback);

    // A client message to the root window about w, as a pager sends it.
    void sendToRoot(Window w, Atom type, std::initializer_list<long> data);
    // Asks the window manager to add or remove one or two _NET_WM_STATE atoms of w.
    void changeState(Window w, bool add, Atom first, Atom second = 0);
    // Asks for the keyboard to go to w (activation by a pager).
    void activate(Window w);
    // Puts w at place (root coordinates of its own area): through the window manager when one
    // runs, else directly.
    void moveResize(Window w, const QRect& place);

    // The process that made w: as the server knows it, else as the window says (_NET_WM_PID,
    // when the window comes from this machine). 0 when neither tells.
    pid_t pidOf(Window w);

private:
    QByteArray host_;
    const XResApi* xres_ = nullptr;
};

}  // namespace platform::kiosk
