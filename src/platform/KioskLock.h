// Kiosk lock of the desktop on X11: dock windows hidden, pointer confined, system shortcuts taken.
#pragma once
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstddef>
#include <memory>

namespace platform {

// The clip rectangle of the mouse: left and top inclusive, right and bottom exclusive.
struct MouseRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MouseRect&) const = default;
};

// The centred 640 by 480 area of a screen W by H (integer division truncating toward zero).
MouseRect computeMouseArea(int width, int height);
// Where the pointer is put when it is confined: (W div 2, H div 2 - 144).
QPoint computeCursorPoint(int width, int height);

// Every part of the lock undoes itself when the program dies: the hidden docks are in the
// connection's save-set (the server maps them again), barriers, key grabs and the window that
// takes input outside the suite end with the connection. Nothing takes a full pointer or
// keyboard grab, so the keys go to whatever window has the keyboard. Each operation may be
// repeated; restoreAll undoes whatever is in force, and the destructor calls it.
class KioskLock {
public:
    virtual ~KioskLock() = default;

    // The X11 lock on displayName, or on $DISPLAY when displayName is empty. Without an
    // explicit name, a Wayland session (WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland) or a Qt
    // platform other than xcb gives the null lock. A display that cannot be opened gives the
    // null lock too. The null lock does nothing and says so once per process on stderr.
    // Without rawEvents the safety net polls as on a server without XInput 2 (tests).
    static std::unique_ptr<KioskLock> create(const QString& displayName = QString(), bool rawEvents = true);

    virtual bool isNull() const = 0;
    // The primary output in root coordinates (the whole screen when there is no primary output).
    // The null lock gives Qt's primary screen, or an empty rectangle without a GUI application.
    virtual QRect screenGeometry() const = 0;

    // Hides the mapped windows of type _NET_WM_WINDOW_TYPE_DOCK, and keeps hiding docks until
    // showDocks: a dock that is mapped again (a window manager maps it at a desktop switch) or
    // that starts later is hidden as soon as it maps. Returns how many are hidden.
    virtual int hideDocks() = 0;
    // Maps again every dock this lock hid (windows gone meanwhile are skipped).
    virtual void showDocks() = 0;

    // Puts the pointer at cursor and confines it to area; both are relative to the primary
    // output's origin (as computeMouseArea gives them). With safetyNet, the pointer is also
    // checked and put back inside (covers absolute pointers that barriers do not stop): after
    // raw input from any device, at most once every 16 ms, or every 50 ms on a server without
    // XInput 2. A move that brings no raw input (XTest's absolute motion, another program's
    // warp) is undone at the next input. While confined, an input-only window across the screen,
    // above every window of the window manager's clients (and every window without one), takes
    // the clicks and touches that land outside the area and the windows of this program and its
    // started processes, and those on a dock (a panel left shown) anywhere. Returns false when
    // nothing could confine the pointer.
    virtual bool confinePointer(const MouseRect& area, QPoint cursor, bool safetyNet = false) = 0;
    virtual void releasePointer() = 0;

    // Takes passive grabs of the system shortcuts on the root window (Alt+Tab, Alt+Shift+Tab,
    // Alt+Esc, Ctrl+Esc, Super, Alt+F1, Alt+F2, Ctrl+Alt+Delete, with the Lock and NumLock
    // variants). Every combination of a key with Shift, Ctrl, Alt and Super that another
    // client (a window manager) holds on the root window is named once on standard error:
    // the lock cannot take it (one with Super is left out while the lock holds both Super
    // keys, which keeps Super combinations from anyone). Until unblockKeys, too, the windows of
    // this program and of every process it started keep what they had once settled, whatever
    // the window manager does to them for another client or through its own bindings and menus:
    // they stay on every desktop; one iconified or hidden by "show desktop", or unmapped by
    // another client, is shown again and the keyboard goes back to the one that had it; one
    // moved, resized, maximised, made full screen, shaded or put in another layer goes back
    // (a drag once the buttons are up; the mouse bindings that drag are named once on standard
    // error), and moving, resizing and maximising are taken from what the window manager offers
    // for them; another client's window above them is put below them (named once), in their
    // layer. A window's own new place or size (its size hints) and its own hiding are left to
    // it. Returns how many grabs are held.
    virtual int blockKeys() = 0;
    virtual void unblockKeys() = 0;

    // While on, a window of this program that the window manager makes the active one (another
    // client asked it to) hands the keyboard on to the topmost viewable window of a process this
    // program started, through the window manager. For the time a started program runs.
    virtual void keepFocusOnChildren(bool) {}

    // The safety net, for tests and diagnostics: whether raw input drives it (else the poll
    // does), whether its timer runs, and how many times it has checked the pointer.
    struct NetState {
        bool rawEvents = false;
        bool timerActive = false;
        int checks = 0;
    };
    virtual NetState netState() const { return {}; }
    // How many windows the lock keeps records of (tests: the records go with the windows).
    virtual std::size_t windowsKept() const { return 0; }

    void restoreAll()
    {
        showDocks();
        releasePointer();
        unblockKeys();
    }
};

}  // namespace platform
