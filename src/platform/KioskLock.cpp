// Kiosk lock of the desktop on X11: dock windows hidden, pointer confined, system shortcuts taken.
// The facade: the docks, the events of the lock's connection, and the pieces (KioskX11,
// KioskKeys, KioskPointer, KioskCatcher, KioskSuite, KioskGuard) put together.
#include "platform/KioskLock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include "platform/Process.h"  // before Xlib, whose None it uses as a name

#include "platform/KioskCatcher.h"
#include "platform/KioskGuard.h"
#include "platform/KioskKeys.h"
#include "platform/KioskPointer.h"
#include "platform/KioskSuite.h"
#include "platform/KioskX11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
namespace platform {
MouseRect computeMouseArea(int width, int height)
{
    const int left = width / 2 - 320;
    const int top = height / 2 - 240;
    return MouseRect {left, top, left + 640, top + 480};
}
QPoint computeCursorPoint(int width, int height) { return QPoint(width / 2, height / 2 - 144); }
namespace {
using kiosk::ErrorTrap;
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
class X11KioskLock final : public KioskLock {
public:
    X11KioskLock(Display* d, bool rawEvents)
        : x_(d), fence_(x_, rawEvents), catcher_(x_), suite_(x_), keys_(x_), guard_(x_, suite_, keys_)
    {
        screen_ = x_.primaryOutput();
        x_.onQueued = [this] { drain(); };
        if (QCoreApplication::instance()) {
            // Whatever the server sends this connection is read: raw input wakes the safety
            // net, windows that map are looked at while docks are hidden or the desktops
            // kept, the rest is dropped.
            notifier_ = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read);
            QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
        }
    }
    ~X11KioskLock() override
    {
        restoreAll();
        x_.onQueued = nullptr;
        delete notifier_;
    }
    bool isNull() const override { return false; }
    QRect screenGeometry() const override { return screen_; }
    NetState netState() const override { return fence_.state(); }
    std::size_t windowsKept() const override { return suite_.size() + guard_.size(); }
    int hideDocks() override
    {
        hidingDocks_ = true;
        watchRoot();
        for (Window w : x_.candidates())
            hideIfDock(w);
        x_.takeQueued();
        return int(docks_.size());
    }
    void showDocks() override
    {
        hidingDocks_ = false;
        watchRoot();
        for (Window w : docks_) {
            ErrorTrap trap(x_.d);  // a window gone meanwhile gives BadWindow: ignored
            XSelectInput(x_.d, w, NoEventMask);
            XMapWindow(x_.d, w);
            XRemoveFromSaveSet(x_.d, w);
        }
        docks_.clear();
        XFlush(x_.d);
        x_.takeQueued();
    }
    bool confinePointer(const MouseRect& a, QPoint cursor, bool safetyNet) override
    {
        releasePointer();
        const int ox = screen_.x(), oy = screen_.y();
        const MouseRect area {a.left + ox, a.top + oy, a.right + ox, a.bottom + oy};
        const bool ok = fence_.confine(area, QPoint(cursor.x() + ox, cursor.y() + oy), safetyNet);
        if (catcher_.create(area, fence_.touch())) {
            suite_.ignore(catcher_.window());
            watchRoot();
            suite_.track(x_.candidates());
            restackCatcher();
        }
        x_.takeQueued();
        return ok;
    }
    void releasePointer() override
    {
        fence_.release();
        if (catcher_.window()) {
            catcher_.destroy();
            watchRoot();
            forgetSuite();
        }
        XFlush(x_.d);
    }
    int blockKeys() override
    {
        if (keys_.count())
            return keys_.count();
        guard_.start();
        watchRoot();
        guard_.keepOnAllDesktops(x_.clientList());
        const int n = keys_.take();
        x_.takeQueued();
        return n;
    }
    void unblockKeys() override
    {
        keys_.release();
        guard_.stop();
        watchRoot();
        forgetSuite();
        XFlush(x_.d);
        x_.takeQueued();
    }
    void keepFocusOnChildren(bool on) override
    {
        focusOnChildren_ = on;
        watchRoot();
        XFlush(x_.d);
        x_.takeQueued();
    }
private:
    void drain()
    {
        // What is done for the events may read further ones into Xlib's queue while it waits
        // for a reply: they are taken in the next round.
        if (draining_)
            return;
        draining_ = true;
        do
            drainOnce();
        while (XEventsQueued(x_.d, QueuedAlready) > 0);
        draining_ = false;
    }
    void drainOnce()
    {
        const kiosk::Atoms& a = x_.atoms;
        const Window root = x_.root;
        bool moved = false;
        bool clientsChanged = false;
        bool activeChanged = false;
        bool restacked = false;  // a window of the root mapped, went, moved or restacked
        bool changed = false;    // a window of the suite changed, or the desktop was shown
        std::vector<Window> mapped;  // windows that mapped, or whose desktop changed
        while (XPending(x_.d) > 0) {
            XEvent ev;
            XNextEvent(x_.d, &ev);
            switch (ev.type) {
            case GenericEvent:
                moved = fence_.isRaw(ev) || moved;
                break;
            case MapNotify:
                if (ev.xmap.event == root)
                    mapped.push_back(ev.xmap.window);
                else
                    guard_.mapped(ev.xmap.window);
                restacked = true;
                break;
            case UnmapNotify:
                // Its own client withdraws a window with a notice to the root (ICCCM); another
                // client's unmap comes without one.
                if (ev.xunmap.send_event)
                    guard_.withdrawnByOwner(ev.xunmap.window);
                else if (ev.xunmap.event == ev.xunmap.window)
                    guard_.unmapped(ev.xunmap.window);
                restacked = true;
                break;
            case ConfigureNotify:
                restacked = true;
                break;
            case DestroyNotify:
                suite_.forget(ev.xdestroywindow.window);
                guard_.forget(ev.xdestroywindow.window);
                restacked = true;
                break;
            case PropertyNotify:
                if (ev.xproperty.window == root) {
                    clientsChanged = clientsChanged || ev.xproperty.atom == a.clientList;
                    activeChanged = activeChanged || ev.xproperty.atom == a.activeWindow;
                    changed = changed || ev.xproperty.atom == a.showingDesktop;
                } else if (ev.xproperty.atom == a.wmDesktop) {
                    mapped.push_back(ev.xproperty.window);
                } else if (ev.xproperty.atom == XA_WM_NORMAL_HINTS) {
                    guard_.ownGeometry(ev.xproperty.window);
                } else if (ev.xproperty.atom == a.wmState || ev.xproperty.atom == a.netState
                           || ev.xproperty.atom == a.motifHints) {
                    changed = true;
                }
                break;
            default:
                break;
            }
        }
        if (moved)
            fence_.rawArrived();
        if (!mapped.empty() || clientsChanged)
            keepUp(mapped, clientsChanged);
        if (restacked || clientsChanged)
            restackCatcher();
        if (activeChanged && (focusOnChildren_ || guard_.on())) {
            const Window w = x_.activeWindow();
            if (w && focusOnChildren_ && x_.pidOf(w) == self_)
                activateChildWindow();
            guard_.activeChanged(w);
        }
        if (changed || activeChanged || clientsChanged || restacked)
            guard_.schedule();
    }
    // The catcher over everything but the places of the suite's windows.
    void restackCatcher()
    {
        if (!catcher_.window())
            return;
        std::vector<QRect> places;
        for (Window w : suite_.windows()) {
            QRect place;
            if (x_.placeOf(w, place))
                places.push_back(place);
        }
        catcher_.restack(places);
    }

