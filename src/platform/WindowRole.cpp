// How a window of the suite stands on the desktop: windows the child must not switch to, and
// windows that must not leave the screen.
#include "platform/WindowRole.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The 32-bit items of a property of win of the given type (at most max); none when it is
// unset or of another type.
std::vector<uint32_t> itemsOf(xcb_connection_t* c, xcb_window_t win, xcb_atom_t property, xcb_atom_t type,
                              uint32_t max)
{
    std::vector<uint32_t> items;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, win, property, type, 0, max);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == type) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            items.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    return items;
}

// Adds the skip states to _NET_WM_STATE of the (not yet mapped) window, keeping what is
// there: Qt merges its own states into the property when it maps the window.
void addSkipStates(QWidget* w)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_window_t win = xcb_window_t(w->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms = itemsOf(c, win, state, XCB_ATOM_ATOM, 1024);
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t a = internAtom(c, name);
        if (a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    xcb_flush(c);
}

class BackgroundRole : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Qt's own show event comes before the window is mapped (the spontaneous one, after a
        // mapping by the window system, is left alone: the state is the manager's by then).
        if (e->type() == QEvent::Show && !e->spontaneous() && o->isWidgetType()
            && static_cast<QWidget*>(o)->isWindow())
            addSkipStates(static_cast<QWidget*>(o));
        return false;
    }
};

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status. With the "all" bit set,
// the other bits of functions or decorations name what is taken away.
enum : uint32_t {
    MwmHintsFunctions = 1,
    MwmHintsDecorations = 2,
    MwmAll = 1,
    MwmFuncMinimize = 8,
    MwmFuncMaximize = 16,
    MwmDecorMinimize = 32,
    MwmDecorMaximize = 64,
};

// Takes minimise and maximise out of the functions and buttons the toolkit asked for (a
// frameless window asks for all functions).
void withholdMinMax(xcb_connection_t* c, xcb_window_t win)
{
    const xcb_atom_t atom = internAtom(c, "_MOTIF_WM_HINTS");
    std::vector<uint32_t> hints = itemsOf(c, win, atom, atom, 5);
    hints.resize(5, 0);
    const auto withhold = [](uint32_t& field, uint32_t bits) {
        if (field & MwmAll)
            field |= bits;
        else
            field &= ~bits;
    };
    if (!(hints[0] & MwmHintsFunctions)) {
        hints[0] |= MwmHintsFunctions;
        hints[1] = MwmAll;
    }
    withhold(hints[1], MwmFuncMinimize | MwmFuncMaximize);
    if (hints[0] & MwmHintsDecorations)
        withhold(hints[2], MwmDecorMinimize | MwmDecorMaximize);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom, atom, 32, 5, hints.data());
}

// A request to the window manager about win.
void askManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t win, xcb_atom_t type, uint32_t d0, uint32_t d1 = 0)
{
    xcb_client_message_event_t ev {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = win;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// Asks the window manager to show win where the child looks: "show desktop" ended (it hides
// every window, and maps none while it lasts), and win moved to the desktop shown when it is
// on another one (as a pager asks it). With keyboard, win is made the active window too.
void bringToView(xcb_connection_t* c, xcb_window_t win, bool keyboard)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t showing = internAtom(c, "_NET_SHOWING_DESKTOP");
    const std::vector<uint32_t> shown = itemsOf(c, root, showing, XCB_ATOM_CARDINAL, 1);
    if (!shown.empty() && shown.front() == 1)
        askManager(c, root, root, showing, 0);
    const xcb_atom_t desktop = internAtom(c, "_NET_WM_DESKTOP");
    const std::vector<uint32_t> current = itemsOf(c, root, internAtom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
    const std::vector<uint32_t> own = itemsOf(c, win, desktop, XCB_ATOM_CARDINAL, 1);
    if (!current.empty() && !own.empty() && own.front() != 0xFFFFFFFFu && own.front() != current.front())
        askManager(c, root, win, desktop, current.front(), 2);
    // Mapping an iconified window shows it again; one unmapped by another client is managed again.
    xcb_map_window(c, win);
    if (keyboard)
        askManager(c, root, win, internAtom(c, "_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME);
}

// A window kept out of the way: it never takes the keyboard when it comes back.
bool inBackground(const QWidget* w)
{
    return w->testAttribute(Qt::WA_ShowWithoutActivating)
           || (w->windowFlags() & (Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus));
}

class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget* window) : QObject(window), window_(window)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { bringBack(); });
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == window_) {
            if (e->type() == QEvent::Show && !e->spontaneous())
                prepare();
            else if (e->type() == QEvent::WindowStateChange && window_->isMinimized())
                lookSoon();
        } else if (e->type() == QEvent::Expose && !static_cast<QWindow*>(o)->isExposed()) {
            lookSoon();
        }
        return false;
    }

private:
    // How soon a hidden window is looked at (the window manager's events have come in by
    // then), how long to wait for it to come back before asking again, and how often to ask.
    static constexpr int kFirstLookMs = 50;
    static constexpr int kAgainMs = 200;
    static constexpr int kTries = 10;

    // Before the window is mapped (the toolkit has written its hints by then).
    void prepare()
    {
        if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
            handle_ = handle;
            handle->installEventFilter(this);
        }
        if (xcb_connection_t* c = connection()) {
            withholdMinMax(c, xcb_window_t(window_->winId()));
            xcb_flush(c);
        }
    }

    void lookSoon()
    {
        if (timer_.isActive())
            return;
        tries_ = 0;
        timer_.start(kFirstLookMs);
    }

    bool hidden() const
    {
        const QWindow* handle = window_->windowHandle();
        return window_->isMinimized() || !handle || !handle->isExposed();
    }

    void bringBack()
    {
        xcb_connection_t* c = connection();
        if (!c || !window_->isVisible() || !hidden() || ++tries_ > kTries)
            return;
        // The keyboard goes with the window the child answers: the top modal one, or this one
        // when none is open.
        const QWidget* modal = QApplication::activeModalWidget();
        bringToView(c, xcb_window_t(window_->winId()), modal == window_ || (!modal && !inBackground(window_)));
        xcb_flush(c);
        timer_.start(kAgainMs);
    }

    QWidget* window_;
    QPointer<QWindow> handle_;
    QTimer timer_;
    int tries_ = 0;
};

}  // namespace

void keepInBackground(QWidget* window)
{
    window->setWindowFlag(Qt::WindowStaysOnBottomHint, true);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    window->installEventFilter(new BackgroundRole(window));
    keepOnScreen(window);
}

void keepOnScreen(QWidget* window)
{
    static const char* const kept = "keptOnScreen";
    if (QGuiApplication::platformName() != QLatin1String("xcb") || window->property(kept).toBool())
        return;
    window->setProperty(kept, true);
    new ScreenKeeper(window);
}

}  // namespace platform
