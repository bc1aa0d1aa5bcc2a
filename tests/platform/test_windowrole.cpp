// Window role on X11: a background window is out of task lists and pagers and below the others,
// also when it is shown again after a window manager dropped its state.
#include "platform/WindowRole.h"
#include "menu/helpers/XSession.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// _NET_WM_STATE of a window, as atom names joined by blanks.
QByteArray netWmState(Display* d, Window w)
{
    QByteArrayList names;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success && data) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < n; ++i) {
            char* name = XGetAtomName(d, atoms[i]);
            names << name;
            XFree(name);
        }
        XFree(data);
    }
    std::sort(names.begin(), names.end());
    return names.join(' ');
}

// Run on the X server (QZ_WINDOWROLE_CHILD set): a window shown, hidden with its state dropped
// as a window manager drops it, shown again; prints the state after each showing.
int runWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    QWidget w;
    w.resize(100, 100);
    platform::keepInBackground(&w);
    for (int pass = 0; pass < 2; ++pass) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w, 10000))
            return 3;
        std::printf("%s\n", netWmState(d, Window(w.winId())).constData());
        w.hide();
        XSync(d, False);
        XDeleteProperty(d, Window(w.winId()), XInternAtom(d, "_NET_WM_STATE", False));
        XSync(d, False);
    }
    XCloseDisplay(d);
    return 0;
}

}  // namespace

class WindowRoleTest : public QObject {
    Q_OBJECT

private slots:
    void backgroundWindowOnEveryShowing()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QZ_CANNOT_RUN("Xvfb is not installed");
        xsession::XServer x;
        QVERIFY(x.start());

        QProcess child;
        QProcessEnvironment env = x.environment();
        env.insert("QZ_WINDOWROLE_CHILD", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QByteArray expected = "_NET_WM_STATE_BELOW _NET_WM_STATE_SKIP_PAGER _NET_WM_STATE_SKIP_TASKBAR";
        QCOMPARE(child.readAllStandardOutput().split('\n').mid(0, 2), QByteArrayList({expected, expected}));
    }
};

QZ_TEST_MAIN_OR_CHILD(WindowRoleTest, "QZ_WINDOWROLE_CHILD", runWindow)

#include "test_windowrole.moc"