    // Gives the keyboard to the topmost viewable window of a process this program started,
    // asking the window manager as a pager asks it (obeyed even where programs are kept from
    // taking the focus themselves).
    void activateChildWindow()
    {
        const std::vector<Window> stack = x_.stacking();  // bottom to top
        std::vector<pid_t> children;
        bool read = false;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            const Window w = *it;
            const pid_t pid = x_.pidOf(w);
            if (pid <= 0 || pid == self_)
                continue;
            if (!read) {
                children = descendants();
                read = true;
            }
            if (std::find(children.begin(), children.end(), pid) != children.end() && x_.viewable(w)) {
                x_.activate(w);
                XFlush(x_.d);
                return;
            }
        }
    }
    // Hides the docks and keeps the suite on every desktop among windows that changed.
    void keepUp(const std::vector<Window>& mapped, bool clientsChanged)
    {
        std::vector<Window> clients;  // the window manager's new clients
        if (clientsChanged)
            clients = suite_.readClients();
        if (hidingDocks_) {
            for (Window w : mapped) {
                hideIfDock(w);
                // A window manager's frame: the dock is inside.
                for (Window c : x_.childrenOf(w))
                    hideIfDock(c);
            }
            for (Window w : clients)
                hideIfDock(w);
        }
        if (tracking()) {
            // Windows of the root that map: the suite's own (without a window manager) count.
            suite_.track(mapped);
            std::vector<Window> look = clients;
            for (Window w : mapped)
                if (suite_.inSuite(w))
                    look.push_back(w);
            guard_.keepOnAllDesktops(look);
        }
    }
    // The root window is watched for windows that map (and the window manager's client list)
    // while docks are hidden or the suite tracked, and for the active window while the focus is
    // kept on children.
    void watchRoot()
    {
        long mask = hidingDocks_ || tracking() ? SubstructureNotifyMask | PropertyChangeMask : NoEventMask;
        if (focusOnChildren_)
            mask |= PropertyChangeMask;
        if (mask == rootMask_)
            return;
        rootMask_ = mask;
        XSelectInput(x_.d, x_.root, mask);
        if (mask == NoEventMask)
            suite_.clearClients();
        else
            suite_.readClients();
    }
    // Hides w when it is a mapped dock; a dock hidden here is also watched, so that it is hidden
    // again whoever maps it.
    void hideIfDock(Window w)
    {
        ErrorTrap trap(x_.d);
        XWindowAttributes wa {};
        if (!XGetWindowAttributes(x_.d, w, &wa) || wa.map_state == IsUnmapped
            || !x_.hasAtom(w, x_.atoms.type, x_.atoms.dock))
            return;
        const bool known = std::find(docks_.begin(), docks_.end(), w) != docks_.end();
        if (!known) {
            // In the save-set first: if this program dies, the server maps the window again.
            XAddToSaveSet(x_.d, w);
            XSelectInput(x_.d, w, StructureNotifyMask);
        }
        XUnmapWindow(x_.d, w);
        if (trap.finish() == 0 && !known)
            docks_.push_back(w);
    }
    // While the keys are held or the pointer confined, the windows of the suite (this program
    // and every process it started) are known and watched for their desktop and state.
    bool tracking() const { return guard_.on() || catcher_.window(); }
    void forgetSuite()
    {
        if (!tracking())
            suite_.clear(docks_);
    }
    kiosk::XConn x_;
    kiosk::PointerFence fence_;
    kiosk::Catcher catcher_;
    kiosk::SuiteWindows suite_;
    kiosk::KeyGrabs keys_;
    kiosk::WmGuard guard_;
    QRect screen_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Window> docks_;
    const pid_t self_ = ::getpid();
    long rootMask_ = NoEventMask;
    bool hidingDocks_ = false;
    bool focusOnChildren_ = false;
    bool draining_ = false;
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