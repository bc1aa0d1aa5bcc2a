// Process start: folder, arguments, descriptors, priority, exit status, errors, reaping.
#include "menu/helpers/ChildMode.h"
#include "platform/Application.h"
#include "platform/Process.h"  // before Xlib, whose None it uses as a name
#include "menu/helpers/XSession.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <xcb/xcb.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

QString self() { return QCoreApplication::applicationFilePath(); }

void writeFile(const QString& path, const QByteArray& content, QFile::Permissions perms)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    QVERIFY(f.setPermissions(perms));
}

const QFile::Permissions kExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions kPlain = QFile::ReadOwner | QFile::WriteOwner;

// Nice value of a running process (field 19 of /proc/<pid>/stat).
int niceOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 1000;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return fields.value(16).toInt();  // fields after the name start at field 3
}

// The process number a shell wrote into a file; 0 while there is none.
pid_t pidInFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : pid_t(0);
}

// Waits, without handling any event, until pid has ended (it stays unreaped); false after 10 s.
bool endsUnreaped(pid_t pid)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return false;
    pollfd p {fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 10000);  // a SIGCHLD of another child breaks the wait off
    } while (r < 0 && errno == EINTR);
    const bool ended = r == 1;
    ::close(fd);
    return ended;
}

// Whether pid leads a session of its own (a helper that setsid has moved out of its part's group).
bool leadsSession(pid_t pid) { return ::getsid(pid) == pid; }

// No such process any more (a zombie still counts as one).
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Run as a program on X (QZ_EXIT_PROBE names a file): starts a child from its event loop and
// notes its number in the file; then its X connection breaks under it and the program ends by
// exit() before its event loop has seen that, as the toolkit ends a program whose server went.
// A lost display then ends the children (the process ends with status 1).
int runExitProbe(int argc, char** argv)
{
    static const ProgramInfo probe {"probe", "A program whose display breaks.", nullptr};
    TApplication app(argc, argv, probe);
    app.OnDisplayLost = [] { endChildren(1000); };
    QTimer::singleShot(0, [&app] {
        auto* child = new Process;  // runs to the end of the process
        SpawnOptions o;
        o.program = "/bin/sleep";
        o.arguments = {"30"};
        if (!child->start(o))
            std::_Exit(3);
        QFile f(qEnvironmentVariable("QZ_EXIT_PROBE"));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::number(child->pid())) <= 0)
            std::_Exit(4);
        f.close();
        xcb_connection_t* c = app.nativeInterface<QNativeInterface::QX11Application>()->connection();
        ::shutdown(xcb_get_file_descriptor(c), SHUT_RDWR);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::exit(0);
    });
    return app.Run();
}

}  // namespace

