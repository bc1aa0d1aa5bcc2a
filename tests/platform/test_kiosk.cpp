// Kiosk lock: the mouse area, the null lock, and the X11 lock on a private Xvfb.
#include "platform/KioskLock.h"
#include "platform/Process.h"
#include "platform/Wait.h"
#include "support/Skip.h"
#include "support/TestEnv.h"
#include "support/XProbe.h"
#include "support/XServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "platform/KioskCatcher.h"  // after Qt: Xlib's names

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

using namespace platform;

namespace {

// Run as the locking program: lock everything on the display, report, wait to be killed.
int runLocker(int argc, char** argv, const char* display)
{
    QCoreApplication app(argc, argv);
    Window own = 0;  // with QZ_KIOSK_LOCKER_WINDOW, a window of its own over the area
    Display* d = nullptr;
    if (std::getenv("QZ_KIOSK_LOCKER_WINDOW")) {
        d = XOpenDisplay(display);
        if (!d)
            return 2;
        own = XCreateSimpleWindow(d, DefaultRootWindow(d), 192, 144, 640, 480, 0, 0, 0x40A0E0);
        XSizeHints hints {};
        hints.flags = USPosition | USSize;
        hints.x = 192;
        hints.y = 144;
        hints.width = 640;
        hints.height = 480;
        XSetWMNormalHints(d, own, &hints);
        XMapWindow(d, own);
        XSync(d, False);
    }
    auto lock = KioskLock::create(QString::fromLocal8Bit(display));
    const QRect s = lock->screenGeometry();
    const int docks = lock->hideDocks();
    const bool confined = lock->confinePointer(computeMouseArea(s.width(), s.height()),
                                               computeCursorPoint(s.width(), s.height()));
    int grabs = lock->blockKeys();
    if (std::getenv("QZ_KIOSK_LOCKER_TWICE")) {
        lock->unblockKeys();
        grabs = lock->blockKeys();
    }
    std::printf("locked %d %d %d %lu\n", docks, confined ? 1 : 0, grabs, own);
    std::fflush(stdout);
    return app.exec();
}

// Run as a part (QZ_KIOSK_PART names a file): its backdrop and its message box mapped, the box
// on top, and a window it never maps; their numbers go to the file ("backdrop box hidden").
// Ends with the locker that started it.
int runFocusPart(const char* display, const char* file)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Display* d = XOpenDisplay(display);
    if (!d)
        return 2;
    const auto window = [d](int x, int y, int w, int h) {
        const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, 0, 0);
        const unsigned long pid = unsigned(::getpid());
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        return win;
    };
    const Window backdrop = window(0, 0, 1024, 768), box = window(400, 300, 200, 100), hidden = window(0, 0, 50, 50);
    XMapWindow(d, backdrop);
    XMapRaised(d, box);
    XSync(d, False);
    if (FILE* f = std::fopen(file, "w")) {
        std::fprintf(f, "%lu %lu %lu\n", backdrop, box, hidden);
        std::fclose(f);
    }
    for (;;)
        ::pause();
}

// Run as the control program while a part runs (QZ_KIOSK_FOCUS names the part's file): the lock
// keeps the focus on its children, a window of its own, the part started; reports "ready" and
// its window's number once the part's windows are up, then waits to be killed.
int runFocusLocker(int argc, char** argv, const char* display, const char* partFile)
{
    QCoreApplication app(argc, argv);
    auto lock = KioskLock::create(QString::fromLocal8Bit(display));
    lock->keepFocusOnChildren(true);
    Display* d = XOpenDisplay(display);
    if (!d)
        return 2;
    const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, 0, 0);
    XSync(d, False);
    qputenv("QZ_KIOSK_PART", partFile);
    Process part;
    SpawnOptions o;
    o.program = QCoreApplication::applicationFilePath();
    if (!part.start(o) || !waitUntil([&] { return QFileInfo(QString::fromLocal8Bit(partFile)).size() > 0; }, 20000))
        return 3;
    std::printf("ready %lu\n", own);
    std::fflush(stdout);
    return app.exec();
}

}  // namespace

class KioskTest : public QObject {
    Q_OBJECT

    qztest::XServer xvfb_;
    QString display_;
    Display* dpy_ = nullptr;  // the test's own client: docks, probes, a second grabber
    bool xdotool_ = false;


