// dovra end to end on a private Xvfb: intro on and off, the menu, a part started from its folder,
// the menu again, the exit tile, the settings written; the desktop lock holds while the part runs
// (the part still gets clicks and keys) and undoes itself when dovra is killed.
#include "platform/Registry.h"  // before Xlib, whose None it uses as a name
#include "menu/helpers/ChildMode.h"
#include "menu/helpers/SuiteScreens.h"
#include "menu/helpers/XSession.h"
#include "support/Skip.h"
#include "support/TestEnv.h"
#include "support/XProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace {

const char* const kGeneral = "Software\\Torq Team\\QZ4\\Nastaveni - obecne";
const char* const kOverrides = "Software\\Torq Team\\QZ4\\Odklon";
// The 640 x 480 forms are centred on the 1024 x 768 screen.
const QPoint kOrigin(192, 144);
// The pointer's area while the lock holds (inclusive), and where it is put at start.
const QRect kArea(QPoint(192, 144), QPoint(831, 623));
const QPoint kLockPoint(512, 240);
// The window of the part standing in for kelvo, inside the area.
const QRect kPartWindow(392, 284, 240, 200);
// A point of the exit tile, which the reveal shows last, and the form's colour around it.
const QPoint kExitTilePoint(510, 300);
const unsigned long kFormColor = 0x40A0E0;

volatile std::sig_atomic_t g_terms = 0;
void countTerm(int) { g_terms = g_terms + 1; }

// Run as the part (QZ_PART_EVENTS set): a window of its own with the input focus, which notes
// "ready" once it can take input, then each click and key it gets, until it has had a click,
// Escape and F12 (or 20 s have passed). With QZ_PART_STUBBORN set it does not end on SIGTERM,
// notes "TERM" for each one it gets, and never sleeps.
void runPartWindow(const char* eventsFile)
{
    if (const char* helperFile = std::getenv("QZ_PART_HELPER"))
        xsession::startDetachedHelper(helperFile);
    if (std::getenv("QZ_PART_STUBBORN")) {
        struct sigaction sa {};
        sa.sa_handler = countTerm;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
    }
    int termsNoted = 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    const auto note = [eventsFile](const char* line) { xsession::noteLine(eventsFile, line); };
    const Window w = xsession::mapPartWindow(d, kPartWindow,
                                             StructureNotifyMask | FocusChangeMask | ButtonPressMask | KeyPressMask);
    bool clicked = false, escape = false, f12 = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(clicked && escape && f12) && std::chrono::steady_clock::now() < deadline) {
        for (; termsNoted < g_terms; ++termsNoted)
            note("TERM");
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == MapNotify) {
                XSetInputFocus(d, w, RevertToParent, CurrentTime);
                XSync(d, False);
                note("ready");
            } else if (ev.type == FocusOut && ev.xfocus.mode == NotifyNormal) {
                XSetInputFocus(d, w, RevertToParent, CurrentTime);  // no window manager gives it back
                XFlush(d);
            } else if (ev.type == ButtonPress) {
                clicked = clicked || ev.xbutton.button == Button1;
                note("click");
            } else if (ev.type == KeyPress) {
                const KeySym k = XLookupKeysym(&ev.xkey, 0);
                escape = escape || k == XK_Escape;
                f12 = f12 || k == XK_F12;
                const char* name = XKeysymToString(k);
                note(name ? name : "?");
            }
        }
        // A stubborn part is busy: a signal reaches it at once, and a second one sent right
        // after the first is told apart from it.
        pollfd p {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, std::getenv("QZ_PART_STUBBORN") ? 0 : 100);
    }
    XCloseDisplay(d);
}

qint32 readInt(const char* name)
{
    platform::TRegistry reg;
    if (!reg.OpenKey(QString::fromUtf8(kGeneral), false))
        return -1;
    try {
        return reg.ReadInteger(QString::fromUtf8(name));
    } catch (const platform::ERegistryException&) {
        return -1;
    }
}

