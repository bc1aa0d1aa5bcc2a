// dovra under a window manager with its default configuration (openbox on a private Xvfb) and
// a panel (tint2): the window switcher and a desktop switch never take the child away from
// the suite, the panel stays hidden, the part keeps the keyboard, and what the part started
// ends with it when dovra ends it.
#include "platform/Registry.h"  // before Xlib, whose None it uses as a name
#include "menu/helpers/XSession.h"
#include "support/Skip.h"
#include "support/TestEnv.h"
#include "support/XProbe.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kPartTitle = "QZ part stand-in";
const char* const kPartBackdropTitle = "QZ part backdrop";

// Run as the part (QZ_WM_PART_EVENTS set): an ordinary window that the window manager
// manages, noting "ready" once mapped and the name of each key it gets, until Escape.
// With QZ_WM_PART_HELPER set, it first starts a helper in a session of its own, as a daemon
// starts (the process in between ends at once), and notes the helper's number in that file.
void runPartWindow(const char* eventsFile)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that fails leaves no part behind
    if (const char* helperFile = std::getenv("QZ_WM_PART_HELPER"))
        xsession::startDetachedHelper(helperFile);
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    if (std::getenv("QZ_WM_PART_BACKDROP")) {
        // Across the screen, in the bottom layer and out of the task list, as a part's backdrop.
        const Window backdrop = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1024, 768, 0, 0, 0x40A0E0);
        XStoreName(d, backdrop, kPartBackdropTitle);
        const Atom states[] = {XInternAtom(d, "_NET_WM_STATE_BELOW", False),
                               XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False)};
        XChangeProperty(d, backdrop, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 2);
        XMapWindow(d, backdrop);
    }
    xsession::mapPartWindow(d, QRect(392, 284, 240, 200), StructureNotifyMask | KeyPressMask);
    bool done = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == MapNotify) {
                xsession::noteLine(eventsFile, "ready");
            } else if (ev.type == KeyPress) {
                const KeySym k = XLookupKeysym(&ev.xkey, 0);
                const char* name = XKeysymToString(k);
                xsession::noteLine(eventsFile, name ? name : "?");
                done = k == XK_Escape;
            }
        }
        pollfd p {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 100);
    }
    XCloseDisplay(d);
}

}  // namespace

class WmTest : public QObject {
    Q_OBJECT

    xsession::XServer x_;
    QProcess wm_;
    QTemporaryDir tree_;
    QString dovra_;
    QString events_;
    const QString menuTitle_ = QString::fromUtf8("QZ 4 - Hlavné menu");
    const QString waitTitle_ = QString::fromUtf8("Čakám na ukončenie časti Hier s Kelvom...");
    const QString backdropTitle_ = QString::fromUtf8("QZ - menu - pozadí");
    QPoint menuOrigin_;

