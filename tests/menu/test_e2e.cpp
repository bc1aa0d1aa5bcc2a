// dovra end to end on a private Xvfb: intro on and off, the menu, a part started from its folder,
// the menu again, the exit tile, the settings written, the desktop lock applied and released.
#include "menu/helpers/ChildMode.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const char* const kGeneral = "Software\\Torq Team\\QZ4\\Nastaveni - obecne";
// The 640 x 480 forms are centred on the 1024 x 768 screen.
const QPoint kOrigin(192, 144);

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

}  // namespace

class E2eTest : public QObject {
    Q_OBJECT

    QProcess xvfb_;
    QString display_;
    Display* dpy_ = nullptr;
    Window dock_ = 0;
    QTemporaryDir tree_;
    QString dovra_;
    QString report_;

    bool xdotool(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        if (!p.waitForFinished(10000))
            return false;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode() == 0;
    }
    // Whether a window with exactly this title is mapped.
    bool shown(const QString& title)
    {
        return xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"});
    }
    bool dockViewable()
    {
        XWindowAttributes wa {};
        XGetWindowAttributes(dpy_, dock_, &wa);
        return wa.map_state == IsViewable;
    }
    void click(QPoint formPoint)
    {
        const QPoint p = kOrigin + formPoint;
        QVERIFY(xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}));
    }

    void startDovra(QProcess& p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_SESSION_TYPE", "x11");
        env.insert("QZ_CHILD_REPORT", report_);
        env.insert("QZ_CHILD_SLEEP", "300");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(dovra_, {});
        QVERIFY(p.waitForStarted(10000));
    }
    void waitForRevealedMenu()
    {
        QTRY_VERIFY_WITH_TIMEOUT(shown(QString::fromUtf8("QZ 4 - Hlavné menu")), 15000);
        QTest::qWait(5500);  // the reveal takes about 5 s
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("Xvfb and xdotool are needed");
        const QString demo = QFileInfo(qEnvironmentVariable("QZ_DEMO_ROOT")).absoluteFilePath();
        const QString bin = qEnvironmentVariable("QZ_TEST_BIN") + "/demo/dovra";
        if (demo.isEmpty() || !QFileInfo(demo + "/zvuky").isDir() || !QFileInfo(demo + "/animace").isDir()
            || !QFileInfo::exists(bin))
            QSKIP("the demo tree is not built");

        // dovra's folder is its data folder: a copy of the program beside the demo media, and
        // this test binary standing in for kelvo.
        const QDir root(tree_.path());
        dovra_ = root.filePath("dovra");
        QVERIFY(QFile::copy(bin, dovra_));
        QFile(dovra_).setPermissions(QFile(bin).permissions());
        for (const char* d : {"zvuky", "animace", "obrazky", "hudba"})
            QVERIFY(QFile::link(demo + "/" + d, root.filePath(d)));
        for (const char* d : {"_lisnar", "_tumbel", "_ombuk", "_teska", "_kelvo", "_marvi", "_grell"})
            QVERIFY(root.mkpath(d));
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), root.filePath("_kelvo/kelvo")));
        report_ = root.filePath("report");

        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(xvfb_.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(xvfb_.canReadLine(), 20000);
        display_ = ":" + QString::fromLatin1(xvfb_.readLine()).trimmed();
        dpy_ = XOpenDisplay(display_.toLocal8Bit().constData());
        QVERIFY(dpy_);

        // A panel of the desktop, which the lock hides and gives back.
        dock_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 738, 1024, 30, 0, 0, 0);
        const Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
        const Atom value = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(dpy_, dock_, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XMapWindow(dpy_, dock_);
        XSync(dpy_, False);
    }

    void cleanupTestCase()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            xvfb_.waitForFinished(10000);
        }
    }

    // A fresh store: the intro plays (skipped with Esc), the menu, part 5 from its folder,
    // the menu again, the exit tile; the lock holds meanwhile and the settings are written.
    void introMenuPartAndExit()
    {
        QProcess p;
        startDovra(p);
        QTRY_VERIFY_WITH_TIMEOUT(!dockViewable(), 15000);

        QTRY_VERIFY_WITH_TIMEOUT(shown(QString::fromUtf8("Video - úvod -Playing")), 15000);
        QVERIFY(xdotool({"key", "Escape"}));
        waitForRevealedMenu();
        QVERIFY(!shown(QString::fromUtf8("Video - úvod -Playing")));

        click(QPoint(80, 345));  // tile 5
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report_), 15000);
        const childmode::Report r = childmode::readReport(report_);
        QCOMPARE(QDir(r.cwd).canonicalPath(), QDir(tree_.filePath("_kelvo")).canonicalPath());
        QCOMPARE(r.args, QStringList({"kelvo"}));
        QVERIFY(!dockViewable());  // the lock stays while the part runs

        waitForRevealedMenu();
        click(QPoint(560, 308));  // the exit tile
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);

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
        QTRY_VERIFY_WITH_TIMEOUT((introSeen = introSeen || shown(QString::fromUtf8("Video - CD QZ4"))
                                              || shown(QString::fromUtf8("Video - úvod -Playing")),
                                  shown(QString::fromUtf8("QZ 4 - Hlavné menu"))),
                                 15000);
        QVERIFY(!introSeen);
        QTest::qWait(300);
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);
        QCOMPARE(readInt("SPUSTIT INTRO"), 0);
        QCOMPARE(readInt("POCET SPUSTENI"), 3);
    }

    // SIGTERM in the menu gives the desktop back and writes the settings.
    void terminatedBySignal()
    {
        const qint32 before = readInt("POCET SPUSTENI");
        QProcess p;
        startDovra(p);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QString::fromUtf8("QZ 4 - Hlavné menu")), 15000);
        QVERIFY(!dockViewable());
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY_WITH_TIMEOUT(dockViewable(), 5000);
        QCOMPARE(readInt("POCET SPUSTENI"), before + 1);
    }
};

QZ_TEST_MAIN_WITH_CHILD(E2eTest)
#include "test_e2e.moc"
