// Launcher component: properties, start in the part folder, wait, output, errors and their texts.
#include "menu/launcher/Appexec.h"
#include "menu/helpers/ChildMode.h"
#include "platform/Application.h"
#include "platform/Cursors.h"
#include "platform/Process.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {

// Path of the running test binary; the tests start it as the child program through links or by its
// full path, and the variables set by childmode::Env decide what it does.
QString self() { return QCoreApplication::applicationFilePath(); }

// A data folder with the part folder "_kelvo" holding "kelvo" (this test binary).
struct PartTree {
    // QTemporaryDir removes the whole tree, link included, when a PartTree goes out of scope.
    QTemporaryDir root;
    QString folder;
    QString report;
    PartTree()
    {
        // The folder and the link are made before any TAppExec sees the path; the link is named
        // kelvo, with no extension.
        QDir(root.path()).mkdir("_kelvo");
        folder = root.filePath("_kelvo");
        QFile::link(self(), folder + "/kelvo");
        // The report lies in the root and not in the part folder, so the folder listings in
        // outputCaptured see only kelvo.
        report = root.filePath("report");
    }
};

// Process CPU time in seconds, user plus system. For example, 0 s 200000 µs of user time and 0 s
// 50000 µs of system time give 0.25.
double cpuSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Run as a program (QZ_APPEXEC_CLOSED set): starts a child that runs on (sleep 30) and waits for
// it; a signal closes the program during the wait. Prints "ready" before the start, then the
// launcher's state once Execute has returned, and whether the child still runs.
int runWaitBrokenOff(int argc, char** argv)
{
    // Kept static so the description outlives every use during app.Run.
    static const platform::ProgramInfo probe {"probe", "A program that waits for a child.", nullptr};
    platform::TApplication app(argc, argv, probe);
    // An empty close handler; the parent expects SIGTERM to end Execute's wait and the program to
    // still exit with code 0.
    app.OnCloseRequest = [] {};
    TAppExec a;
    a.SetExeName("/bin/sleep");
    a.SetExeParams({"30"});
    a.SetWait(true);
    // A zero-delay shot runs only once app.Run has started the event loop, so Execute waits inside
    // a running loop, as it would in the menu.
    QTimer::singleShot(0, [&a] {
        std::printf("ready\n");
        std::fflush(stdout);
        a.Execute();
        // A non-empty descendants list means the sleep child outlived Execute; the parent expects
        // it to print 1.
        std::printf("code %d, running %d\n", a.ErrorCode(), int(!platform::descendants().empty()));
        std::fflush(stdout);
        platform::endChildren(0);
    });
    // The parent asserts this result is 0, which rules out a crash or death by the signal.
    return app.Run();
}

}  // namespace

class AppexecTest : public QObject {
    Q_OBJECT

private slots:
    // The language is shared by all instances (see missingExecutable), so resetting it through a
    // throwaway instance stops one test's language from leaking into the next.
    void cleanup() { TAppExec().SetLangType(ltEnglish); }

    void defaults()
    {
        TAppExec a;
        QVERIFY(a.ChangeDir());
        QCOMPARE(a.ExeName(), QString());
        QVERIFY(a.ExeParams().isEmpty());
        QCOMPARE(a.ExePath(), QString());
        QVERIFY(!a.Hide());
        QCOMPARE(a.LangType(), ltEnglish);
        QCOMPARE(a.PriorityClass(), pcNormal);
        QVERIFY(!a.RedirectOutput());
        QVERIFY(!a.Wait());
        QCOMPARE(a.WaitCursor(), std::int16_t(-19));
        QCOMPARE(a.WindowState(), wsNormal);
        // Before any Execute the code is 32; waitBrokenOffByAClose and resetKeepsSettings expect
        // this same value.
        QCOMPARE(a.ErrorCode(), 32);
        QCOMPARE(a.ShowCommand(), std::int16_t(1));
        QCOMPARE(a.ErrorText(), QString("No error"));
    }