    // The locking program started on the display (with a window of its own when asked); its
    // line "locked docks confined grabs window".
    QList<QByteArray> startLocker(QProcess& locker, bool window)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_KIOSK_LOCKER", display_);
        if (window)
            env.insert("QZ_KIOSK_LOCKER_WINDOW", "1");
        locker.setProcessEnvironment(env);
        locker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        locker.start(QCoreApplication::applicationFilePath(), {});
        if (!locker.waitForStarted(10000) || !qztest::waitFor([&] { return locker.canReadLine(); }, 20000, [] {
                return QStringLiteral("the locker");
            }))
            return {};
        return locker.readLine().trimmed().split(' ');
    }
    // The window of the root on top at p (0 for the root itself).
    Window topAt(QPoint p)
    {
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(dpy_, DefaultRootWindow(dpy_), DefaultRootWindow(dpy_), p.x(), p.y(), &x, &y, &child);
        return child;
    }
    // Where w stands among the root's windows (0 at the bottom).
    qsizetype stackIndex(Window w)
    {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        QList<Window> list;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &r, &parent, &children, &n) && children) {
            for (unsigned i = 0; i < n; ++i)
                list << children[i];
            XFree(children);
        }
        return list.indexOf(w);
    }
    bool inputOnly(Window w)
    {
        XWindowAttributes wa {};
        return w && XGetWindowAttributes(dpy_, w, &wa) && wa.c_class == InputOnly;
    }
    QRect geometryOf(Window w)
    {
        XWindowAttributes wa {};
        XGetWindowAttributes(dpy_, w, &wa);
        return QRect(wa.x, wa.y, wa.width, wa.height);
    }

    Window makeWindow(int x, int y, int w, int h, bool dock)
    {
        Window win = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, w, h, 0, 0, 0);
        if (dock) {
            const Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
            const Atom value = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DOCK", False);
            XChangeProperty(dpy_, win, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        }
        XMapWindow(dpy_, win);
        XSync(dpy_, False);
        return win;
    }
    bool viewable(Window w)
    {
        XWindowAttributes wa {};
        XGetWindowAttributes(dpy_, w, &wa);
        return wa.map_state == IsViewable;
    }
    QPoint pointer()
    {
        Window r, c;
        int x = 0, y = 0, wx, wy;
        unsigned m;
        XQueryPointer(dpy_, DefaultRootWindow(dpy_), &r, &c, &x, &y, &wx, &wy, &m);
        return QPoint(x, y);
    }
    void startXdotool(QProcess& p, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
    }
    bool xdotool(const QStringList& args)
    {
        QProcess p;
        startXdotool(p, args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    void moveBy(int dx, int dy) { QVERIFY(xdotool({"mousemove_relative", "--", QString::number(dx), QString::number(dy)})); }
    bool canGrabAltTab() { return qztest::canGrabAltTab(dpy_); }

private slots:
    void initTestCase()
    {
        xdotool_ = !QStandardPaths::findExecutable("xdotool").isEmpty();
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        QVERIFY2(xvfb_.start(), qPrintable(xvfb_.why()));
        display_ = xvfb_.display();
        dpy_ = XOpenDisplay(display_.toLocal8Bit().constData());
        QVERIFY(dpy_);
    }

    void cleanupTestCase()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
        xvfb_.stop();
    }

    void mouseArea_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("area");  // left, top, right, bottom
        QTest::addColumn<QPoint>("cursor");
        QTest::newRow("640x480") << QSize(640, 480) << QRect(QPoint(0, 0), QPoint(640, 480)) << QPoint(320, 96);
        QTest::newRow("800x600") << QSize(800, 600) << QRect(QPoint(80, 60), QPoint(720, 540)) << QPoint(400, 156);
        QTest::newRow("1024x768") << QSize(1024, 768) << QRect(QPoint(192, 144), QPoint(832, 624)) << QPoint(512, 240);
        QTest::newRow("smaller than the area") << QSize(600, 400) << QRect(QPoint(-20, -40), QPoint(620, 440))
                                               << QPoint(300, 56);
        QTest::newRow("odd sizes") << QSize(1025, 769) << QRect(QPoint(192, 144), QPoint(832, 624)) << QPoint(512, 240);
    }
    void mouseArea()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, area);
        QFETCH(QPoint, cursor);
        const MouseRect m = computeMouseArea(screen.width(), screen.height());
        QCOMPARE(QRect(QPoint(m.left, m.top), QPoint(m.right, m.bottom)), area);
        QCOMPARE(computeCursorPoint(screen.width(), screen.height()), cursor);
    }

    // Offscreen Qt, a Wayland session or a display that does not open: a lock that does nothing.
    void nullLock()
    {
        auto offscreen = KioskLock::create();
        QVERIFY(offscreen->isNull());
        QCOMPARE(offscreen->screenGeometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(offscreen->hideDocks(), 0);
        QVERIFY(!offscreen->confinePointer(computeMouseArea(800, 600), computeCursorPoint(800, 600)));
        QCOMPARE(offscreen->blockKeys(), 0);
        offscreen->restoreAll();

        qputenv("WAYLAND_DISPLAY", "wayland-0");
        auto wayland = KioskLock::create();
        qunsetenv("WAYLAND_DISPLAY");
        QVERIFY(wayland->isNull());

        QVERIFY(KioskLock::create(":9999")->isNull());
    }

    void screenFromTheConnection()
    {
        QZ_NEED(dpy_, "Xvfb is not installed");
        auto lock = KioskLock::create(display_);
        QVERIFY(!lock->isNull());
        QCOMPARE(lock->screenGeometry(), QRect(0, 0, 1024, 768));
    }

    void docksHiddenAndShown()
    {
        QZ_NEED(dpy_, "Xvfb is not installed");
        const Window dock = makeWindow(0, 738, 1024, 30, true);
        const Window plain = makeWindow(100, 100, 50, 50, false);
        {
            auto lock = KioskLock::create(display_);
            QCOMPARE(lock->hideDocks(), 1);
            QVERIFY(!viewable(dock));
            QVERIFY(viewable(plain));
            QCOMPARE(lock->hideDocks(), 1);  // again: nothing more
            lock->showDocks();
            QVERIFY(viewable(dock));
            QCOMPARE(lock->hideDocks(), 1);
            QVERIFY(!viewable(dock));

            // Mapped again by its owner, or started while the docks are hidden: hidden at once.
            XMapWindow(dpy_, dock);
            XSync(dpy_, False);
            const Window late = makeWindow(0, 0, 1024, 30, true);
            const Window other = makeWindow(300, 300, 50, 50, false);
            QZ_TRY_VERIFY(!viewable(dock) && !viewable(late));
            QVERIFY(viewable(other));
            lock->showDocks();
            QVERIFY(viewable(dock) && viewable(late));
            // Given back: no longer hidden.
            XUnmapWindow(dpy_, late);
            XMapWindow(dpy_, late);
            XSync(dpy_, False);
            QZ_TRY_VERIFY(viewable(late));
            lock->hideDocks();
            QVERIFY(!viewable(dock) && !viewable(late));
            XDestroyWindow(dpy_, late);
            XDestroyWindow(dpy_, other);
            XSync(dpy_, False);
        }  // the lock going away restores it
        QVERIFY(viewable(dock));

        // A dock destroyed while hidden is skipped at restore.
        auto lock = KioskLock::create(display_);
        QCOMPARE(lock->hideDocks(), 1);
        XDestroyWindow(dpy_, dock);
        XDestroyWindow(dpy_, plain);
        XSync(dpy_, False);
        lock->showDocks();
    }

    // The barriers stop relative motion exactly at the area's edges, like a clip rectangle.
    void pointerConfined()
    {
        QZ_NEED(dpy_ && xdotool_, "Xvfb or xdotool is not installed");
        auto lock = KioskLock::create(display_);
        QVERIFY(lock->confinePointer(computeMouseArea(1024, 768), computeCursorPoint(1024, 768)));
        QCOMPARE(pointer(), QPoint(512, 240));
        const struct {
            int dx, dy;
            QPoint corner;
        } runs[] = {{-60, -60, {192, 144}}, {60, -60, {831, 144}}, {60, 60, {831, 623}}, {-60, 60, {192, 623}}};
        for (const auto& run : runs) {
            for (int i = 0; i < 15; ++i) {
                moveBy(run.dx, run.dy);
                const QPoint p = pointer();
                QVERIFY2(p.x() >= 192 && p.x() <= 831 && p.y() >= 144 && p.y() <= 623,
                         qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
            }
            QCOMPARE(pointer(), run.corner);
        }
        lock->releasePointer();
        moveBy(-60, 60);
        QCOMPARE(pointer(), QPoint(132, 683));
    }

    // The safety net brings back a pointer that jumped out (absolute devices). Woken by raw
    // input, it runs no timer while the pointer rests; without XInput 2 it polls. The server
    // sends no raw event for XTest's absolute motion (a real absolute device sends them), so
    // there the jump is followed by input that does: relative motion or a click.
    // The pointer comes back to the nearest point inside: the right and bottom edges are the
    // last pixels of the area (831 and 623).
    void safetyNet_data()
    {
        QTest::addColumn<bool>("rawEvents");
        QTest::addColumn<QPoint>("jump");
        QTest::addColumn<QStringList>("then");
        QTest::addColumn<QPoint>("back");
        QTest::newRow("raw motion, bottom left") << true << QPoint(10, 700) << QStringList {"mousemove_relative", "1", "1"}
                                                 << QPoint(192, 623);
        QTest::newRow("raw button, top right") << true << QPoint(1000, 10) << QStringList {"click", "1"} << QPoint(831, 144);
        QTest::newRow("poll, right") << false << QPoint(1000, 300) << QStringList() << QPoint(831, 300);
    }
    void safetyNet()
    {
        QFETCH(bool, rawEvents);
        QFETCH(QPoint, jump);
        QFETCH(QStringList, then);
        QFETCH(QPoint, back);
        QZ_NEED(dpy_ && xdotool_, "Xvfb or xdotool is not installed");
        auto lock = KioskLock::create(display_, rawEvents);
        QVERIFY(lock->confinePointer(computeMouseArea(1024, 768), computeCursorPoint(1024, 768), true));
        QCOMPARE(lock->netState().rawEvents, rawEvents);
        QCOMPARE(lock->netState().timerActive, !rawEvents);
        QVERIFY(xdotool(QStringList {"mousemove", QString::number(jump.x()), QString::number(jump.y())} + then));
        QZ_TRY_COMPARE_WITH_TIMEOUT(pointer(), back, 5000);
        QZ_TRY_COMPARE(lock->netState().timerActive, !rawEvents);
        QVERIFY(lock->netState().checks >= 1);

        lock->releasePointer();
        QVERIFY(!lock->netState().timerActive);
        QVERIFY(!lock->netState().rawEvents);
    }

    // A burst of motion is checked once for each batch of events that reaches the lock, no
    // two checks closer than 16 ms; the check after the last batch brings the pointer back.
    void safetyNetBurst()
    {
        QZ_NEED(dpy_ && xdotool_, "Xvfb or xdotool is not installed");
        auto lock = KioskLock::create(display_);
        QVERIFY(lock->confinePointer(computeMouseArea(1024, 768), computeCursorPoint(1024, 768), true));
        QVERIFY(lock->netState().rawEvents);
        QStringList moves;  // 400 moves in 80 bursts, spread over some 300 ms
        for (int i = 0; i < 400; ++i) {
            moves << "mousemove_relative" << "--" << QString::number(i % 2 ? 1 : -1) << "1";
            if (i % 5 == 4)
                moves << "sleep" << "0.004";
        }
        moves << "mousemove" << "10" << "700" << "mousemove_relative" << "1" << "1";
        const int before = lock->netState().checks;
        QElapsedTimer clock;
        clock.start();
        QProcess burst;
        startXdotool(burst, moves);
        QZ_TRY_VERIFY(burst.state() == QProcess::NotRunning);  // the lock handles events meanwhile
        QCOMPARE(burst.exitCode(), 0);
        // The jump out is brought back to the corner; a check that comes between the jump and the
        // last move lets that move take the pointer one pixel right along the bottom barrier.
        QZ_TRY_VERIFY(pointer() == QPoint(192, 623) || pointer() == QPoint(193, 623));
        QZ_TRY_VERIFY(!lock->netState().timerActive);
        const qint64 ms = clock.elapsed();
        const int checks = lock->netState().checks - before;
        QVERIFY2(checks >= 1 && 16 * (checks - 1) <= ms + 1,
                 qPrintable(QString("%1 checks in %2 ms").arg(checks).arg(ms)));
    }

    // Raw input that comes within 16 ms of the last check is checked when the gap has passed:
    // a jump out of the area just after a check is brought back all the same. The input is
    // made here (XTest), so that it reaches the lock well within the gap.
    void safetyNetInputWithinGap()
    {
        QZ_NEED(dpy_, "Xvfb is not installed");
        int ev = 0, er = 0, major = 0, minor = 0;
        QZ_NEED(XTestQueryExtension(dpy_, &ev, &er, &major, &minor), "the server has no XTest");
        auto lock = KioskLock::create(display_);
        QVERIFY(lock->confinePointer(computeMouseArea(1024, 768), computeCursorPoint(1024, 768), true));
        QVERIFY(lock->netState().rawEvents);
        for (const QPoint out : {QPoint(1000, 700), QPoint(5, 5)}) {
            const int before = lock->netState().checks;
            XTestFakeRelativeMotionEvent(dpy_, 1, 1, CurrentTime);
            XSync(dpy_, False);
            QZ_TRY_VERIFY(lock->netState().checks > before);
            // At once: a move that brings no raw input of its own, then one that does.
            XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, out.x(), out.y());
            XTestFakeRelativeMotionEvent(dpy_, 1, 1, CurrentTime);
            XSync(dpy_, False);
            QZ_TRY_COMPARE(pointer(), QPoint(out.x() < 512 ? 192 : 831, out.y() < 384 ? 144 : 623));
        }
    }

    // Each shortcut of the list, probed from a second client with and without CapsLock and
    // NumLock: taken while the lock holds, free again once it is undone.
    void keysBlocked_data()
    {
        QTest::addColumn<qulonglong>("sym");
        QTest::addColumn<uint>("mods");
        QTest::newRow("Alt+Tab") << qulonglong(XK_Tab) << uint(Mod1Mask);
        QTest::newRow("Alt+Shift+Tab") << qulonglong(XK_Tab) << uint(Mod1Mask | ShiftMask);
        QTest::newRow("Alt+Esc") << qulonglong(XK_Escape) << uint(Mod1Mask);
        QTest::newRow("Ctrl+Esc") << qulonglong(XK_Escape) << uint(ControlMask);
        QTest::newRow("Super_L") << qulonglong(XK_Super_L) << 0u;
        QTest::newRow("Super_L with Shift") << qulonglong(XK_Super_L) << uint(ShiftMask);
        QTest::newRow("Super_R") << qulonglong(XK_Super_R) << 0u;
        QTest::newRow("Alt+F1") << qulonglong(XK_F1) << uint(Mod1Mask);
        QTest::newRow("Alt+F2") << qulonglong(XK_F2) << uint(Mod1Mask);
        QTest::newRow("Ctrl+Alt+Delete") << qulonglong(XK_Delete) << uint(ControlMask | Mod1Mask);
    }
    void keysBlocked()
    {
        QFETCH(qulonglong, sym);
        QFETCH(uint, mods);
        QZ_NEED(dpy_, "Xvfb is not installed");
        // NumLock is Mod2 in the server's default map.
        const unsigned variants[] = {0, LockMask, Mod2Mask, Mod2Mask | LockMask};
        const auto freeIn = [&](bool expected) {
            for (unsigned v : variants)
                QVERIFY2(qztest::canGrab(dpy_, KeySym(sym), mods | v) == expected,
                         qPrintable(QString("with modifiers 0x%1").arg(mods | v, 0, 16)));
        };
        freeIn(true);
        if (QTest::currentTestFailed())
            return;
        auto lock = KioskLock::create(display_);
        lock->blockKeys();
        freeIn(false);
        if (QTest::currentTestFailed())
            return;
        lock->unblockKeys();
        freeIn(true);
        if (QTest::currentTestFailed())
            return;
        lock->blockKeys();
        lock.reset();
        freeIn(true);
    }

    // A shortcut another client holds stays with it; the lock names it once on standard error,
    // whether it is one of the lock's own list or not. One with Super is not named: the lock
    // holds both Super keys, so that no one else gets a Super combination.
    void heldShortcutsNamedOnce()
    {
        QZ_NEED(dpy_, "Xvfb is not installed");
        const struct {
            KeySym sym;
            unsigned mods;
        } held[] = {{XK_F2, Mod1Mask}, {XK_Left, ControlMask | Mod1Mask}, {XK_F3, Mod4Mask}};
        for (const auto& h : held)
            XGrabKey(dpy_, XKeysymToKeycode(dpy_, h.sym), h.mods, DefaultRootWindow(dpy_), True, GrabModeAsync,
                     GrabModeAsync);
        XSync(dpy_, False);
        QProcess locker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_KIOSK_LOCKER", display_);
        env.insert("QZ_KIOSK_LOCKER_TWICE", "1");
        locker.setProcessEnvironment(env);
        locker.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(locker.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(locker.canReadLine(), 20000);
        QVERIFY(locker.readLine().startsWith("locked"));
        QVERIFY(!qztest::canGrab(dpy_, XK_F1, Mod1Mask));  // the others are taken
        locker.kill();
        QVERIFY(locker.waitForFinished(10000));
        for (const auto& h : held)
            XUngrabKey(dpy_, XKeysymToKeycode(dpy_, h.sym), h.mods, DefaultRootWindow(dpy_));
        XSync(dpy_, False);
        const QString err = QString::fromLocal8Bit(locker.readAllStandardError());
        QCOMPARE(err.count("Kiosk lock: another client holds "), 1);
        QCOMPARE(err.count("Alt+F2"), 1);
        QCOMPARE(err.count("Ctrl+Alt+Left"), 1);
        QVERIFY2(!err.contains("F3") && !err.contains("Alt+F1") && !err.contains("Alt+Tab"), qPrintable(err));
        QVERIFY2(!err.contains("window manager"), qPrintable(err));  // none runs here
    }

    // Another program's window still gets clicks and ordinary keys while everything is locked.
    void otherClientsKeepInput()
    {
        QZ_NEED(dpy_ && xdotool_, "Xvfb or xdotool is not installed");
        const Window w = makeWindow(300, 200, 300, 300, false);
        XSelectInput(dpy_, w, KeyPressMask | ButtonPressMask);
        XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
        XSync(dpy_, False);
        auto lock = KioskLock::create(display_);
        lock->hideDocks();
        QVERIFY(lock->confinePointer(computeMouseArea(1024, 768), computeCursorPoint(1024, 768)));
        lock->blockKeys();

        QVERIFY(xdotool({"mousemove", "400", "300", "click", "1", "key", "Escape", "key", "F12", "key", "Tab"}));
        QList<KeySym> keys;
        int clicks = 0;
        auto drain = [&] {
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == ButtonPress && ev.xbutton.window == w)
                    ++clicks;
                else if (ev.type == KeyPress && ev.xkey.window == w)
                    keys << XLookupKeysym(&ev.xkey, 0);
            }
            return clicks == 1 && keys.size() == 3;
        };
        QZ_TRY_VERIFY_WITH_TIMEOUT(drain(), 5000);
        QCOMPARE(keys, (QList<KeySym> {XK_Escape, XK_F12, XK_Tab}));
        lock.reset();
        XDestroyWindow(dpy_, w);
        XSync(dpy_, False);
    }

    // Without a window manager: another client's window mapped after the lock goes below the
    // locking program's window and the input-only window covers it outside the area; the
    // locking program's window unmapped or moved by another client comes back.
    void othersBelowWithoutWindowManager()
    {
        QZ_NEED(dpy_ && xdotool_, "Xvfb or xdotool is not installed");
        QProcess locker;
        const QList<QByteArray> words = startLocker(locker, true);
        QCOMPARE(words.value(0), QByteArray("locked"));
        const Window own = Window(words.value(4).toULong());
        QVERIFY(own);
        const Window inside = makeWindow(300, 200, 400, 300, false);
        const Window outside = makeWindow(0, 0, 150, 150, false);
        QZ_TRY_VERIFY(stackIndex(inside) < stackIndex(own) && topAt(QPoint(400, 300)) == own);
        QZ_TRY_VERIFY(inputOnly(topAt(QPoint(50, 50))));
        // Raised again by its owner: below again.
        XRaiseWindow(dpy_, inside);
        XSync(dpy_, False);
        QZ_TRY_VERIFY(stackIndex(inside) < stackIndex(own));

        XSetInputFocus(dpy_, own, RevertToParent, CurrentTime);
        XSync(dpy_, False);
        QVERIFY(xdotool({"windowunmap", QString::number(own)}));
        const auto focus = [&] {
            Window w = 0;
            int revert = 0;
            XGetInputFocus(dpy_, &w, &revert);
            return w;
        };
        QZ_TRY_VERIFY(viewable(own) && topAt(QPoint(400, 300)) == own && focus() == own);
        QVERIFY(xdotool({"windowmove", QString::number(own), "0", "0"}));
        QZ_TRY_COMPARE(geometryOf(own), QRect(192, 144, 640, 480));
        locker.kill();
        QVERIFY(locker.waitForFinished(10000));
        XDestroyWindow(dpy_, inside);
        XDestroyWindow(dpy_, outside);
        XSync(dpy_, False);
    }

    // The catcher on its own: above the windows mapped before and after it, open over the area
    // and the places it is given, closed over a dock there.
    void catcherCoversAllButTheArea()
    {
        QZ_NEED(dpy_, "Xvfb is not installed");
        kiosk::XConn x(XOpenDisplay(display_.toLocal8Bit().constData()));
        int ev = 0, er = 0, major = 5, minor = 0;
        QVERIFY(XFixesQueryExtension(x.d, &ev, &er) && XFixesQueryVersion(x.d, &major, &minor) && major >= 2);
        const Window before = makeWindow(0, 0, 1024, 768, false);
        kiosk::Catcher catcher(x);
        QVERIFY(catcher.create(computeMouseArea(1024, 768), false));
        const Window after = makeWindow(100, 100, 824, 568, false);
        catcher.restack({QRect(0, 0, 100, 100)});
        XSync(x.d, False);
        QCOMPARE(topAt(QPoint(150, 150)), catcher.window());  // outside the area
        QCOMPARE(topAt(QPoint(500, 400)), after);             // inside
        QCOMPARE(topAt(QPoint(50, 50)), before);              // a place of the suite
        const Window dock = makeWindow(192, 580, 640, 44, true);
        catcher.restack({QRect(0, 0, 100, 100)});
        XSync(x.d, False);
        QCOMPARE(topAt(QPoint(500, 600)), catcher.window());
        QCOMPARE(topAt(QPoint(500, 400)), after);
        catcher.destroy();
        XSync(x.d, False);
        QCOMPARE(topAt(QPoint(150, 150)), after);
        for (Window w : {before, after, dock})
            XDestroyWindow(dpy_, w);
        XSync(dpy_, False);
    }

    // Under a window manager that puts every window in a frame of its own (the test stands in
    // for it), the records the lock keeps of the windows it has seen go with the windows.
    void recordsGoWithTheWindows()
    {
        QZ_NEED(dpy_, "Xvfb is not installed");
        const Window root = DefaultRootWindow(dpy_);
        const Atom clientList = XInternAtom(dpy_, "_NET_CLIENT_LIST", False);
        const auto setClients = [&](const QList<Window>& list) {
            XChangeProperty(dpy_, root, clientList, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.constData()), int(list.size()));
            XSync(dpy_, False);
        };
        setClients({});
        auto lock = KioskLock::create(display_);
        QVERIFY(lock->confinePointer(computeMouseArea(1024, 768), computeCursorPoint(1024, 768)));
        lock->blockKeys();
        const std::size_t before = lock->windowsKept();
        for (int i = 0; i < 12; ++i) {
            const Window frame = XCreateSimpleWindow(dpy_, root, 10 * i, 10, 200, 150, 0, 0, 0);
            const Window client = XCreateSimpleWindow(dpy_, frame, 0, 20, 200, 130, 0, 0, 0x808080);
            XMapWindow(dpy_, client);
            XMapWindow(dpy_, frame);
            setClients({client});
            QZ_TRY_VERIFY(lock->windowsKept() > before);
            XDestroyWindow(dpy_, frame);
            setClients({});
        }
        QZ_TRY_VERIFY2_WITH_TIMEOUT(lock->windowsKept() <= before,
                       QString("%1 records, %2 before").arg(lock->windowsKept()).arg(before), qztest::kWaitMs);
        lock.reset();
        XDeleteProperty(dpy_, root, clientList);
        XSync(dpy_, False);
    }

    // Killed without a chance to clean up, the locking program leaves nothing locked.
    // Another client activates a window of the control program while a part runs: the lock asks
    // the window manager (the test stands in for it) to activate the part's top window that is
    // shown, its box: not its backdrop below, not a window of it that is not mapped.
    void focusGoesToThePartsTopShownWindow()
    {
        QZ_NEED(dpy_, "Xvfb is not installed");
        QTemporaryDir dir;
        const QString partFile = dir.filePath("part");
        QProcess locker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_KIOSK_LOCKER", display_);
        env.insert("QZ_KIOSK_FOCUS", partFile);
        locker.setProcessEnvironment(env);
        locker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        locker.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(locker.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(locker.canReadLine() || locker.state() == QProcess::NotRunning, 20000);
        const QList<QByteArray> ready = locker.readLine().trimmed().split(' ');
        QCOMPARE(ready.value(0), QByteArray("ready"));
        const Window own = Window(ready.value(1).toULong());
        QFile f(partFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> ids = f.readAll().trimmed().split(' ');
        QCOMPARE(ids.size(), 3);
        const Window backdrop = Window(ids[0].toULong()), box = Window(ids[1].toULong()), hidden = Window(ids[2].toULong());
        const QMap<Window, QString> names {{backdrop, "the backdrop"}, {box, "the box"}, {hidden, "the unmapped window"}};

        // The window manager: its stacking list (bottom to top), then the control program's
        // window made the active one.
        Display* wm = XOpenDisplay(display_.toLocal8Bit().constData());
        QVERIFY(wm);
        const Window root = DefaultRootWindow(wm);
        const Atom active = XInternAtom(wm, "_NET_ACTIVE_WINDOW", False);
        XSelectInput(wm, root, SubstructureRedirectMask);
        const Window stacking[] = {backdrop, box, hidden};
        XChangeProperty(wm, root, XInternAtom(wm, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(stacking), 3);
        XChangeProperty(wm, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&own), 1);
        XSync(wm, False);

        // Asked to activate a window, it gives it the focus when it is shown.
        Window asked = 0;
        const auto handleRequests = [&] {
            while (XPending(wm)) {
                XEvent ev;
                XNextEvent(wm, &ev);
                if (ev.type != ClientMessage || ev.xclient.message_type != active)
                    continue;
                asked = ev.xclient.window;
                XWindowAttributes wa {};
                XErrorHandler old = XSetErrorHandler(qztest::recordXErrors);
                if (XGetWindowAttributes(wm, asked, &wa) && wa.map_state == IsViewable)
                    XSetInputFocus(wm, asked, RevertToParent, CurrentTime);
                XSync(wm, False);
                XSetErrorHandler(old);
            }
            return asked != 0;
        };
        const bool answered = qztest::waitFor(handleRequests, qztest::kWaitMs,
                                              [] { return QStringLiteral("the lock's request to activate a window"); });
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(wm, &focus, &revert);
        XDeleteProperty(wm, root, XInternAtom(wm, "_NET_CLIENT_LIST_STACKING", False));
        XDeleteProperty(wm, root, active);
        XCloseDisplay(wm);
        locker.kill();
        QVERIFY(locker.waitForFinished(10000));
        QVERIFY(answered);
        QVERIFY2(asked == box, qPrintable("asked for " + names.value(asked, QString::number(asked))));
        QVERIFY2(focus == box, qPrintable("the focus is on " + names.value(focus, QString::number(focus))));
    }

    void lockUndoesItselfWhenKilled()
    {
        QZ_NEED(dpy_ && xdotool_, "Xvfb or xdotool is not installed");
        const Window dock = makeWindow(0, 0, 1024, 30, true);
        QProcess locker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_KIOSK_LOCKER", display_);
        locker.setProcessEnvironment(env);
        locker.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(locker.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(locker.canReadLine(), 20000);
        const QList<QByteArray> words = locker.readLine().trimmed().split(' ');
        QCOMPARE(words.value(0), QByteArray("locked"));
        QCOMPARE(words.value(1), QByteArray("1"));
        QCOMPARE(words.value(2), QByteArray("1"));
        QVERIFY(!viewable(dock));
        QVERIFY(!canGrabAltTab());
        QCOMPARE(pointer(), QPoint(512, 240));

        // A dock that starts while the lock holds is hidden too, and given back with the others.
        const Window late = makeWindow(0, 700, 1024, 30, true);
        QZ_TRY_VERIFY(!viewable(late));

        ::kill(pid_t(locker.processId()), SIGKILL);
        QVERIFY(locker.waitForFinished(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(viewable(dock) && viewable(late), 5000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(canGrabAltTab(), 5000);
        moveBy(-400, -300);  // no barrier left
        QCOMPARE(pointer(), QPoint(112, 0));
        XDestroyWindow(dpy_, dock);
        XDestroyWindow(dpy_, late);
        XSync(dpy_, False);
    }
};

QZ_TEST_MAIN_OR_CHILD(KioskTest, "QZ_KIOSK_LOCKER", [](int n, char** args) {
    const char* display = std::getenv("QZ_KIOSK_LOCKER");
    if (const char* part = std::getenv("QZ_KIOSK_PART"))
        return runFocusPart(display, part);
    if (const char* part = std::getenv("QZ_KIOSK_FOCUS"))
        return runFocusLocker(n, args, display, part);
    return runLocker(n, args, display);
})

#include "test_kiosk.moc"