    QStringList partEvents()
    {
        QFile f(events_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString activeTitle()
    {
        QString out;
        return x_.xdotool({"getactivewindow", "getwindowname"}, &out) ? out.trimmed() : QString();
    }
    // The one mapped window with exactly this title (0 when there is none or several).
    Window windowNamed(const QString& title)
    {
        QString out;
        if (!x_.xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"}, &out))
            return 0;
        const QStringList ids = out.split('\n', Qt::SkipEmptyParts);
        return ids.size() == 1 ? Window(ids.first().toULong()) : 0;
    }
    // The top-left corner of a window on the screen.
    QPoint originOf(Window w)
    {
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(x_.dpy, w, DefaultRootWindow(x_.dpy), 0, 0, &x, &y, &child);
        return QPoint(x, y);
    }
    unsigned long cardinal(Window w, const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0, value = ~0ul;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_.dpy, w, XInternAtom(x_.dpy, name, False), 0, 1, False, XA_CARDINAL, &type, &format,
                               &n, &after, &data)
                == Success
            && data) {
            if (n == 1 && format == 32)
                value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFul;
            XFree(data);
        }
        return value;
    }
    unsigned long currentDesktop() { return cardinal(DefaultRootWindow(x_.dpy), "_NET_CURRENT_DESKTOP"); }
    bool viewable(Window w)
    {
        XWindowAttributes wa {};
        return XGetWindowAttributes(x_.dpy, w, &wa) && wa.map_state == IsViewable;
    }
    // The windows of type dock: the root's children and the windows in them (a manager's frames).
    QList<Window> docks()
    {
        const Atom type = XInternAtom(x_.dpy, "_NET_WM_WINDOW_TYPE", False);
        const Atom dock = XInternAtom(x_.dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
        QList<Window> out;
        const auto look = [&](Window parent, int depth, const auto& self) -> void {
            Window r = 0, p = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(x_.dpy, parent, &r, &p, &children, &n) || !children)
                return;
            for (unsigned i = 0; i < n; ++i) {
                Atom t = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(x_.dpy, children[i], type, 0, 8, False, XA_ATOM, &t, &format, &count, &after,
                                       &data)
                        == Success
                    && data) {
                    if (count >= 1 && reinterpret_cast<const Atom*>(data)[0] == dock)
                        out << children[i];
                    XFree(data);
                }
                if (depth > 0)
                    self(children[i], depth - 1, self);
            }
            XFree(children);
        };
        look(DefaultRootWindow(x_.dpy), 1, look);
        return out;
    }
    bool panelShown()
    {
        const QList<Window> list = docks();
        return std::any_of(list.begin(), list.end(), [&](Window w) { return viewable(w); });
    }
    // Waits until the window manager has handled everything sent to it before: it answers a
    // request for frame extents of a window of ours.
    bool managerCaughtUp()
    {
        Display* d = x_.dpy;
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XEvent ev {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
        ev.xclient.format = 32;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(d, False);
        const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
        const auto answered = [&] {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, w, extents, 0, 4, False, AnyPropertyType, &type, &format, &n, &after, &data);
            if (data)
                XFree(data);
            return type != 0;
        };
        const bool ok = qztest::waitFor(answered, 10000, [] { return QStringLiteral("the window manager"); });
        XDestroyWindow(d, w);
        XSync(d, False);
        return ok;
    }
    // Sets the lock's key switch and clears the part's notes for the next start of dovra.
    void prepareRun(bool blockKeys)
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(QString::fromUtf8("Software\\Torq Team\\QZ4\\Nastaveni - obecne"), true));
        reg.WriteBool("BLOK SYS KEYS", blockKeys);
        reg.CloseKey();
        QFile::remove(events_);
    }
    // dovra with its backdrop (started with an argument) or without, up to its menu, revealed
    // up to the exit tile (the last item the reveal shows).
    void startDovra(QProcess& p, const QProcessEnvironment& extra = {}, bool backdrop = true)
    {
        QProcessEnvironment env = x_.environment();
        env.insert("QZ_CHILD_REPORT", tree_.filePath("report"));
        env.insert("QZ_WM_PART_EVENTS", events_);
        env.insert(extra);
        p.setProcessEnvironment(env);
        p.start(dovra_, backdrop ? QStringList {"x"} : QStringList());
        QVERIFY(p.waitForStarted(10000));
        // The window manager may still place the window after it maps: the origin is read
        // afresh until the menu's blue strip lies where it must and both tiles are drawn.
        QZ_TRY_VERIFY_WITH_TIMEOUT(menuShown(), 20000);
    }
    bool menuShown()
    {
        const Window menu = windowNamed(menuTitle_);
        if (!menu)
            return false;
        menuOrigin_ = originOf(menu);
        return x_.pixel(menuOrigin_ + QPoint(320, 240)) == 0x40A0E0 && x_.pixel(menuOrigin_ + QPoint(510, 300)) != 0x40A0E0
               && x_.pixel(menuOrigin_ + QPoint(80, 345)) != 0x40A0E0;
    }
    // Part 5 chosen from the menu, up to its window having the focus.
    void startPart()
    {
        const QPoint tile5 = menuOrigin_ + QPoint(80, 345);
        QVERIFY(x_.xdotool({"mousemove", QString::number(tile5.x()), QString::number(tile5.y()), "click", "1"}));
        QZ_TRY_VERIFY_WITH_TIMEOUT(partEvents().contains("ready"), 15000);
        QZ_TRY_COMPARE_WITH_TIMEOUT(activeTitle(), QString::fromLatin1(kPartTitle), 10000);
    }
    // Types F12 until the part has one more (a key still held by a switcher does not spoil it).
    bool partGetsKeys()
    {
        const qsizetype before = partEvents().count("F12");
        return qztest::waitFor([&] { return x_.xdotool({"key", "F12"}), partEvents().count("F12") > before; }, 5000,
                               [] { return QStringLiteral("F12 reaching the part"); });
    }
    // The windows with these titles are shown on this desktop and belong to every desktop.
    bool onEveryDesktop(const QStringList& titles)
    {
        for (const QString& t : titles) {
            const Window w = windowNamed(t);
            if (!w || cardinal(w, "_NET_WM_DESKTOP") != 0xFFFFFFFFul)
                return false;
        }
        return true;
    }
    // A desktop switch with openbox's own keys, to the next desktop in a row; with taking, the
    // active window is sent there too.
    void switchDesktop(bool taking = false)
    {
        const unsigned long from = currentDesktop();
        const bool right = from + 1 < cardinal(DefaultRootWindow(x_.dpy), "_NET_NUMBER_OF_DESKTOPS");
        const QString mods = taking ? "shift+alt+" : "ctrl+alt+";
        QVERIFY(x_.xdotool({"key", mods + (right ? "Right" : "Left")}));
        QZ_TRY_COMPARE(currentDesktop(), right ? from + 1 : from - 1);
        QVERIFY(managerCaughtUp());
    }
    // Whether a window left the root for a window manager's frame since the last call (the root
    // is watched for that from the first call on).
    bool managedSince()
    {
        XSelectInput(x_.dpy, DefaultRootWindow(x_.dpy), SubstructureNotifyMask);
        bool seen = false;
        while (XPending(x_.dpy)) {
            XEvent ev;
            XNextEvent(x_.dpy, &ev);
            seen = seen || (ev.type == ReparentNotify && ev.xreparent.parent != DefaultRootWindow(x_.dpy));
        }
        return seen;
    }

    // Runs a tool of the session (wmctrl) on the private server.
    bool tool(const QString& program, const QStringList& args)
    {
        QProcess t;
        t.setProcessEnvironment(x_.environment());
        t.start(program, args);
        return t.waitForFinished(10000) && t.exitStatus() == QProcess::NormalExit && t.exitCode() == 0;
    }
    // Whether any other client holds the pointer or the keyboard: a window manager's menu does.
    bool inputGrabbedElsewhere()
    {
        Display* d = x_.dpy;
        const Window root = DefaultRootWindow(d);
        const int pointer = XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (pointer == GrabSuccess)
            XUngrabPointer(d, CurrentTime);
        const int keyboard = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (keyboard == GrabSuccess)
            XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        return pointer == AlreadyGrabbed || keyboard == AlreadyGrabbed;
    }
    // The window of the root that is on top at p (0 for the root itself).
    Window topAt(QPoint p)
    {
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(x_.dpy, DefaultRootWindow(x_.dpy), DefaultRootWindow(x_.dpy), p.x(), p.y(), &x, &y, &child);
        return child;
    }
    // The window manager's clients from the bottom of the stack.
    QList<Window> stacking()
    {
        QList<Window> out;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_.dpy, DefaultRootWindow(x_.dpy), XInternAtom(x_.dpy, "_NET_CLIENT_LIST_STACKING", False),
                               0, 1024, False, XA_WINDOW, &type, &format, &n, &after, &data)
                == Success
            && data) {
            const auto* list = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < n; ++i)
                out << Window(list[i]);
            XFree(data);
        }
        return out;
    }
    QRect geometryOf(Window w)
    {
        XWindowAttributes wa {};
        XGetWindowAttributes(x_.dpy, w, &wa);
        return QRect(originOf(w), QSize(wa.width, wa.height));
    }
    // The window is shown at rect, on top of the window manager's clients, with the keyboard.
    bool inFront(Window w, const QString& title, const QRect& rect)
    {
        return viewable(w) && geometryOf(w) == rect && stacking().value(stacking().size() - 1) == w
               && activeTitle() == title;
    }

    // dovra stopped: its lock cannot act while the window manager does what it is asked, so
    // that the test sees it done; dovra goes on when this goes (also when a check fails).
    struct Frozen {
        explicit Frozen(const QProcess& p) : pid(pid_t(p.processId())) { ::kill(pid, SIGSTOP); }
        ~Frozen() { ::kill(pid, SIGCONT); }
        Frozen(const Frozen&) = delete;
        Frozen& operator=(const Frozen&) = delete;
        pid_t pid;
    };
    // The window of the root that holds w (its frame).
    Window frameOf(Window w)
    {
        for (int depth = 0; depth < 8; ++depth) {
            Window r = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(x_.dpy, w, &r, &parent, &children, &n))
                return 0;
            if (children)
                XFree(children);
            if (parent == r)
                return w;
            w = parent;
        }
        return 0;
    }
    QStringList atomNames(Window w, const char* property)
    {
        QStringList names;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_.dpy, w, XInternAtom(x_.dpy, property, False), 0, 64, False, XA_ATOM, &type, &format,
                               &n, &after, &data)
                == Success
            && data) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < n; ++i) {
                char* name = XGetAtomName(x_.dpy, atoms[i]);
                names << QString::fromLatin1(name);
                XFree(name);
            }
            XFree(data);
        }
        return names;
    }
    QStringList netWmState(Window w) { return atomNames(w, "_NET_WM_STATE"); }
    // The ICCCM state of a client: 1 normal, 3 iconic; 0 when it has none (withdrawn).
    long wmState(Window w)
    {
        const Atom state = XInternAtom(x_.dpy, "WM_STATE", False);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        long value = 0;
        if (XGetWindowProperty(x_.dpy, w, state, 0, 2, False, state, &type, &format, &n, &after, &data) == Success
            && data) {
            if (n >= 1 && format == 32)
                value = *reinterpret_cast<const long*>(data);
            XFree(data);
        }
        return value;
    }
    // None of the states the window manager may put the suite in for another client.
    bool plainState(Window w)
    {
        const QStringList state = netWmState(w);
        for (const char* s : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
                              "_NET_WM_STATE_BELOW", "_NET_WM_STATE_SHADED", "_NET_WM_STATE_HIDDEN"})
            if (state.contains(QString::fromLatin1(s)))
                return false;
        return wmState(w) == NormalState;
    }
    // A window of another client that does not take the keyboard (as xeyes), mapped at r.
    Window mapNoInputWindow(const QRect& r, const char* title)
    {
        const Window w = XCreateSimpleWindow(x_.dpy, DefaultRootWindow(x_.dpy), r.x(), r.y(), unsigned(r.width()),
                                             unsigned(r.height()), 0, 0, 0xFF8000);
        XStoreName(x_.dpy, w, title);
        XWMHints hints {};
        hints.flags = InputHint;
        hints.input = False;
        XSetWMHints(x_.dpy, w, &hints);
        XSizeHints size {};
        size.flags = USPosition | USSize;
        size.x = r.x();
        size.y = r.y();
        size.width = r.width();
        size.height = r.height();
        XSetWMNormalHints(x_.dpy, w, &size);
        XSelectInput(x_.dpy, w, ButtonPressMask);
        XMapRaised(x_.dpy, w);
        XSync(x_.dpy, False);
        return w;
    }
    // How many button presses w got since the last call.
    int pressesOn(Window w)
    {
        XSync(x_.dpy, False);
        int n = 0;
        XEvent ev;
        while (XCheckTypedWindowEvent(x_.dpy, w, ButtonPress, &ev))
            ++n;
        return n;
    }
    // Where w stands in the window manager's stack (0 at the bottom; -1 when it is not there).
    qsizetype stackIndex(Window w) { return stacking().indexOf(w); }
    bool clickAt(QPoint at, int button = 1)
    {
        return x_.xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                           QString::number(button)});
    }

    bool wmRuns()
    {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom check = XInternAtom(x_.dpy, "_NET_SUPPORTING_WM_CHECK", False);
        const bool ok = XGetWindowProperty(x_.dpy, DefaultRootWindow(x_.dpy), check, 0, 1, False, XA_WINDOW, &type,
                                           &format, &n, &after, &data)
                            == Success
                        && n == 1;
        if (data)
            XFree(data);
        return ok;
    }