class ProcessTest : public QObject {
    Q_OBJECT

private slots:
    void splitCommandLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("one") << QString("kelvo") << QStringList {"kelvo"};
        QTest::newRow("blanks") << QString("  a \t  b  ") << QStringList {"a", "b"};
        QTest::newRow("double quotes") << QString("\"/tmp/dir with space/other\" a \"b c\"")
                                       << QStringList {"/tmp/dir with space/other", "a", "b c"};
        QTest::newRow("single quotes") << QString("'x \"y' z") << QStringList {"x \"y", "z"};
        QTest::newRow("joined quotes") << QString("pre\"mid dle\"'post'") << QStringList {"premid dlepost"};
        QTest::newRow("windows path") << QString("C:\\Games\\kelvo.exe -f") << QStringList {"C:\\Games\\kelvo.exe", "-f"};
        QTest::newRow("escaped blank") << QString("a\\ b c") << QStringList {"a b", "c"};
        QTest::newRow("escapes in quotes") << QString("\"say \\\"hi\\\" \\\\ \\n\"") << QStringList {"say \"hi\" \\ \\n"};
        QTest::newRow("empty word") << QString("x \"\" y") << QStringList {"x", "", "y"};
        QTest::newRow("metacharacters") << QString("; touch X $(id) > out | y") << QStringList {";", "touch", "X", "$(id)", ">", "out", "|", "y"};
        QTest::newRow("unterminated") << QString("a \"b c") << QStringList {"a", "b c"};
        QTest::newRow("nothing") << QString("   ") << QStringList {};
    }
    void splitCommandLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QCOMPARE(platform::splitCommandLine(line), words);
    }

    void resolveExecutable()
    {
        QTemporaryDir base, elsewhere;
        QDir(base.path()).mkdir("sub");
        writeFile(base.filePath("kelvo"), "#!/bin/sh\n", kExec);
        writeFile(base.filePath("sub/tool"), "#!/bin/sh\n", kExec);
        writeFile(elsewhere.filePath("onlyhere"), "#!/bin/sh\n", kExec);

        QCOMPARE(platform::resolveExecutable("kelvo", base.path()), base.filePath("kelvo"));
        QCOMPARE(platform::resolveExecutable("kelvo.exe", base.path()), base.filePath("kelvo"));
        QCOMPARE(platform::resolveExecutable("KELVO.EXE", base.path()), base.filePath("kelvo"));
        QCOMPARE(platform::resolveExecutable("sub/tool", base.path()), base.filePath("sub/tool"));
        QCOMPARE(platform::resolveExecutable("sub\\tool", base.path()), base.filePath("sub/tool"));
        QCOMPARE(platform::resolveExecutable(base.filePath("kelvo"), elsewhere.path()), base.filePath("kelvo"));
        QVERIFY(platform::resolveExecutable("sh", base.path()).endsWith("/sh"));

        // Never the current folder, even when PATH names it.
        const QByteArray oldPath = qgetenv("PATH");
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(elsewhere.path());
        qputenv("PATH", ".::sub:" + oldPath);
        QString tried;
        const QString found = platform::resolveExecutable("onlyhere", base.path(), &tried);
        qputenv("PATH", oldPath);
        QDir::setCurrent(oldCwd);
        QCOMPARE(found, QString());
        QCOMPARE(tried, base.filePath("onlyhere"));
    }

    // Every failure maps to a code that names it; none to "no error".
    void startFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("missing file") << QString("nothing-here") << 2;
        QTest::newRow("missing folder") << QString("no-dir/prog") << 3;
        QTest::newRow("not executable") << QString("plain") << 5;
        QTest::newRow("a folder") << QString("folder") << 5;
        QTest::newRow("missing interpreter") << QString("badshebang") << 14;
        QTest::newRow("no format") << QString("garbage") << 11;
    }
    void startFailures()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QTemporaryDir dir;
        writeFile(dir.filePath("plain"), "#!/bin/sh\nexit 0\n", kPlain);
        writeFile(dir.filePath("badshebang"), "#!/no/such/interpreter\n", kExec);
        writeFile(dir.filePath("garbage"), QByteArray(64, '\x01'), kExec);
        QDir(dir.path()).mkdir("folder");

        Process p;
        SpawnOptions o;
        o.program = dir.filePath(name);
        QVERIFY(!p.start(o));
        QCOMPARE(p.stage(), StartStage::Spawn);
        QCOMPARE(platform::launcherErrorCode(p.error(), o.program), code);
    }

    void workingFolderFailure()
    {
        QTemporaryDir dir;
        const QString report = dir.filePath("report");
        childmode::Env env(report);
        Process p;
        SpawnOptions o;
        o.program = self();
        o.workingDir = dir.filePath("missing");
        QVERIFY(!p.start(o));
        QCOMPARE(p.stage(), StartStage::WorkingDir);
        QCOMPARE(p.error(), ENOENT);
        QVERIFY(!QFile::exists(report));
    }

    // The child starts in its folder with exactly the arguments given, stdin from /dev/null and
    // no inherited descriptor; the parent's folder does not change.
    void startsInFolderWithCleanDescriptors()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("part dir");
        const QString folder = dir.filePath("part dir");
        const QString report = dir.filePath("report");
        const QString before = QDir::currentPath();
        const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
        QVERIFY(leaked > 2);

        Process p;
        {
            childmode::Env env(report, 0);
            SpawnOptions o;
            o.program = self();
            o.argv0 = "kelvo.exe";
            o.arguments = {"a b", "", "; rm -rf x", "$(id)"};
            o.workingDir = folder;
            QVERIFY(p.start(o));
        }
        ::close(leaked);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QDir::currentPath(), before);

        const childmode::Report r = childmode::readReport(report);
        QVERIFY(r.present);
        QCOMPARE(r.cwd, QDir(folder).canonicalPath());
        QCOMPARE(r.args, (QStringList {"kelvo.exe", "a b", "", "; rm -rf x", "$(id)"}));
        QCOMPARE(r.fds, (QStringList {"0", "1", "2"}));
        QCOMPARE(r.stdinTarget, QString("/dev/null"));
    }

    void exitStatus_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("seen");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("255") << 255 << 255;
        QTest::newRow("259 is an ordinary status") << 259 << 3;
    }
    void exitStatus()
    {
        QFETCH(int, requested);
        QFETCH(int, seen);
        QTemporaryDir dir;
        childmode::Env env(dir.filePath("report"), requested);
        Process p;
        SpawnOptions o;
        o.program = self();
        QVERIFY(p.start(o));
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(!p.isRunning());
        QVERIFY(!p.crashed());
        QCOMPARE(p.exitCode(), seen);
    }

    void killedChild()
    {
        QTemporaryDir dir;
        childmode::Env env(dir.filePath("report"), 0, 20000);
        Process p;
        bool told = false;
        p.onFinished = [&] { told = true; };
        SpawnOptions o;
        o.program = self();
        QVERIFY(p.start(o));
        QVERIFY(p.isRunning());
        QVERIFY(!p.waitForFinished(50));
        ::kill(p.pid(), SIGKILL);
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(p.crashed());
        QCOMPARE(p.exitCode(), 128 + SIGKILL);
        QVERIFY(told);
    }

    void priority()
    {
        QTemporaryDir dir;
        childmode::Env env(dir.filePath("report"), 0, 20000);
        for (auto [prio, check] : {std::pair {Priority::Idle, 19}, std::pair {Priority::High, 0}}) {
            Process p;
            SpawnOptions o;
            o.program = self();
            o.priority = prio;
            QVERIFY(p.start(o));  // a refused raise still starts the child
            const int nice = niceOf(p.pid());
            if (prio == Priority::Idle)
                QCOMPARE(nice, check);
            else
                QVERIFY2(nice <= 0, qPrintable(QString::number(nice)));
            ::kill(p.pid(), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
        }
    }

    void outputToFile()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("child.out");
        writeFile(out, "stale content that is longer than the new one\n", kPlain);
        childmode::Env env(dir.filePath("report"), 0, 0, "first line\nsecond line\n");
        Process p;
        SpawnOptions o;
        o.program = self();
        o.stdoutFile = out;
        QVERIFY(p.start(o));
        QVERIFY(p.waitForFinished(10000));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first line\nsecond line\n"));
    }

    // Ending the children takes what they started too: one that ends on SIGTERM, and one that
    // ignores it (as does what it started), which SIGKILL ends after the grace time.
    void endChildren()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("grandchild");
        Process polite, stubborn;
        SpawnOptions o;
        o.program = "/bin/sh";
        o.arguments = {"-c", "sleep 30 & wait"};
        QVERIFY(polite.start(o));
        o.arguments = {"-c", QString("trap '' TERM; sleep 30 & echo $! > '%1'; wait").arg(pidFile)};
        QVERIFY(stubborn.start(o));
        QZ_TRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 10000);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t grandchild = pid_t(f.readAll().trimmed().toInt());
        QVERIFY(grandchild > 0 && ::kill(grandchild, 0) == 0);

        platform::endChildren(300);
        for (pid_t pid : {polite.pid(), stubborn.pid(), grandchild})
            QZ_TRY_VERIFY2_WITH_TIMEOUT(::kill(pid, 0) != 0 && errno == ESRCH, qPrintable(QString::number(pid)), 10000);
    }

    // With orphans adopted, ending the children also ends what a child started in a session of
    // its own and left (it came back here when its parent ended); what a child that ended by
    // itself left keeps running, and is reaped here when it ends.
    void endChildrenTakesWhatMoved()
    {
        platform::adoptOrphans();
        QTemporaryDir dir;
        const auto pidIn = [&](const QString& name) { return pidInFile(dir.filePath(name)); };
        const auto parentOf = [](pid_t pid) {
            QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!f.open(QIODevice::ReadOnly))
                return pid_t(0);
            const QByteArray s = f.readAll();
            return pid_t(s.mid(s.lastIndexOf(')') + 2).split(' ').value(1).toInt());
        };

        Process earlier, running;
        SpawnOptions o;
        o.program = "/bin/sh";
        o.workingDir = dir.path();
        o.arguments = {"-c", "setsid sleep 30 & echo $! > left"};
        QVERIFY(earlier.start(o));
        QVERIFY(earlier.waitForFinished(10000));
        o.arguments = {"-c", "(setsid sleep 30 & echo $! > helper); sleep 30"};
        QVERIFY(running.start(o));
        QZ_TRY_VERIFY(pidIn("left") > 0 && pidIn("helper") > 0);
        const pid_t left = pidIn("left"), helper = pidIn("helper");
        QZ_TRY_VERIFY(parentOf(left) == ::getpid() && parentOf(helper) == ::getpid());
        QZ_TRY_VERIFY(leadsSession(left) && leadsSession(helper));

        platform::endChildren(300);
        QVERIFY(gone(running.pid()));
        QZ_TRY_VERIFY(gone(helper));
        QVERIFY(!gone(left));

        ::kill(left, SIGKILL);
        QZ_TRY_VERIFY(gone(left));
    }

    // While a part runs, another ends by itself: ending the children still ends what the
    // running part started (here in a session of its own, under it), and spares only what the
    // ended one left.
    void endChildrenAfterAnotherEndedByItself()
    {
        platform::adoptOrphans();
        QTemporaryDir dir;
        const auto pidIn = [&](const QString& name) { return pidInFile(dir.filePath(name)); };

        Process running, ended;
        SpawnOptions o;
        o.program = "/bin/sh";
        o.workingDir = dir.path();
        o.arguments = {"-c", "setsid sleep 30 & echo $! > helper; wait"};
        QVERIFY(running.start(o));
        QZ_TRY_VERIFY(pidIn("helper") > 0);
        o.arguments = {"-c", "setsid sleep 30 & echo $! > left"};
        QVERIFY(ended.start(o));
        QVERIFY(ended.waitForFinished(10000));
        QCOMPARE(ended.exitCode(), 0);
        const pid_t helper = pidIn("helper"), left = pidIn("left");
        QVERIFY(left > 0);
        QZ_TRY_VERIFY(leadsSession(helper) && leadsSession(left));

        platform::endChildren(300);
        QVERIFY(gone(running.pid()));
        const bool helperGone = qztest::waitFor([&] { return gone(helper); }, qztest::kWaitMs,
                                                [] { return QStringLiteral("the running part's helper to end"); });
        if (!helperGone)
            ::kill(helper, SIGKILL);
        QVERIFY2(helperGone, "what the running part started was spared");
        QVERIFY(!gone(left));
        ::kill(left, SIGKILL);
        QZ_TRY_VERIFY(gone(left));
    }

    // A child that has ended but whose end was not handled yet (as a part that ends with the
    // display, in the same moment as this program learns of it) counts as running: what it
    // left in a session of its own ends with it.
    void endChildrenTakesWhatAnUnreapedChildLeft()
    {
        platform::adoptOrphans();
        QTemporaryDir dir;
        Process part;
        SpawnOptions o;
        o.program = "/bin/sh";
        o.workingDir = dir.path();
        // The part ends once the helper is in a session of its own: before, the end of the part's
        // group would take the helper anyway. No event is handled until the end, so the part
        // stays unreaped.
        o.arguments = {"-c", "setsid sh -c 'echo $$ > h; mv h helper; exec sleep 30' & "
                             "while [ ! -s helper ]; do sleep 0.01; done"};
        QVERIFY(part.start(o));
        QVERIFY2(endsUnreaped(part.pid()), "the part did not end within 10 s");
        const pid_t helper = pidInFile(dir.filePath("helper"));
        QVERIFY(helper > 0 && leadsSession(helper));

        platform::endChildren(300);
        const bool helperGone = qztest::waitFor([&] { return gone(helper); }, qztest::kWaitMs,
                                                [] { return QStringLiteral("the part's helper to end"); });
        if (!helperGone)
            ::kill(helper, SIGKILL);
        QVERIFY2(helperGone, "what the part left was spared");
    }

    // With orphans adopted, a part's exit status stays its own: reaping what comes back here
    // never takes a child that a Process waits for.
    void adoptingOrphansKeepsThePartsStatus()
    {
        platform::adoptOrphans();
        QTemporaryDir dir;
        childmode::Env env(dir.filePath("report"), 7);
        Process part, next;
        SpawnOptions o;
        o.program = self();
        QVERIFY(part.start(o));
        QVERIFY2(endsUnreaped(part.pid()), "the part did not end within 10 s");
        QVERIFY(next.start(o));   // a start reaps what came back here
        QVERIFY(part.waitForFinished(10000));
        QCOMPARE(part.waitError(), 0);
        QCOMPARE(part.exitCode(), 7);
        QVERIFY(next.waitForFinished(10000));
    }

    // A program that ends by exit() with its display broken ends its children as a lost display
    // does, from an exit handler: what that handler uses is still there.
    void exitWithTheDisplayBrokenEndsTheChildren()
    {
        QZ_NEED(!QStandardPaths::findExecutable("Xvfb").isEmpty(), "Xvfb is not installed");
        xsession::XServer x;
        QVERIFY(x.start());
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("child");
        QProcess p;
        QProcessEnvironment env = x.environment();
        env.insert("QZ_EXIT_PROBE", pidFile);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(self(), {});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const pid_t child = pidInFile(pidFile);
        QVERIFY(child > 0);
        const bool ended = qztest::waitFor([&] { return gone(child); }, qztest::kWaitMs,
                                           [] { return QStringLiteral("the probe's child to end"); });
        if (!ended)
            ::kill(child, SIGKILL);
        QVERIFY2(ended, "the child outlived the program");
    }

    // A Process destroyed while its child runs leaves no zombie behind.
    void abandonedChildIsReaped()
    {
        QTemporaryDir dir;
        pid_t pid = -1;
        {
            childmode::Env env(dir.filePath("report"), 0, 200);
            Process p;
            SpawnOptions o;
            o.program = self();
            QVERIFY(p.start(o));
            pid = p.pid();
        }
        QVERIFY(::kill(pid, 0) == 0);
        QZ_TRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0 && errno == ESRCH, 10000);
    }
};

namespace process_main {
QZ_TEST_MAIN_WITH_CHILD(ProcessTest)
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QZ_EXIT_PROBE"))
        return runExitProbe(argc, argv);
    return process_main::main(argc, argv);
}
#include "test_process.moc"