    // The rows show that the setter drops one trailing '/' or '\' ("a//" keeps "a/"), except for
    // values that are only a root: "/", "\" and "C:\".
    void exePathSetter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("root") << QString("/") << QString("/");
        QTest::newRow("backslash alone") << QString("\\") << QString("\\");
        QTest::newRow("one separator") << QString("a/") << QString("a");
        QTest::newRow("two separators") << QString("a//") << QString("a/");
        QTest::newRow("backslash") << QString("/data\\_kelvo\\") << QString("/data\\_kelvo");
        QTest::newRow("drive root") << QString("C:\\") << QString("C:\\");
        QTest::newRow("drive folder") << QString("C:\\qz\\") << QString("C:\\qz");
        QTest::newRow("empty") << QString("") << QString("");
        QTest::newRow("plain") << QString("/data/_kelvo") << QString("/data/_kelvo");
    }
    void exePathSetter()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        TAppExec a;
        // A different value is set first so that each row is a real change;
        // trailingSeparatorAndShowValue shows that a value equal to the current one is stored as
        // it is.
        a.SetExePath("something else");
        a.SetExePath(value);
        QCOMPARE(a.ExePath(), stored);
    }

    void trailingSeparatorAndShowValue()
    {
        // A '/' is appended only when the last character is neither separator, so "" becomes "/".
        QCOMPARE(TAppExec::WithTrailingBackslash("a"), QString("a/"));
        QCOMPARE(TAppExec::WithTrailingBackslash("a/"), QString("a/"));
        QCOMPARE(TAppExec::WithTrailingBackslash("a\\"), QString("a\\"));
        QCOMPARE(TAppExec::WithTrailingBackslash(""), QString("/"));

        // The setter stores a value equal to the current one as it is.
        TAppExec a;
        a.SetExePath("x/");
        QCOMPARE(a.ExePath(), QString("x"));
        a.SetExePath("x");
        QCOMPARE(a.ExePath(), QString("x"));

        // ShowCommand follows WindowState, while ShowValue becomes 0 once Hide is set. ShowCommand
        // is 1 again for wsNormal even with Hide still on.
        a.SetWindowState(wsMinimized);
        QCOMPARE(a.ShowCommand(), std::int16_t(2));
        a.SetWindowState(wsMaximized);
        QCOMPARE(a.ShowValue(), std::int16_t(3));
        a.SetHide(true);
        QCOMPARE(a.ShowValue(), std::int16_t(0));
        a.SetWindowState(wsNormal);
        QCOMPARE(a.ShowCommand(), std::int16_t(1));
    }

    // Started from the part folder with the exact arguments, waited for while the caller's
    // timers go on, exit code kept, cursor restored; the wait does not hold a core.
    void startAndWait()
    {
        PartTree t;
        TAppExec a;
        a.SetExePath(t.root.path() + "/_kelvo/");
        a.SetExeName("kelvo.exe");
        a.SetExeParams({"a", "b c"});
        a.SetWait(true);
        // Name and parameters are joined with single spaces and no quoting, so "b c" shows as two
        // words here even though the child gets it as one argument.
        QCOMPARE(a.CommandLine(), QString("kelvo.exe a b c"));

        // The cursor is set to a known value so its restoration after Execute can be checked.
        platform::setScreenCursor(platform::crArrow);
        int ticks = 0;
        int cursorSeen = 0;
        QTimer timer;
        timer.setInterval(20);
        // The timer shows that the caller's event loop keeps running during the wait, and it
        // samples the cursor that is shown meanwhile.
        connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            cursorSeen = platform::screenCursor();
        });
        timer.start();

        childmode::Env env(t.report, 3, 500);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuSeconds();
        a.Execute();
        const double cpu = cpuSeconds() - cpu0;
        const double elapsed = wall.elapsed() / 1000.0;

        QCOMPARE(a.ErrorCode(), 3);
        QCOMPARE(a.ErrorText(), QString("No error"));  // an exit code is not an error
        QCOMPARE(a.ExePath(), t.root.path() + "/_kelvo/");
        QCOMPARE(platform::screenCursor(), int(platform::crArrow));
        // During the wait the screen showed the default WaitCursor value, -19.
        QCOMPARE(cursorSeen, -19);
        // A wait of at least 0.5 s at a 20 ms interval allows up to 25 ticks, so 10 leaves a
        // margin.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(elapsed >= 0.5);
        // Example: a 0.6 s wait allows at most 0.15 s of CPU, which a busy-polling wait would
        // exceed.
        QVERIFY2(cpu < 0.25 * elapsed, qPrintable(QString("cpu %1 s of %2 s").arg(cpu).arg(elapsed)));

        const childmode::Report r = childmode::readReport(t.report);
        // The comparison uses the canonical path because the temporary root may be reached through
        // a symlink.
        QCOMPARE(r.cwd, QDir(t.folder).canonicalPath());
        QCOMPARE(r.args, (QStringList {"kelvo.exe", "a", "b c"}));
        // Only the three standard descriptors reach the child; any other open descriptor of the
        // caller would show up here.
        QCOMPARE(r.fds, (QStringList {"0", "1", "2"}));
    }

    // An override is a whole command line: split into words, never run by a shell, started
    // from the part folder.
    void overrideCommandLine()
    {
        PartTree t;
        QDir(t.root.path()).mkpath("dir with space");
        const QString other = t.root.filePath("dir with space/other");
        QVERIFY(QFile::link(self(), other));
        const QString marker = t.folder + "/X";

        TAppExec a;
        a.SetExePath(t.folder);
        // The name holds a quoted path with a space, further words and a shell separator, so the
        // test can check how it is split.
        a.SetExeName("\"" + other + "\" x \"y z\" ; touch X");
        const QString longItem(600, QLatin1Char('x'));  // longer than any fixed command buffer
        a.SetExeParams({"$(touch X)", "> X", longItem});
        a.SetWait(true);
        childmode::Env env(t.report, 0);
        a.Execute();
        QCOMPARE(a.ErrorCode(), 0);

        const childmode::Report r = childmode::readReport(t.report);
        QCOMPARE(r.cwd, QDir(t.folder).canonicalPath());
        // Double quotes group words and are removed. ";", "touch" and "X" arrive as plain
        // arguments, and ExeParams follow unsplit after the words of the name.
        QCOMPARE(r.args, (QStringList {other, "x", "y z", ";", "touch", "X", "$(touch X)", "> X", longItem}));
        // No X in the part folder shows that neither the ";" in the name nor "$(touch X)" and ">
        // X" in the parameters were run by a shell.
        QVERIFY(!QFile::exists(marker));

        // A relative program path is taken from the part folder.
        QFile::remove(t.report);
        // Single quotes group as well. "../" resolves only because the child starts in the part
        // folder, one level below "dir with space".
        a.SetExeName("'../dir with space/other'");
        a.SetExeParams({});
        a.Execute();
        QCOMPARE(childmode::readReport(t.report).args, QStringList {"../dir with space/other"});
    }

    void exitCode259DoesNotHang()
    {
        PartTree t;
        TAppExec a;
        a.SetExePath(t.folder);
        a.SetExeName("kelvo");
        a.SetWait(true);
        childmode::Env env(t.report, 259);
        a.Execute();
        // An exit status carries only its low eight bits, so 259 arrives as 259 & 0xff = 3.
        QCOMPARE(a.ErrorCode(), 259 & 0xff);
    }

    // The texts are one table for every instance.
    void missingExecutable()
    {
        PartTree t;
        TAppExec a;
        a.SetExePath(t.folder);
        a.SetExeName("lisnar.exe");
        a.SetWait(true);
        try {
            a.Execute();
            QFAIL("no exception");
        } catch (const EAppExecWinExec& e) {
            // A start failure throws even with waiting on, and ErrorCode keeps the code
            // afterwards.
            QCOMPARE(e.Message(), QString("File was not found"));
        }
        QCOMPARE(a.ErrorCode(), 2);
        // Changing the language on a different instance changes a's text, which shows that the
        // table is shared.
        TAppExec other;
        other.SetLangType(ltItalian);
        QCOMPARE(a.ErrorText(), QString("File non trovato"));
        other.SetLangType(ltFrench);
        QCOMPARE(a.ErrorText(), QString::fromUtf8("Fichier non trouvé"));
        a.SetExeName("nowhere/lisnar");
        QVERIFY_THROWS_EXCEPTION(EAppExecWinExec, a.Execute());
        QCOMPARE(a.ErrorCode(), 3);
        QCOMPARE(a.ErrorText(), QString("Chemin non trouvé"));
    }

    // Each row writes a file with the given content and executable bit and expects that start
    // error code and text.
    void otherStartErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("not executable") << QByteArray("#!/bin/sh\n") << false << 5
                                        << QString("Attempt was made to dynamically link to a task, or there was a sharing or "
                                                   "network-protection error");
        QTest::newRow("unknown format") << QByteArray(32, '\x01') << true << 11
                                        << QString("Executable file was invalid. Either it was not a Windows application or "
                                                   "there was an error in the .EXE image");
        QTest::newRow("interpreter missing") << QByteArray("#!/no/such/sh\n") << true << 14
                                             << QString("Type of executable file was unknown");
    }
    void otherStartErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, executable);
        QFETCH(int, code);
        QFETCH(QString, text);
        PartTree t;
        QFile f(t.folder + "/ombuk");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // Only the owner bits are set; the exec bit follows the row.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | (executable ? QFile::ExeOwner : QFile::Permissions()));
        TAppExec a;
        a.SetExePath(t.folder);
        a.SetExeName("ombuk");
        // No SetWait here: start errors are raised whether or not the launcher waits.
        try {
            a.Execute();
            QFAIL("no exception");
        } catch (const EAppExecWinExec& e) {
            QCOMPARE(e.Message(), text);
        }
        QCOMPARE(a.ErrorCode(), code);
    }

    // A start error that the table has no row for reads as the system's text for it.
    void startErrorWithoutRow()
    {
        PartTree t;
        TAppExec a;
        a.SetExePath(t.folder);
        a.SetExeName("kelvo");
        a.SetExeParams({QString("a") + QChar(0) + "b"});  // no argument can carry a NUL
        childmode::Env env(t.report);
        try {
            a.Execute();
            QFAIL("no exception");
        } catch (const EAppExecWinExec& e) {
            // When the table has no row for the error, the message is the strerror text of the
            // errno.
            QCOMPARE(e.Message(), QString::fromLocal8Bit(std::strerror(EINVAL)));
        }
        // Such errors are stored as the negated errno.
        QCOMPARE(a.ErrorCode(), -EINVAL);
        // No report means the child never ran.
        QVERIFY(!QFile::exists(t.report));
    }

    void missingFolder()
    {
        PartTree t;
        TAppExec a;
        // _teska is never created, so changing into it fails before any start.
        a.SetExePath(t.root.filePath("_teska"));
        // An absolute name, so only the folder can cause the failure, and it is reported as
        // EAppExecChDir.
        a.SetExeName(self());
        childmode::Env env(t.report);
        try {
            a.Execute();
            QFAIL("no exception");
        } catch (const EAppExecChDir& e) {
            QVERIFY(!e.Message().isEmpty());
        }
        QVERIFY(!QFile::exists(t.report));
    }

    // No folder given: the child starts in the caller's folder, not in the root.
    void emptyPathKeepsCurrentFolder()
    {
        PartTree t;
        const QString before = QDir::currentPath();
        // The caller's folder is changed so the child's inherited folder can be told apart from
        // the root or the test's start folder.
        QDir::setCurrent(t.folder);
        TAppExec a;
        a.SetExeName(self());
        a.SetWait(true);
        childmode::Env env(t.report);
        a.Execute();
        // The folder is restored before any QCOMPARE, because a failing compare returns early and
        // would leave it changed.
        QDir::setCurrent(before);
        QCOMPARE(a.ExePath(), QString());
        QCOMPARE(childmode::readReport(t.report).cwd, QDir(t.folder).canonicalPath());
    }

    void outputCaptured()
    {
        PartTree t;
        TAppExec a;
        a.SetExePath(t.folder);
        a.SetExeName("kelvo");
        // Passed as one plain argument; the output still reaches Output and not a file.
        a.SetExeParams({"> elsewhere"});
        a.SetRedirectOutput(true);
        a.SetWait(true);
        {
            childmode::Env env(t.report, 0, 0, "line one\r\nline two\n\nlast");
            a.Execute();
        }
        // Lines are split on "\n" with the "\r" of "\r\n" dropped; the empty line is kept, and so
        // is the last line without a newline.
        QCOMPARE(a.Output(), (QStringList {"line one", "line two", "", "last"}));
        // Nothing is left in the part folder but the program itself.
        QCOMPARE(QDir(t.folder).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList {"kelvo"});

        // Without waiting the output is there once the child has ended.
        a.SetWait(false);
        {
            childmode::Env env(t.report, 0, 100, "late\n");
            a.Execute();
        }
        // Right after a non-waiting Execute nothing has been collected yet.
        QVERIFY(a.Output().isEmpty());
        // Output fills in later through the event loop this macro keeps running.
        QZ_TRY_COMPARE_WITH_TIMEOUT(a.Output(), QStringList {"late"}, 10000);
        QCOMPARE(QDir(t.folder).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList {"kelvo"});
    }

    // A close request breaks the wait off while the child runs: Execute returns without an exit
    // code of its (ErrorCode stays 32, as after a start without waiting).
    void waitBrokenOffByAClose()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable makes main run runWaitBrokenOff instead of the test slots.
        env.insert("QZ_APPEXEC_CLOSED", "1");
        // The offscreen platform lets the child build its application without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(self(), {});
        QVERIFY(p.waitForStarted(10000));
        // Waiting for "ready" means SIGTERM is sent only once the probe's timer callback is about
        // to call Execute.
        QZ_TRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), 10000);
        QCOMPARE(p.readLine(), QByteArray("ready\n"));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        // Code 32 is the value from before the start, unchanged, and "running 1" means the sleep
        // child was still alive when Execute returned.
        QCOMPARE(p.readAllStandardOutput(), QByteArray("code 32, running 1\n"));
    }

    void resetKeepsSettings()
    {
        TAppExec a;
        a.SetExeName("x");
        a.SetExePath("/tmp");
        a.SetExeParams({"p"});
        a.SetWait(true);
        a.SetPriorityClass(pcIdle);
        // Reset clears name, path, parameters and the error code, but keeps Wait and
        // PriorityClass.
        a.Reset();
        QCOMPARE(a.ExeName(), QString());
        QCOMPARE(a.ExePath(), QString());
        QVERIFY(a.ExeParams().isEmpty());
        QCOMPARE(a.ErrorCode(), 32);
        QVERIFY(a.Wait());
        QCOMPARE(a.PriorityClass(), pcIdle);
    }
};

namespace appexec_main {
// Placed in a namespace so its main becomes appexec_main::main, which the real main below calls.
QZ_TEST_MAIN_WITH_CHILD(AppexecTest)
}

int main(int argc, char** argv)
{
    // The same binary runs the probe program only when the parent test sets this variable.
    if (qEnvironmentVariableIsSet("QZ_APPEXEC_CLOSED"))
        return runWaitBrokenOff(argc, argv);
    return appexec_main::main(argc, argv);
}
#include "test_appexec.moc"
