// Forms and boxes under a window manager (openbox on a private Xvfb): none asks for minimise or
// maximise, and one hidden from outside (its minimise button, another client, "show desktop", a
// desktop switch) comes back with the box that was up still taking the keyboard.
#include "menu/helpers/XSession.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

using namespace platform;

namespace {

const char* const kTitle = "Pimbala box test";  // the program's title: its boxes carry it
const char* const kMenuTitle = "QZ menu form";
const char* const kGameTitle = "QZ game form";

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Child mode (QZ_BOXES_WM_CHILD set): a menu form, a game form shown modally over it, and in
// the game a box telling of a missing sound, as the memory game shows it when a card turns.
int runProgram(int argc, char** argv)
{
    TApplication app(argc, argv);
    SetApplicationTitle(QString::fromLatin1(kTitle));
    TForm menu;
    menu.setWindowTitle(QString::fromLatin1(kMenuTitle));
    menu.Show();
    QTimer::singleShot(0, [] {
        TForm game(nullptr, 400, 300);
        game.setWindowTitle(QString::fromLatin1(kGameTitle));
        QTimer::singleShot(200, &game, [&game] {
            say("box returned " + QByteArray::number(MessageDlg("Nenalezen zvuk: kv_otoc.wav", MsgType::Error, mbOK)));
            game.Close();
        });
        say("game returned " + QByteArray::number(game.ShowModal()));
        QCoreApplication::quit();
    });
    return app.exec();
}

}  // namespace

class BoxesWmTest : public QObject {
    Q_OBJECT

    xsession::XServer x_;
    QProcess wm_;