private slots:
    void initTestCase()
    {
        const QString missing = xsession::missingForDovra({"Xvfb", "xdotool", "openbox"});
        if (!missing.isEmpty())
            QZ_CANNOT_RUN(qPrintable(missing));
        dovra_ = xsession::layOutDovra(QDir(tree_.path()));
        QVERIFY(!dovra_.isEmpty());
        events_ = tree_.filePath("events");
        QVERIFY(x_.start());
        // Windows come and go while they are looked at: an error for one that went is no fault.
        XSetErrorHandler(qztest::recordXErrors);

        QVERIFY(x_.startOpenbox(wm_, tree_.filePath("wm-ready")));
        QVERIFY(wmRuns());
        QVERIFY(!qztest::canGrabAltTab(x_.dpy));  // the manager owns Alt+Tab

        // No intro.
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(QString::fromUtf8("Software\\Torq Team\\QZ4\\Nastaveni - obecne"), true));
        reg.WriteBool("SPUSTIT INTRO", false);
        reg.CloseKey();
    }

    void cleanupTestCase()
    {
        if (wm_.state() != QProcess::NotRunning) {
            wm_.terminate();
            wm_.waitForFinished(10000);
        }
    }

    // The lock leaves the keys to the window manager, as a desktop that keeps its own switcher does.
    void switcherKeepsThePart()
    {
        prepareRun(false);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        startDovra(p);
        startPart();

        // What a task list or pager reads: the backdrop and the control form are left out.
        const Window control = windowNamed(waitTitle_);
        const Window backdrop = windowNamed(backdropTitle_);
        QVERIFY(control && backdrop);
        for (Window w : {control, backdrop}) {
            const QStringList state = netWmState(w);
            QVERIFY2(state.contains("_NET_WM_STATE_SKIP_TASKBAR") && state.contains("_NET_WM_STATE_SKIP_PAGER"),
                     qPrintable(state.join(' ')));
        }

        // The switcher, both ways: the keys typed next still reach the part.
        for (const char* combo : {"alt+Tab", "alt+shift+Tab", "alt+Tab"}) {
            QVERIFY(x_.xdotool({"key", combo}));
            QVERIFY(partGetsKeys());
            QCOMPARE(activeTitle(), QString::fromLatin1(kPartTitle));
        }

        QVERIFY(x_.xdotool({"key", "Escape"}));  // the part ends; the menu comes back
        QZ_TRY_VERIFY_WITH_TIMEOUT(windowNamed(menuTitle_) != 0, 15000);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
    }

    // The full lock with a panel: a desktop switch while the menu shows and while a part runs
    // shows the suite as before, on every desktop, and the panel stays hidden. What the lock
    // cannot take is named once on standard error.
    void desktopSwitchShowsTheSuite()
    {
        QZ_NEED(!QStandardPaths::findExecutable("tint2").isEmpty(), "tint2 is not installed");
        prepareRun(true);
        QProcess panel;
        panel.setProcessEnvironment(x_.environment());
        panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        panel.start("tint2", {});
        QVERIFY(panel.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(panelShown(), 20000);

        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        startDovra(p);
        QVERIFY(!panelShown());
        const QStringList suite {menuTitle_, QString::fromUtf8("QZ 4 - riadiaci program"), backdropTitle_};
        QZ_TRY_VERIFY(onEveryDesktop(suite));

        switchDesktop();
        QZ_TRY_VERIFY(menuShown() && onEveryDesktop(suite) && !panelShown());

        startPart();
        const QStringList running {QString::fromLatin1(kPartTitle), waitTitle_, backdropTitle_};
        QZ_TRY_VERIFY(onEveryDesktop(running));
        const Window part = windowNamed(QString::fromLatin1(kPartTitle));
        switchDesktop();
        QZ_TRY_VERIFY(onEveryDesktop(running) && viewable(part) && !panelShown());
        QVERIFY(partGetsKeys());
        // The part sent to one desktop comes back to all.
        switchDesktop(true);
        QZ_TRY_VERIFY(onEveryDesktop(running) && viewable(part));
        // The panel started again while the lock holds is hidden too, once it has shown.
        panel.kill();
        QVERIFY(panel.waitForFinished(10000));
        managedSince();
        panel.start("tint2", {});
        QVERIFY(panel.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(managedSince(), 20000);
        QZ_TRY_VERIFY(!panelShown());

        QVERIFY(x_.xdotool({"key", "Escape"}));  // the part ends; the menu comes back
        QZ_TRY_VERIFY_WITH_TIMEOUT(menuShown(), 15000);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        QZ_TRY_VERIFY(panelShown());  // given back

        // Under openbox's default bindings: the desktop switches, the window switcher, the
        // window menu, closing, lowering and the screenshot keys, named once, with the manager.
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(err.count("Kiosk lock: another client holds "), 1);
        const QStringList named =
            err.section("Kiosk lock: another client holds ", 1).section("; the lock cannot take", 0, 0).split(", ");
        for (const char* combo : {"Ctrl+Alt+Left", "Ctrl+Alt+Right", "Ctrl+Alt+Up", "Ctrl+Alt+Down", "Alt+Shift+Left",
                                  "Alt+Tab", "Alt+Shift+Tab", "Ctrl+Alt+Tab", "Alt+Esc", "Alt+Space", "Alt+F4", "Print"})
            QVERIFY2(named.count(QString::fromLatin1(combo)) == 1, qPrintable(QString("%1 in %2").arg(combo, err)));
        QVERIFY2(!err.contains("Super"), qPrintable(err));  // the lock holds both Super keys
        QVERIFY2(err.contains("the window manager here is \"Openbox\""), qPrintable(err));
        panel.terminate();
        QVERIFY(panel.waitForFinished(10000));
    }

    // Another client activates dovra's control form while the part runs: the keyboard goes
    // back to the part. dovra, ended meanwhile, ends the part and the helper it started in a
    // session of its own.
    void partKeepsTheKeyboardAndEndsWithDovra()
    {
        prepareRun(true);
        const QString helperFile = tree_.filePath("helper");
        QFile::remove(helperFile);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment extra;
        extra.insert("QZ_WM_PART_HELPER", helperFile);
        startDovra(p, extra);
        startPart();
        QZ_TRY_VERIFY(QFileInfo(helperFile).size() > 0);
        QFile f(helperFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t helper = pid_t(f.readAll().trimmed().toInt());
        QVERIFY(helper > 0 && ::kill(helper, 0) == 0);

        const Window control = windowNamed(waitTitle_);
        QVERIFY(control);
        QVERIFY(x_.xdotool({"windowactivate", QString::number(control)}));
        QVERIFY(managerCaughtUp());
        QZ_TRY_COMPARE(activeTitle(), QString::fromLatin1(kPartTitle));
        QVERIFY(partGetsKeys());

        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };
        const bool helperGone = qztest::waitFor([&] { return gone(helper); }, 10000,
                                                [] { return QStringLiteral("the helper to end"); });
        if (!helperGone)
            ::kill(helper, SIGKILL);
        QVERIFY2(helperGone, "the part's helper outlived dovra");
        QVERIFY(!windowNamed(QString::fromLatin1(kPartTitle)));
    }

    // dovra's menu without a backdrop: a tap outside the area with any button (the pointer
    // jumps there and clicks at once, as a touchscreen's does) lands on the lock's window below
    // the suite; the window manager opens no menu and takes neither the pointer nor the keyboard,
    // and the menu keeps the keyboard.
    void tapOutsideReachesNoDesktop()
    {
        prepareRun(true);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        startDovra(p, {}, false);
        const Window menu = windowNamed(menuTitle_);
        QVERIFY(menu);
        QZ_TRY_COMPARE(activeTitle(), menuTitle_);
        for (const QPoint at : {QPoint(10, 10), QPoint(1000, 700), QPoint(100, 400)}) {
            for (int button = 1; button <= 3; ++button) {
                QVERIFY(x_.xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                                    QString::number(button)}));
                QVERIFY(managerCaughtUp());
                QVERIFY2(!inputGrabbedElsewhere(), qPrintable(QString("button %1 at %2,%3").arg(button).arg(at.x()).arg(at.y())));
                QCOMPARE(activeTitle(), menuTitle_);
            }
            // What took the clicks: dovra's input-only window across the screen, not the desktop.
            const Window below = topAt(at);
            QVERIFY(below);
            XWindowAttributes wa {};
            QVERIFY(XGetWindowAttributes(x_.dpy, below, &wa));
            QVERIFY(wa.c_class == InputOnly && wa.override_redirect && wa.width == 1024 && wa.height == 768);
        }
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        // Given back: the desktop gets the clicks again (openbox's menu takes the pointer).
        QCOMPARE(topAt(QPoint(10, 10)), Window(0));
        QVERIFY(x_.xdotool({"mousemove", "10", "10", "click", "3"}));
        QZ_TRY_VERIFY(inputGrabbedElsewhere());
        QVERIFY(x_.xdotool({"key", "Escape"}));
        QZ_TRY_VERIFY(!inputGrabbedElsewhere());
    }

    // What another client asks the window manager to do to the menu, seen done while dovra is
    // stopped, is undone once dovra goes on: the menu is back in its place, with its size, in
    // front, in its layer and state, with the keyboard. Moving, resizing and maximising are not
    // even offered (openbox then refuses a maximise: nothing to see done).
    void othersRequestsAreUndone()
    {
        QZ_NEED(!QStandardPaths::findExecutable("wmctrl").isEmpty(), "wmctrl is not installed");
        prepareRun(true);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        startDovra(p);
        const Window menu = windowNamed(menuTitle_);
        QVERIFY(menu);
        const QRect place = geometryOf(menu);
        QCOMPARE(place, QRect(192, 144, 640, 480));
        QZ_TRY_VERIFY(inFront(menu, menuTitle_, place));

        const QString id = QString::number(menu);
        const Window root = DefaultRootWindow(x_.dpy);
        const struct {
            const char* what;
            QString program;
            QStringList args;
            std::function<bool()> done;  // what the window manager did, as seen
        } cases[] = {
            {"a move", "wmctrl", {"-i", "-r", id, "-e", "0,100,50,-1,-1"}, [&] { return geometryOf(menu) != place; }},
            {"a resize", "wmctrl", {"-i", "-r", id, "-e", "0,-1,-1,500,400"},
             [&] { return geometryOf(menu).size() != place.size(); }},
            {"a move of the window itself", "xdotool", {"windowmove", id, "10", "10"},
             [&] { return geometryOf(menu).topLeft() == QPoint(10, 10); }},
            {"a maximise", "wmctrl", {"-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"}, nullptr},
            {"full screen", "wmctrl", {"-i", "-r", id, "-b", "add,fullscreen"},
             [&] { return netWmState(menu).contains("_NET_WM_STATE_FULLSCREEN"); }},
            {"the bottom layer", "wmctrl", {"-i", "-r", id, "-b", "add,below"},
             [&] { return netWmState(menu).contains("_NET_WM_STATE_BELOW"); }},
            {"an iconify", "xdotool", {"windowminimize", id}, [&] { return wmState(menu) == IconicState; }},
            {"show desktop", "wmctrl", {"-k", "on"},
             [&] { return cardinal(root, "_NET_SHOWING_DESKTOP") == 1 && !viewable(menu); }},
            {"an unmap", "xdotool", {"windowunmap", id}, [&] { return !viewable(menu); }},
        };
        for (const auto& c : cases) {
            {
                Frozen frozen(p);
                QVERIFY2(tool(c.program, c.args), c.what);
                QVERIFY(managerCaughtUp());
                if (c.done)
                    QZ_TRY_VERIFY2_WITH_TIMEOUT(c.done(), QString("%1 done by the window manager").arg(c.what),
                                                qztest::kWaitMs);
            }
            QZ_TRY_VERIFY2_WITH_TIMEOUT(inFront(menu, menuTitle_, place) && plainState(menu),
                                        QString("%1 undone").arg(c.what), qztest::kWaitMs);
        }
        const QStringList offered = atomNames(menu, "_NET_WM_ALLOWED_ACTIONS");
        for (const char* action : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                   "_NET_WM_ACTION_MAXIMIZE_VERT"})
            QVERIFY2(!offered.contains(QString::fromLatin1(action)), action);
        QVERIFY(offered.contains("_NET_WM_ACTION_CLOSE"));
        QVERIFY(p.state() == QProcess::Running);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
    }

    // The window manager's window menu (Alt+Space) on the menu: Move and Resize with the keys and
    // Maximize leave the menu where it is; Layer -> Always on bottom is undone, and another
    // client's window mapped over the menu then goes below it and takes no click in the area.
    void windowMenuLeavesTheMenu()
    {
        prepareRun(true);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        startDovra(p, {}, false);
        const Window menu = windowNamed(menuTitle_);
        QVERIFY(menu);
        const QRect place = geometryOf(menu);
        QZ_TRY_VERIFY(inFront(menu, menuTitle_, place));
        const QStringList arrows {"Right", "Right", "Right", "Down", "Down", "Down", "Return"};
        const struct {
            const char* what;
            QStringList keys;
        } uses[] = {
            {"Move", QStringList {"alt+space", "m"} + arrows},
            {"Resize", QStringList {"alt+space", "z"} + arrows},
            {"Maximize", {"alt+space", "x"}},
        };
        for (const auto& u : uses) {
            QVERIFY(x_.xdotool(QStringList {"key", "--delay", "60"} + u.keys));
            QVERIFY(managerCaughtUp());
            // A menu or a move the keys left open is ended.
            for (int i = 0; i < 3 && inputGrabbedElsewhere(); ++i)
                QVERIFY(x_.xdotool({"key", "Escape"}));
            QZ_TRY_VERIFY2_WITH_TIMEOUT(inFront(menu, menuTitle_, place) && plainState(menu),
                                        QString("the menu after the window menu's %1").arg(u.what), qztest::kWaitMs);
        }

        {
            Frozen frozen(p);
            QVERIFY(x_.xdotool({"key", "--delay", "60", "alt+space", "l", "b"}));
            QZ_TRY_VERIFY(netWmState(menu).contains("_NET_WM_STATE_BELOW"));
        }
        QZ_TRY_VERIFY(inFront(menu, menuTitle_, place) && plainState(menu));
        const Window other = xsession::mapPartWindow(x_.dpy, QRect(300, 200, 400, 300), ButtonPressMask);
        XStoreName(x_.dpy, other, "QZ another client");
        XSync(x_.dpy, False);
        const QPoint blank = place.topLeft() + QPoint(320, 240);  // no tile there
        QZ_TRY_VERIFY(viewable(other) && stackIndex(other) >= 0 && stackIndex(other) < stackIndex(menu)
                      && topAt(blank) == frameOf(menu));
        pressesOn(other);
        QVERIFY(clickAt(blank));
        QVERIFY(managerCaughtUp());
        QCOMPARE(pressesOn(other), 0);
        QCOMPARE(activeTitle(), menuTitle_);
        XDestroyWindow(x_.dpy, other);
        XSync(x_.dpy, False);
        QVERIFY(p.state() == QProcess::Running);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
    }

    // While a part with a backdrop of its own runs: a window of another client that takes no
    // keyboard (as xeyes), raised by another client again and again, goes below the suite each
    // time, below the part's backdrop too, and the part keeps the keyboard. The part's window
    // unmapped by another client comes back with the keyboard.
    void othersWindowsStayBelowAPart()
    {
        QZ_NEED(!QStandardPaths::findExecutable("wmctrl").isEmpty(), "wmctrl is not installed");
        prepareRun(true);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment extra;
        extra.insert("QZ_WM_PART_BACKDROP", "1");
        startDovra(p, extra);
        startPart();
        const Window part = windowNamed(QString::fromLatin1(kPartTitle));
        const Window partBackdrop = windowNamed(QString::fromLatin1(kPartBackdropTitle));
        QVERIFY(part && partBackdrop);
        const QRect partPlace = geometryOf(part);
        const QPoint inPart = partPlace.center();
        const Window eyes = mapNoInputWindow(QRect(350, 250, 300, 250), "QZ eyes");
        QZ_TRY_VERIFY(viewable(eyes));
        for (int round = 0; round < 8; ++round) {
            if (round > 0) {
                Frozen frozen(p);
                QVERIFY(tool("wmctrl", {"-i", "-r", QString::number(eyes), "-b", "remove,below"}));
                QVERIFY(tool("wmctrl", {"-i", "-a", QString::number(eyes)}));
                QVERIFY(managerCaughtUp());
                QZ_TRY_VERIFY2_WITH_TIMEOUT(stackIndex(eyes) > stackIndex(part),
                                            QString("round %1: raised by the window manager").arg(round),
                                            qztest::kWaitMs);
            }
            QZ_TRY_VERIFY2_WITH_TIMEOUT(stackIndex(eyes) >= 0 && stackIndex(eyes) < stackIndex(partBackdrop)
                                            && topAt(inPart) == frameOf(part),
                                        QString("round %1: below the suite (stack of %2: the window at %3, the part's "
                                                "backdrop at %4)")
                                            .arg(round)
                                            .arg(stacking().size())
                                            .arg(stackIndex(eyes))
                                            .arg(stackIndex(partBackdrop)),
                                        qztest::kWaitMs);
        }
        pressesOn(eyes);
        QVERIFY(clickAt(inPart));
        QVERIFY(partGetsKeys());
        QCOMPARE(pressesOn(eyes), 0);
        QCOMPARE(activeTitle(), QString::fromLatin1(kPartTitle));
        XDestroyWindow(x_.dpy, eyes);
        XSync(x_.dpy, False);

        {
            Frozen frozen(p);
            QVERIFY(x_.xdotool({"windowunmap", QString::number(part)}));
            QZ_TRY_VERIFY(!viewable(part));
        }
        QZ_TRY_VERIFY(inFront(part, QString::fromLatin1(kPartTitle), partPlace));
        QVERIFY(partGetsKeys());
        QVERIFY(x_.xdotool({"key", "Escape"}));  // the part ends; the menu comes back
        QZ_TRY_VERIFY_WITH_TIMEOUT(menuShown(), 15000);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
    }

    // The panel left shown (SCHOVAT LISTU off) with the pointer confined: taps on it (the pointer
    // jumps there and clicks, as a touchscreen's does) land on the lock's window, never on the
    // panel, whose right click on dovra's task button would close the menu.
    void panelLeftShownTakesNoTaps()
    {
        QZ_NEED(!QStandardPaths::findExecutable("tint2").isEmpty(), "tint2 is not installed");
        prepareRun(true);
        {
            platform::TRegistry reg;
            QVERIFY(reg.OpenKey(QString::fromUtf8("Software\\Torq Team\\QZ4\\Nastaveni - obecne"), true));
            reg.WriteBool("SCHOVAT LISTU", false);
            reg.CloseKey();
        }
        QProcess panel;
        panel.setProcessEnvironment(x_.environment());
        panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        panel.start("tint2", {});
        QVERIFY(panel.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(panelShown(), 20000);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        startDovra(p, {}, false);
        QVERIFY(panelShown());
        Window tint2 = 0;  // the panel: the largest dock shown
        for (Window w : docks())
            if (viewable(w) && (!tint2 || geometryOf(w).width() > geometryOf(tint2).width()))
                tint2 = w;
        const QRect bar = geometryOf(tint2);
        QVERIFY(bar.width() >= 640);
        const Window catcher = topAt(QPoint(5, 5));  // the lock's window, over the desktop
        XWindowAttributes wa {};
        QVERIFY(XGetWindowAttributes(x_.dpy, catcher, &wa) && wa.c_class == InputOnly);
        for (int x = bar.left() + 20; x < bar.right(); x += 60) {
            for (int button : {1, 3, 2}) {
                QVERIFY(clickAt(QPoint(x, bar.center().y()), button));
                QVERIFY(managerCaughtUp());
                QVERIFY2(p.state() == QProcess::Running, qPrintable(QString("button %1 at %2").arg(button).arg(x)));
            }
        }
        QVERIFY(!inputGrabbedElsewhere());
        QVERIFY(windowNamed(menuTitle_));
        QCOMPARE(activeTitle(), menuTitle_);
        for (int x = bar.left() + 20; x < bar.right(); x += 60)
            QCOMPARE(topAt(QPoint(x, bar.center().y())), catcher);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        panel.terminate();
        QVERIFY(panel.waitForFinished(10000));
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(QString::fromUtf8("Software\\Torq Team\\QZ4\\Nastaveni - obecne"), true));
        reg.WriteBool("SCHOVAT LISTU", true);
        reg.CloseKey();
    }

    // What the window manager's own bindings and another client's windows do to the suite is
    // undone: a window dragged or resized with Alt goes back, another client's window (and
    // openbox's own box) seen above the suite goes below it, an iconified part comes back with
    // the keyboard.
    void suiteKeepsItsPlace()
    {
        prepareRun(true);
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        startDovra(p, {}, false);
        const Window menu = windowNamed(menuTitle_);
        QVERIFY(menu);
        const QRect place = geometryOf(menu);
        QCOMPARE(place, QRect(192, 144, 640, 480));
        QZ_TRY_VERIFY(inFront(menu, menuTitle_, place));

        // Alt with the left button moves, with the right one resizes.
        for (const char* button : {"1", "3"}) {
            const QPoint from = place.topLeft() + QPoint(600, 440);
            QVERIFY(x_.xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "keydown", "alt",
                                "mousedown", button, "mousemove_relative", "--", "-60", "-60", "sleep", "0.1",
                                "mousemove_relative", "--", "-60", "-60", "sleep", "0.1", "mouseup", button,
                                "keyup", "alt"}));
            QVERIFY(managerCaughtUp());
            QZ_TRY_VERIFY(inFront(menu, menuTitle_, place));
        }

        // Another client's window, and openbox's own box (Print runs a program that is missing).
        Window other = 0;
        {
            Frozen frozen(p);
            other = xsession::mapPartWindow(x_.dpy, QRect(100, 100, 300, 300), NoEventMask);
            XStoreName(x_.dpy, other, "QZ another client");
            XSync(x_.dpy, False);
            QZ_TRY_VERIFY(viewable(other) && stackIndex(other) > stackIndex(menu));
        }
        QZ_TRY_VERIFY(inFront(menu, menuTitle_, place));
        const qsizetype before = stacking().size();
        {
            Frozen frozen(p);
            QVERIFY(x_.xdotool({"key", "Print"}));
            QVERIFY(managerCaughtUp());
            QZ_TRY_VERIFY(stacking().size() > before && stackIndex(menu) < stacking().size() - 1);
        }
        QZ_TRY_VERIFY(inFront(menu, menuTitle_, place));
        XDestroyWindow(x_.dpy, other);
        XSync(x_.dpy, False);

        // The part: iconified, it comes back with the keyboard.
        startPart();
        const Window part = windowNamed(QString::fromLatin1(kPartTitle));
        QVERIFY(part);
        const QRect partPlace = geometryOf(part);
        {
            Frozen frozen(p);
            QVERIFY(x_.xdotool({"windowminimize", QString::number(part)}));
            QZ_TRY_VERIFY(wmState(part) == IconicState);
        }
        QZ_TRY_VERIFY(inFront(part, QString::fromLatin1(kPartTitle), partPlace));
        QVERIFY(partGetsKeys());
        QVERIFY(x_.xdotool({"key", "Escape"}));  // the part ends; the menu comes back
        QZ_TRY_VERIFY_WITH_TIMEOUT(menuShown(), 15000);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));

        // Named once each: the window manager's mouse bindings, the other client's window.
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(err.count("another client holds the mouse bindings"), 1);
        for (const char* binding : {"Alt+left button", "Alt+right button", "Alt+middle button"})
            QVERIFY2(err.contains(QString::fromLatin1(binding)), qPrintable(err));
        QCOMPARE(err.count("a window of another client came up above the suite (\"QZ another client\")"), 1);
    }
};

// The test binary is also the part dovra starts.
namespace wm_main {
QZ_TEST_MAIN(WmTest)
}

int main(int argc, char** argv)
{
    const char* events = std::getenv("QZ_WM_PART_EVENTS");
    if (events && *events && std::getenv("QZ_CHILD_REPORT")) {
        runPartWindow(events);
        return 0;
    }
    return wm_main::main(argc, argv);
}

#include "test_wm.moc"
