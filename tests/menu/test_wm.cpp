// dovra under a window manager that owns Alt+Tab (openbox on a private Xvfb): while a part
// runs, the window switcher never takes the child away from it, and no window of the suite
// but the part is listed in a task list or pager.
#include "platform/Registry.h"  // before Xlib, whose None it uses as a name
#include "menu/helpers/XSession.h"
#include "support/Skip.h"
#include "support/TestEnv.h"
#include "support/XProbe.h"

#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace {

const char* const kPartTitle = "QZ part stand-in";

// Run as the part (QZ_WM_PART_EVENTS set): an ordinary window that the window manager
// manages, noting "ready" once mapped and the name of each key it gets, until Escape.
void runPartWindow(const char* eventsFile)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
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
    QStringList netWmState(Window w)
    {
        QStringList names;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom state = XInternAtom(x_.dpy, "_NET_WM_STATE", False);
        if (XGetWindowProperty(x_.dpy, w, state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success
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
    // The top-left corner of a window on the screen.
    QPoint originOf(Window w)
    {
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(x_.dpy, w, DefaultRootWindow(x_.dpy), 0, 0, &x, &y, &child);
        return QPoint(x, y);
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

        wm_.setProcessEnvironment(x_.environment());
        wm_.start("openbox", {"--sm-disable"});
        QVERIFY(wm_.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(wmRuns(), 20000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!qztest::canGrabAltTab(x_.dpy), 20000);  // the manager owns Alt+Tab

        // No intro; the lock leaves the keys to the window manager, as a desktop that keeps
        // its own switcher does.
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(QString::fromUtf8("Software\\Torq Team\\QZ4\\Nastaveni - obecne"), true));
        reg.WriteBool("SPUSTIT INTRO", false);
        reg.WriteBool("BLOK SYS KEYS", false);
        reg.CloseKey();
    }

    void cleanupTestCase()
    {
        if (wm_.state() != QProcess::NotRunning) {
            wm_.terminate();
            wm_.waitForFinished(10000);
        }
    }

    // dovra with its backdrop (started with an argument); part 5 chosen from the menu.
    void switcherKeepsThePart()
    {
        QProcess p;
        QProcessEnvironment env = x_.environment();
        env.insert("QZ_CHILD_REPORT", tree_.filePath("report"));
        env.insert("QZ_WM_PART_EVENTS", events_);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(dovra_, {"x"});
        QVERIFY(p.waitForStarted(10000));

        // The menu, revealed up to its exit tile (the last item the reveal shows).
        const QString menuTitle = QString::fromUtf8("QZ 4 - Hlavné menu");
        // The window manager may still place the window after it maps: the origin is read
        // afresh until the menu's blue strip lies where it must and both tiles are drawn.
        QPoint origin;
        const auto revealed = [&] {
            const Window menu = windowNamed(menuTitle);
            if (!menu)
                return false;
            origin = originOf(menu);
            return x_.pixel(origin + QPoint(320, 240)) == 0x40A0E0 && x_.pixel(origin + QPoint(510, 300)) != 0x40A0E0
                   && x_.pixel(origin + QPoint(80, 345)) != 0x40A0E0;
        };
        QZ_TRY_VERIFY_WITH_TIMEOUT(revealed(), 20000);
        const QPoint tile5 = origin + QPoint(80, 345);
        QVERIFY(x_.xdotool({"mousemove", QString::number(tile5.x()), QString::number(tile5.y()), "click", "1"}));
        QZ_TRY_VERIFY_WITH_TIMEOUT(partEvents().contains("ready"), 15000);
        QZ_TRY_COMPARE_WITH_TIMEOUT(activeTitle(), QString::fromLatin1(kPartTitle), 10000);

        // What a task list or pager reads: the backdrop and the control form are left out.
        const Window control = windowNamed(QString::fromUtf8("Čakám na ukončenie časti Hier s Kelvom..."));
        const Window backdrop = windowNamed(QString::fromUtf8("QZ - menu - pozadí"));
        QVERIFY(control && backdrop);
        for (Window w : {control, backdrop}) {
            const QStringList state = netWmState(w);
            QVERIFY2(state.contains("_NET_WM_STATE_SKIP_TASKBAR") && state.contains("_NET_WM_STATE_SKIP_PAGER"),
                     qPrintable(state.join(' ')));
        }

        // The switcher, both ways: the keys typed next still reach the part.
        for (const char* combo : {"alt+Tab", "alt+shift+Tab", "alt+Tab"}) {
            const qsizetype before = partEvents().count("F12");
            QVERIFY(x_.xdotool({"key", combo}));
            // F12 until the part has one: a key the switcher still holds does not spoil the check.
            QZ_TRY_VERIFY_WITH_TIMEOUT((x_.xdotool({"key", "F12"}), partEvents().count("F12") > before), 5000);
            QCOMPARE(activeTitle(), QString::fromLatin1(kPartTitle));
        }

        QVERIFY(x_.xdotool({"key", "Escape"}));  // the part ends; the menu comes back
        QZ_TRY_VERIFY_WITH_TIMEOUT(windowNamed(menuTitle) != 0, 15000);
        p.terminate();
        QVERIFY(p.waitForFinished(15000));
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