    // The one mapped window with exactly this title (0 when there is none or several).
    Window windowNamed(const char* title)
    {
        QString out;
        if (!x_.xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"}, &out))
            return 0;
        const QStringList ids = out.split('\n', Qt::SkipEmptyParts);
        return ids.size() == 1 ? Window(ids.first().toULong()) : 0;
    }
    // The 32-bit items of a property.
    QList<unsigned long> items(Window w, const char* name, Atom type)
    {
        QList<unsigned long> out;
        Atom actual = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_.dpy, w, XInternAtom(x_.dpy, name, False), 0, 16, False, type, &actual, &format, &n,
                               &after, &data)
                == Success
            && data) {
            if (format == 32)
                for (unsigned long i = 0; i < n; ++i)
                    out << reinterpret_cast<const unsigned long*>(data)[i];
            XFree(data);
        }
        return out;
    }
    // Whether _MOTIF_WM_HINTS leaves minimise or maximise to the window manager (no functions
    // named, or the "all" bit without both taken away, or either named).
    bool offersMinMax(Window w)
    {
        const Atom mwm = XInternAtom(x_.dpy, "_MOTIF_WM_HINTS", False);
        const QList<unsigned long> h = items(w, "_MOTIF_WM_HINTS", mwm);
        if (h.size() < 3 || !(h[0] & 1))
            return true;
        const unsigned long minMax = 8 | 16;
        return (h[1] & 1) ? (h[1] & minMax) != minMax : (h[1] & minMax) != 0;
    }
    // Shown on the screen and in the window manager's normal state.
    bool shownNormally(Window w)
    {
        XWindowAttributes wa {};
        const Atom state = XInternAtom(x_.dpy, "WM_STATE", False);
        const QList<unsigned long> s = items(w, "WM_STATE", state);
        return XGetWindowAttributes(x_.dpy, w, &wa) && wa.map_state == IsViewable && s.value(0) == NormalState;
    }
    Window activeWindow()
    {
        return Window(items(DefaultRootWindow(x_.dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW).value(0));
    }
    // Whether w was unmapped since the last call (it is watched from the first call on).
    bool unmappedSince(Window w)
    {
        XSelectInput(x_.dpy, w, StructureNotifyMask);
        bool seen = false;
        XEvent ev;
        while (XCheckWindowEvent(x_.dpy, w, StructureNotifyMask, &ev))
            seen = seen || ev.type == UnmapNotify;
        return seen;
    }
    bool wmRuns()
    {
        return !items(DefaultRootWindow(x_.dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty();
    }
    bool tool(const QString& program, const QStringList& args)
    {
        QProcess t;
        t.setProcessEnvironment(x_.environment());
        t.start(program, args);
        return t.waitForFinished(10000) && t.exitStatus() == QProcess::NormalExit && t.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        for (const char* t : {"Xvfb", "xdotool", "openbox", "wmctrl"})
            QZ_NEED(!QStandardPaths::findExecutable(t).isEmpty(), (QByteArray(t) + " is not installed").constData());
        QVERIFY(x_.start());
        wm_.setProcessEnvironment(x_.environment());
        wm_.start("openbox", {"--sm-disable"});
        QVERIFY(wm_.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(wmRuns(), 20000);
    }

    void cleanupTestCase()
    {
        if (wm_.state() != QProcess::NotRunning) {
            wm_.terminate();
            wm_.waitForFinished(10000);
        }
    }

    // Hidden by the window manager for its minimise button (openbox offers it on every box and
    // takes the box's form with it), by another client, by "show desktop" or by a desktop
    // switch: the forms and the box are back, the box has the keyboard and Return answers it.
    void hiddenWindowComesBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("target");
        QTest::newRow("box minimised") << "minimise" << kTitle;
        QTest::newRow("menu form minimised") << "minimise" << kMenuTitle;
        QTest::newRow("game form unmapped by another client") << "unmap" << kGameTitle;
        QTest::newRow("desktop shown") << "show desktop" << kTitle;
        QTest::newRow("desktop switched") << "switch desktop" << kTitle;
    }
    void hiddenWindowComesBack()
    {
        QFETCH(QString, how);
        QFETCH(QString, target);
        QProcess p;
        QProcessEnvironment env = x_.environment();
        env.insert("QZ_BOXES_WM_CHILD", "1");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(windowNamed(kTitle) && shownNormally(windowNamed(kTitle)), 20000);
        const Window box = windowNamed(kTitle), game = windowNamed(kGameTitle), menu = windowNamed(kMenuTitle);
        QVERIFY(game && menu);
        for (Window w : {box, game, menu})
            QVERIFY(!offersMinMax(w));
        QZ_TRY_COMPARE(activeWindow(), box);

        const Window hidden = windowNamed(target.toLatin1().constData());
        unmappedSince(hidden);
        if (how == "minimise")
            QVERIFY(x_.xdotool({"windowminimize", QString::number(hidden)}));
        else if (how == "unmap")
            XUnmapWindow(x_.dpy, hidden);
        else if (how == "show desktop")
            QVERIFY(tool("wmctrl", {"-k", "on"}));
        else
            QVERIFY(tool("wmctrl", {"-s", "1"}));
        XSync(x_.dpy, False);
        // The window manager (or the other client) has acted: the window went.
        QZ_TRY_VERIFY_WITH_TIMEOUT(unmappedSince(hidden), 10000);
        // Back at once: the program asks within a second; the bound is generous for a busy machine.
        QZ_TRY_VERIFY_WITH_TIMEOUT(shownNormally(box) && shownNormally(game) && shownNormally(menu), 10000);
        QCOMPARE(items(DefaultRootWindow(x_.dpy), "_NET_SHOWING_DESKTOP", XA_CARDINAL).value(0), 0ul);
        QZ_TRY_COMPARE(activeWindow(), box);
        QVERIFY(x_.xdotool({"key", "Return"}));
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 (QStringList {"box returned 1", "game returned 2"}));
        QCOMPARE(p.exitCode(), 0);
    }
};

QZ_TEST_MAIN_OR_CHILD(BoxesWmTest, "QZ_BOXES_WM_CHILD", runProgram)

#include "test_boxes_wm.moc"