// dovra's start counter after one more run, from what it was before (-1: missing, read as 1).
qint32 dovraRunsAfter(qint32 before) { return (before < 0 ? 1 : before) + 1; }

}  // namespace

class E2eTest : public QObject {
    Q_OBJECT

    xsession::XServer x_;
    Window dock_ = 0;
    QTemporaryDir tree_;
    QString dovra_;
    QString report_;
    QString events_;

    bool xdotool(const QStringList& args, QString* out = nullptr) { return x_.xdotool(args, out); }
    bool shown(const QString& title) { return x_.shown(title); }
    // The title of the top-level window that has the keyboard focus.
    QString focusedTitle()
    {
        QString out;
        return xdotool({"getwindowfocus", "getwindowname"}, &out) ? out.trimmed() : QString();
    }
    bool dockViewable()
    {
        XWindowAttributes wa {};
        XGetWindowAttributes(x_.dpy, dock_, &wa);
        return wa.map_state == IsViewable;
    }
    void click(QPoint formPoint)
    {
        const QPoint p = kOrigin + formPoint;
        QVERIFY(xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}));
    }
    QPoint pointer()
    {
        Window r, c;
        int x = 0, y = 0, wx, wy;
        unsigned m;
        XQueryPointer(x_.dpy, DefaultRootWindow(x_.dpy), &r, &c, &x, &y, &wx, &wy, &m);
        return QPoint(x, y);
    }
    void moveTo(QPoint p) { QVERIFY(xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())})); }
    void moveBy(int dx, int dy)
    {
        QVERIFY(xdotool({"mousemove_relative", "--", QString::number(dx), QString::number(dy)}));
    }
    unsigned long pixel(QPoint formPoint) { return x_.pixel(kOrigin + formPoint); }
    bool canGrabAltTab() { return qztest::canGrabAltTab(x_.dpy); }
    // Relative runs into each corner of the area: the pointer never leaves it and ends in the corner.
    void pointerStaysInTheArea()
    {
        const struct {
            int dx, dy;
            QPoint corner;
        } runs[] = {{-60, -60, kArea.topLeft()},
                    {60, -60, kArea.topRight()},
                    {60, 60, kArea.bottomRight()},
                    {-60, 60, kArea.bottomLeft()}};
        for (const auto& run : runs) {
            for (int i = 0; i < 12; ++i) {
                moveBy(run.dx, run.dy);
                const QPoint p = pointer();
                QVERIFY2(kArea.contains(p), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
            }
            QCOMPARE(pointer(), run.corner);
        }
    }
    QStringList partEvents()
    {
        QFile f(events_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The processes whose parent is pid.
    static QList<pid_t> childrenOf(qint64 pid)
    {
        QList<pid_t> out;
        for (const QString& e : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t candidate = pid_t(e.toInt(&number));
            if (!number)
                continue;
            QFile f("/proc/" + e + "/stat");
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray st = f.readAll();
            const QList<QByteArray> fields = st.mid(st.lastIndexOf(')') + 2).split(' ');
            if (fields.value(1).toLongLong() == pid)
                out << candidate;
        }
        return out;
    }
    static bool alive(pid_t pid) { return QFileInfo::exists(QString("/proc/%1").arg(pid)); }

    void startDovra(QProcess& p, const QString& program = QString(), const QStringList& extraEnv = {})
    {
        QProcessEnvironment env = x_.environment();
        for (const QString& e : extraEnv)
            env.insert(e.section('=', 0, 0), e.section('=', 1));
        env.insert("QZ_CHILD_REPORT", report_);
        env.insert("QZ_CHILD_SLEEP", "300");
        env.insert("QZ_PART_EVENTS", events_);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program.isEmpty() ? dovra_ : program, {});
        QVERIFY(p.waitForStarted(10000));
    }
    static void writeIntroOff()
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(QString::fromUtf8(kGeneral), true));
        reg.WriteBool("SPUSTIT INTRO", false);
        reg.CloseKey();
    }
    // Where the window of this title is mapped with this size; empty while there is none.
    QRect screen(const char* title, QSize size = QSize(640, 480))
    {
        const QRect g = x_.shownGeometry(QString::fromUtf8(title));
        return g.size() == size ? g : QRect();
    }
    // Whether r of the window at `at` shows a picture, not the bare form colour.
    bool drawn(QRect at, QRect r)
    {
        const QImage img = x_.grab(r.translated(at.topLeft()));
        qint64 other = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                other += (img.pixel(x, y) & 0xFFFFFF) != kFormColor;
        return !img.isNull() && other * 10 > qint64(img.width()) * img.height();
    }
    // Waits for the window of this title, then for r of it drawn, and clicks at the point
    // (its own coordinates) when one is given; the window's rectangle in *at.
    void waitAndClick(const char* title, QRect r, QPoint point, QRect* at = nullptr, QSize size = QSize(640, 480))
    {
        QRect w;
        QZ_TRY_VERIFY2_WITH_TIMEOUT(!(w = screen(title, size)).isEmpty(), title, 20000);
        QZ_TRY_VERIFY2_WITH_TIMEOUT(drawn(w, r), title, 20000);
        if (!point.isNull()) {
            const QPoint p = w.topLeft() + point;
            QVERIFY(xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}));
        }
        if (at)
            *at = w;
    }

    // The menu is up and its reveal has shown the exit tile (the last item it shows).
    void waitForRevealedMenu()
    {
        QZ_TRY_VERIFY_WITH_TIMEOUT(shown(QString::fromUtf8("QZ 4 - Hlavné menu")), 15000);
        QZ_TRY_COMPARE_WITH_TIMEOUT(pixel(kExitTilePoint), kFormColor, 15000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(pixel(kExitTilePoint) != kFormColor, 15000);
    }

private slots:
    void initTestCase()
    {
        const QString missing = xsession::missingForDovra({"Xvfb", "xdotool"});
        if (!missing.isEmpty())
            QZ_CANNOT_RUN(qPrintable(missing));
        const QDir root(tree_.path());
        dovra_ = xsession::layOutDovra(root);
        QVERIFY(!dovra_.isEmpty());
        report_ = root.filePath("report");
        events_ = root.filePath("events");
        QVERIFY(x_.start());

        // A panel of the desktop, which the lock hides and gives back.
        dock_ = XCreateSimpleWindow(x_.dpy, DefaultRootWindow(x_.dpy), 0, 738, 1024, 30, 0, 0, 0);
        const Atom type = XInternAtom(x_.dpy, "_NET_WM_WINDOW_TYPE", False);
        const Atom value = XInternAtom(x_.dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(x_.dpy, dock_, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XMapWindow(x_.dpy, dock_);
        XSync(x_.dpy, False);
    }

    // A fresh store: the intro plays (skipped with Esc), the menu, part 5 from its folder,
    // the menu again, the exit tile; the settings are written. The lock holds meanwhile: the
    // pointer stays in the area, Alt+Tab is taken, and yet the part gets its clicks and keys.
    void introMenuPartAndExit()
    {
        QVERIFY(canGrabAltTab());
        QProcess p;
        startDovra(p);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!dockViewable(), 15000);
        QZ_TRY_COMPARE_WITH_TIMEOUT(pointer(), kLockPoint, 5000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(shown(QString::fromUtf8("Video - úvod -Playing")), 15000);
        // The lock took its keys before the first window: probed once now. A probe polled while the
        // lock starts holds Alt+Tab for a moment and can make the lock's own grab fail.
        QVERIFY(!canGrabAltTab());
        QVERIFY(xdotool({"key", "Escape"}));
        waitForRevealedMenu();
        QVERIFY(!shown(QString::fromUtf8("Video - úvod -Playing")));

        click(QPoint(80, 345));  // tile 5
        QZ_TRY_VERIFY_WITH_TIMEOUT(partEvents().contains("ready"), 15000);
        // What the window system shows for the suite meanwhile: the wait title.
        QVERIFY(shown(QString::fromUtf8("Čakám na ukončenie časti Hier s Kelvom...")));
        QVERIFY(!shown(QString::fromUtf8("QZ 4 - riadiaci program")));
        // The lock stays while the part runs.
        QVERIFY(!dockViewable());
        QVERIFY(!canGrabAltTab());
        pointerStaysInTheArea();
        // No grab of dovra's takes the part's input.
        const QPoint inPart = kPartWindow.center();
        QVERIFY(xdotool({"mousemove", QString::number(inPart.x()), QString::number(inPart.y()), "click", "1", "key",
                         "Escape", "key", "F12"}));
        QZ_TRY_COMPARE_WITH_TIMEOUT(partEvents(), QStringList({"ready", "click", "Escape", "F12"}), 10000);

        QZ_TRY_VERIFY_WITH_TIMEOUT(QFile::exists(report_), 15000);
        const childmode::Report r = childmode::readReport(report_);
        QCOMPARE(QDir(r.cwd).canonicalPath(), QDir(tree_.filePath("_kelvo")).canonicalPath());
        QCOMPARE(r.args, QStringList({"kelvo"}));

        waitForRevealedMenu();
        click(QPoint(560, 308));  // the exit tile
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QZ_TRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);
        QVERIFY(canGrabAltTab());
        moveTo(kLockPoint);
        moveBy(-400, -300);  // no barrier left
        QCOMPARE(pointer(), QPoint(112, 0));

        QCOMPARE(readInt("SPUSTIT INTRO"), 1);
        QCOMPARE(readInt("OMEZIT MYS"), 1);
        QCOMPARE(readInt("SCHOVAT LISTU"), 1);
        QCOMPARE(readInt("BLOK SYS KEYS"), 1);
        QCOMPARE(readInt("POCET SPUSTENI"), 2);
    }

    // With the intro switched off the menu comes first; Esc leaves.
    void introOff()
    {
        {
            platform::TRegistry reg;
            QVERIFY(reg.OpenKey(QString::fromUtf8(kGeneral), true));
            reg.WriteBool("SPUSTIT INTRO", false);
            reg.CloseKey();
        }
        QProcess p;
        startDovra(p);
        bool introSeen = false;
        QZ_TRY_VERIFY_WITH_TIMEOUT((introSeen = introSeen || shown(QString::fromUtf8("Video - CD QZ4"))
                                              || shown(QString::fromUtf8("Video - úvod -Playing")),
                                  shown(QString::fromUtf8("QZ 4 - Hlavné menu"))),
                                 15000);
        QVERIFY(!introSeen);
        QZ_TRY_COMPARE_WITH_TIMEOUT(focusedTitle(), QString::fromUtf8("QZ 4 - Hlavné menu"), 5000);
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 0);
        QZ_TRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);
        QCOMPARE(readInt("SPUSTIT INTRO"), 0);
        QCOMPARE(readInt("POCET SPUSTENI"), 3);
    }

    // SIGTERM in the menu gives the desktop back and writes the settings.
    void terminatedBySignal()
    {
        const qint32 before = readInt("POCET SPUSTENI");
        QProcess p;
        startDovra(p);
        QZ_TRY_VERIFY_WITH_TIMEOUT(shown(QString::fromUtf8("QZ 4 - Hlavné menu")), 15000);
        QVERIFY(!dockViewable());
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QZ_TRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);
        QCOMPARE(readInt("POCET SPUSTENI"), before + 1);
    }

    // SIGTERM while a part runs ends the part first: nothing is left running unlocked.
    void terminatedWhileAPartRuns()
    {
        QFile::remove(events_);
        QFile::remove(report_);
        QProcess p;
        startDovra(p);
        waitForRevealedMenu();
        click(QPoint(80, 345));  // tile 5
        QZ_TRY_VERIFY_WITH_TIMEOUT(partEvents().contains("ready"), 15000);
        const QList<pid_t> parts = childrenOf(p.processId());
        QCOMPARE(parts.size(), 1);
        QVERIFY(!dockViewable());
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(!alive(parts.first()), "the part still runs");
        QZ_TRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);
        QVERIFY(canGrabAltTab());
    }

    // A part that does not end when asked: a second signal to dovra ends it and dovra at once
    // (the status of an end by that signal), without the rest of the part's time to end; the
    // part was asked once.
    void secondSignalCutsThePartsEndShort()
    {
        writeIntroOff();
        QFile::remove(events_);
        QFile::remove(report_);
        QProcess p;
        startDovra(p, QString(), {"QZ_PART_STUBBORN=1"});
        waitForRevealedMenu();
        click(QPoint(80, 345));  // tile 5
        QZ_TRY_VERIFY_WITH_TIMEOUT(partEvents().contains("ready"), 15000);
        const QList<pid_t> parts = childrenOf(p.processId());
        QCOMPARE(parts.size(), 1);
        p.terminate();
        QZ_TRY_VERIFY_WITH_TIMEOUT(partEvents().contains("TERM"), 10000);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + SIGTERM);
        QVERIFY2(!alive(parts.first()), "the part still runs");
        QCOMPARE(partEvents().count("TERM"), 1);
        QZ_TRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);
    }

    // dovra started as a shell without job control starts a background job (SIGINT ignored)
    // leaves SIGINT to the shell, which passes its end on: with a part running, a SIGINT and
    // then a SIGTERM are one request to end, which ends the part and writes the settings (a
    // second request would cut the part's end short and end dovra at once).
    void startedWithSigintIgnored()
    {
        writeIntroOff();
        QFile::remove(events_);
        const qint32 before = readInt("POCET SPUSTENI");
        QProcess p;
        p.setChildProcessModifier([] { std::signal(SIGINT, SIG_IGN); });
        startDovra(p);
        waitForRevealedMenu();
        click(QPoint(80, 345));  // tile 5
        QZ_TRY_VERIFY_WITH_TIMEOUT(partEvents().contains("ready"), 15000);
        ::kill(pid_t(p.processId()), SIGINT);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(readInt("POCET SPUSTENI"), dovraRunsAfter(before));
    }

    // dovra ended by a signal while one of the suite's own parts runs (kelvo in a game, tumbel
    // at its puzzle, vrenko by a launch override): the part ends as the child ends it, so what it
    // writes at its end is written, then dovra writes its own. Several runs each: the part's end
    // and dovra's race.
    void signalWhileARealPartRuns_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("sig");
        for (int run = 1; run <= 4; ++run)
            QTest::addRow("kelvo in a game, run %d", run) << 5 << (run % 2 ? int(SIGTERM) : int(SIGHUP));
        QTest::newRow("tumbel at its puzzle, SIGTERM") << 2 << int(SIGTERM);
        QTest::newRow("tumbel at its puzzle, SIGHUP") << 2 << int(SIGHUP);
        QTest::newRow("vrenko, SIGTERM") << 6 << int(SIGTERM);
    }
    void signalWhileARealPartRuns()
    {
        QFETCH(int, part);
        QFETCH(int, sig);
        using namespace suitescreens;
        const QString demo = QFileInfo(qEnvironmentVariable("QZ_DEMO_ROOT")).absoluteFilePath();
        for (const char* program : {"dovra", "_kelvo/kelvo", "_tumbel/tumbel", "_vrenko/vrenko"})
            QVERIFY2(QFileInfo(demo + "/" + program).isExecutable(), program);
        writeIntroOff();
        {
            platform::TRegistry reg;
            QVERIFY(reg.OpenKey(QString::fromUtf8(kOverrides), true));
            reg.WriteString("ODKLON_6", demo + "/_vrenko/vrenko");
            reg.CloseKey();
        }
        const auto count = [](const char* name) { return std::max(readInt(name), 0); };
        const qint32 dovraRuns = readInt("POCET SPUSTENI"), kelvoRuns = count("Kelvo_starty"),
                     tumbelRuns = count("VQ_starty");

        QProcess p;
        p.setProcessEnvironment(x_.environment());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(demo + "/dovra", {});
        QVERIFY(p.waitForStarted(10000));
        waitAndClick("QZ 4 - Hlavné menu", dovraTile(part), dovraTile(part).center());
        if (part == 5) {
            waitAndClick("Kelvo - Pimbala ", kGames[0].tile, kGames[0].tile.center());
            waitAndClick(kGames[0].title, kGames[0].endButton, QPoint());
        } else if (part == 2) {
            const char* tumbel = "Básničky s tatinkom - QZ 4";
            waitAndClick(tumbel, QRect(84, 128, 160, 200), QPoint(320, 60));  // the intro's dad; skipped
            waitAndClick(tumbel, QRect(555, 419, 64, 60), QPoint(50, 448));   // the end button; picture 1
            waitAndClick(tumbel, QRect(0, 7, 640, 400), QPoint());             // the picture
        } else {
            waitAndClick("Reruzurovura - tlač obrysov obrázkov - QZ4", QRect(518, 6, 109, 86), QPoint(), nullptr,
                         QSize(634, 444));
        }
        const QList<pid_t> parts = childrenOf(p.processId());
        if (QTest::currentTestFailed() || parts.size() != 1) {
            p.kill();
            p.waitForFinished(10000);
            QCOMPARE(parts.size(), 1);
            return;
        }
        QCOMPARE(::kill(pid_t(p.processId()), sig), 0);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(!alive(parts.first()), "the part still runs");
        QCOMPARE(readInt("POCET SPUSTENI"), dovraRunsAfter(dovraRuns));
        QCOMPARE(count("Kelvo_starty"), kelvoRuns + (part == 5));
        QCOMPARE(count("VQ_starty"), tumbelRuns + (part == 2));
        if (part == 5)
            QVERIFY(readInt("FIDLA SERIE") >= 1);
    }

    // dovra's display goes away while a part runs: dovra ends (status 1) and ends what the part
    // started with it, also the helper the part started in a session of its own. Also when the
    // part has ended first: a dying server closes its clients one by one, so that dovra may
    // learn of the part's end before its own connection goes (here the server stops, the part
    // ends, then the server goes).
    void lostDisplayEndsWhatThePartStarted_data()
    {
        QTest::addColumn<bool>("partEndsFirst");
        QTest::newRow("the server goes") << false;
        QTest::newRow("the part ends, then the server goes") << true;
    }
    void lostDisplayEndsWhatThePartStarted()
    {
        QFETCH(bool, partEndsFirst);
        {
            platform::TRegistry reg;
            QVERIFY(reg.OpenKey(QString::fromUtf8(kGeneral), true));
            reg.WriteBool("SPUSTIT INTRO", false);
            reg.CloseKey();
        }
        xsession::XServer x;
        QVERIFY(x.start());
        const QString helperFile = tree_.filePath("helper");
        QFile::remove(helperFile);
        QFile::remove(events_);
        QProcess p;
        QProcessEnvironment env = x.environment();
        env.insert("QZ_CHILD_REPORT", report_);
        env.insert("QZ_PART_EVENTS", events_);
        env.insert("QZ_PART_HELPER", helperFile);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        p.start(dovra_, {});
        QVERIFY(p.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(x.shown(QString::fromUtf8("QZ 4 - Hlavné menu")), 15000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(x.pixel(kOrigin + kExitTilePoint) != kFormColor, 15000);
        const QPoint tile5 = kOrigin + QPoint(80, 345);
        QVERIFY(x.xdotool({"mousemove", QString::number(tile5.x()), QString::number(tile5.y()), "click", "1"}));
        QZ_TRY_VERIFY_WITH_TIMEOUT(partEvents().contains("ready"), 15000);
        QZ_TRY_VERIFY(QFileInfo(helperFile).size() > 0);
        QFile f(helperFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t helper = pid_t(f.readAll().trimmed().toInt());
        QVERIFY(helper > 0 && alive(helper));
        pid_t part = 0;  // the helper came back to dovra too
        for (pid_t c : childrenOf(p.processId()))
            part = c == helper ? part : c;
        QVERIFY(part > 0);

        // The test's own connection ends first: a connection to a server gone (or stopped)
        // cannot be closed.
        XCloseDisplay(x.dpy);
        x.dpy = nullptr;
        if (partEndsFirst) {
            QCOMPARE(::kill(pid_t(x.pid()), SIGSTOP), 0);
            QCOMPARE(::kill(part, SIGKILL), 0);
            // Room for dovra to reap the part, as it would if it took the end for the part's
            // own; it must not, while its display does not answer.
            qztest::waitFor([&] { return !alive(part); }, 1000, [] { return QStringLiteral("dovra to reap the part"); });
        }
        QCOMPARE(::kill(pid_t(x.pid()), SIGKILL), 0);
        QVERIFY2(p.waitForFinished(20000), "dovra still runs 20 s after its display was lost");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const bool helperGone = qztest::waitFor([&] { return !alive(helper); }, qztest::kWaitMs,
                                                [] { return QStringLiteral("the part's helper to end"); });
        if (!helperGone)
            ::kill(helper, SIGKILL);
        QVERIFY2(helperGone, "the part's helper outlived dovra");
    }

    // A data folder that cannot be made the current folder ends the start-up after its
    // message: no lock, no menu.
    void dataFolderThatCannotBeEntered()
    {
        // The path resolver reads the backslash as a separator, so the folder cannot be entered.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("a\\b"));
        const QString program = dir.filePath("a\\b/dovra");
        QVERIFY(QFile::copy(dovra_, program));
        QFile(program).setPermissions(QFile(dovra_).permissions());
        QProcess p;
        startDovra(p, program);
        QZ_TRY_VERIFY_WITH_TIMEOUT(shown("dovra"), 15000);  // the error box, titled with the program
        QVERIFY(dockViewable());
        QString id;
        QVERIFY(xdotool({"search", "--onlyvisible", "--name", "^dovra$"}, &id));
        QVERIFY(xdotool({"windowfocus", "--sync", id.split('\n').first(), "key", "Return"}));
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(!shown(QString::fromUtf8("QZ 4 - Hlavné menu")));
        QVERIFY(dockViewable());
    }

    // Killed without a chance to clean up, dovra leaves nothing locked: the server maps the
    // dock again, and the key grabs and pointer barriers end with its connection.
    void killedLeavesNothingLocked()
    {
        QProcess p;
        startDovra(p);
        QZ_TRY_VERIFY_WITH_TIMEOUT(shown(QString::fromUtf8("QZ 4 - Hlavné menu")), 15000);
        QVERIFY(!dockViewable());
        QVERIFY(!canGrabAltTab());
        moveTo(kLockPoint);
        moveBy(-400, -300);
        QCOMPARE(pointer(), kArea.topLeft());

        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(canGrabAltTab(), 5000);
        moveTo(kLockPoint);
        moveBy(-400, -300);
        QCOMPARE(pointer(), QPoint(112, 0));
    }
};

// The test binary is also the part dovra starts: with a window of its own when asked, then
// reporting its folder and arguments.
namespace e2e_main {
QZ_TEST_MAIN(E2eTest)
}

int main(int argc, char** argv)
{
    const char* events = std::getenv("QZ_PART_EVENTS");
    if (events && *events && std::getenv("QZ_CHILD_REPORT"))
        runPartWindow(events);
    const int code = childmode::runIfChild(argc, argv);
    if (code >= 0)
        return code;
    return e2e_main::main(argc, argv);
}

#include "test_e2e.moc"
