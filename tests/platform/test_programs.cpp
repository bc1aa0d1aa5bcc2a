// The four programs' start and end as the layer's application gives them: options answered before
// any window, one line without an X display, a signal closing the program as its end does (its
// settings written), a lost display ending it promptly (its settings written).
#include "platform/Registry.h"  // before Xlib, whose None it uses as a name
#include "menu/helpers/XSession.h"
#include "support/Fixtures.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

const QString kGeneral = QStringLiteral("Software\\Torq Team\\QZ4\\Nastaveni - obecne");

struct Program {
    QString name;
    QString path;     // in the demo tree
    QString window;   // a part of its main form's title
    QString counter;  // the start counter it writes at its end; empty: it writes nothing
};

Program program(const QString& name)
{
    if (name == "dovra")
        return {name, "dovra", "QZ 4 - riadiaci program", "POCET SPUSTENI"};
    if (name == "kelvo")
        return {name, "_kelvo/kelvo", "Kelvo - Pimbala", "Kelvo_starty"};
    if (name == "tumbel")
        return {name, "_tumbel/tumbel", "tatinkom", "VQ_starty"};
    return {name, "_vrenko/vrenko", "Reruzurovura", QString()};
}

QString programFile(const Program& p) { return qEnvironmentVariable("QZ_TEST_BIN") + "/demo/" + p.path; }

// A settings store of its own for one run of a program: the start counter at 41, the intro off.
class Settings {
public:
    Settings()
    {
        platform::TRegistry::setStoreFile(dir_.path() + "/qz4/registry.reg");
        qztest::seedSettings(kGeneral, {{"POCET SPUSTENI", 41}, {"Kelvo_starty", 41}, {"VQ_starty", 41},
                                        {"SPUSTIT INTRO", 0}});
    }
    ~Settings() { platform::TRegistry::setStoreFile(QString()); }
    QString folder() const { return dir_.path(); }
    std::optional<qint32> value(const QString& name) const { return qztest::storedInt(kGeneral, name); }

private:
    QTemporaryDir dir_;
};

// Runs a program to its end without a display; returns its exit code (-1 when it crashed).
int runWithout(const QString& file, const QStringList& args, const QProcessEnvironment& env, QByteArray& out,
               QByteArray& err)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(file, args);
    if (!p.waitForFinished(30000))
        return -2;
    out = p.readAllStandardOutput();
    err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(v);
    return env;
}

// The X servers this test started (its Xvfb children).
QSet<pid_t> serversStarted()
{
    QSet<pid_t> out;
    for (const QString& e : QDir("/proc").entryList(QDir::Dirs)) {
        QFile f("/proc/" + e + "/stat");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray st = f.readAll();
        const QByteArray comm = st.mid(st.indexOf('(') + 1, st.lastIndexOf(')') - st.indexOf('(') - 1);
        const QList<QByteArray> fields = st.mid(st.lastIndexOf(')') + 2).split(' ');
        if (comm == "Xvfb" && fields.value(1).toLongLong() == ::getpid())
            out << pid_t(e.toInt());
    }
    return out;
}

}  // namespace

class ProgramsTest : public QObject {
    Q_OBJECT

    std::optional<xsession::XServer> x_;

    // Starts a program on server x with the settings' folder; true once its main form is shown.
    bool startOn(xsession::XServer& x, QProcess& p, const Program& prog, const Settings& settings)
    {
        QProcessEnvironment env = x.environment();
        env.insert("XDG_CONFIG_HOME", settings.folder());
        p.setProcessEnvironment(env);
        p.start(programFile(prog), {});
        if (!p.waitForStarted(10000))
            return false;
        const QString pid = QString::number(p.processId());
        return qztest::waitFor(
            [&] { return x.xdotool({"search", "--onlyvisible", "--pid", pid, "--name", prog.window}); }, 20000,
            [&] { return prog.name + "'s main form"; });
    }

    // The X server the tests share (not the ones that lose their display).
    bool startServer()
    {
        if (!x_) {
            x_.emplace();
            if (!x_->start())
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QZ_NEED(QFileInfo::exists(programFile(program("dovra"))), "the programs are not built");
    }

    // Before any window: --help and --version answer on standard output, an unknown option is
    // refused with the usage on standard error. No display is needed for any of them.
    void optionsAreAnsweredBeforeAnyWindow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        for (const char* name : {"dovra", "kelvo", "tumbel", "vrenko"}) {
            const QString n = QString::fromLatin1(name);
            QTest::addRow("%s --help", name) << n << "--help" << 0 << "Usage: " + n + " [--help] [--version]" << "";
            QTest::addRow("%s -h", name) << n << "-h" << 0 << "Usage: " + n + " [--help] [--version]" << "";
            QTest::addRow("%s --version", name) << n << "--version" << 0 << n + " (QZ4 for Linux) " << "";
            QTest::addRow("%s --lock-off", name)
                << n << "--lock-off" << 2 << "" << n + ": unknown option --lock-off\nUsage: " + n;
        }
    }
    void optionsAreAnsweredBeforeAnyWindow()
    {
        QFETCH(QString, name);
        QFETCH(QString, option);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QByteArray stdOut, stdErr;
        QCOMPARE(runWithout(programFile(program(name)), {option}, withoutDisplay(), stdOut, stdErr), code);
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out.toUtf8()), stdOut.constData());
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err.toUtf8()), stdErr.constData());
    }

    // Without an X display each program says so in one line, with how to run the suite
    // without one, and ends with status 1 (no abort).
    void noDisplayIsOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("display");
        // A display number that no server uses here.
        int free = 900;
        while (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(free)) || QFileInfo::exists(QString("/tmp/.X%1-lock").arg(free)))
            ++free;
        for (const char* name : {"dovra", "kelvo", "tumbel", "vrenko"}) {
            QTest::addRow("%s, DISPLAY unset", name) << QString::fromLatin1(name) << QString();
            QTest::addRow("%s, DISPLAY of no server", name) << QString::fromLatin1(name) << QString(":%1").arg(free);
        }
    }
    void noDisplayIsOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, display);
        QProcessEnvironment env = withoutDisplay();
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        QByteArray out, err;
        QCOMPARE(runWithout(programFile(program(name)), {}, env, out, err), 1);
        QCOMPARE(err.count('\n'), 1);
        const QString why = display.isEmpty() ? "DISPLAY is not set" : "DISPLAY=" + display + " cannot be opened";
        QCOMPARE(QString::fromLocal8Bit(err), name + ": no X display was found (" + why
                                                  + "); to run the suite without a display, start it with "
                                                    "scripts/run.sh of its source folder, which runs it under Xvfb\n");
    }

    // SIGTERM, SIGINT and SIGHUP end a running program as closing it does: it ends normally
    // and writes what it writes at its end (its start counter, dovra its switches too).
    void signalEndsTheProgramAsItsEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("signal");
        for (const char* name : {"dovra", "kelvo", "tumbel", "vrenko"})
            QTest::addRow("%s, SIGTERM", name) << QString::fromLatin1(name) << int(SIGTERM);
        QTest::newRow("dovra, SIGINT") << "dovra" << int(SIGINT);
        QTest::newRow("kelvo, SIGHUP") << "kelvo" << int(SIGHUP);
    }
    void signalEndsTheProgramAsItsEnd()
    {
        QFETCH(QString, name);
        QFETCH(int, signal);
        QZ_NEED(!QStandardPaths::findExecutable("Xvfb").isEmpty() && !QStandardPaths::findExecutable("xdotool").isEmpty(),
                "Xvfb or xdotool is not installed");
        QVERIFY(startServer());
        const Program prog = program(name);
        Settings settings;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.setChildProcessModifier([] { std::signal(SIGINT, SIG_DFL); });  // as from a terminal
        QVERIFY(startOn(*x_, p, prog, settings));
        if (!prog.counter.isEmpty())
            QCOMPARE(settings.value(prog.counter), 41);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        if (!prog.counter.isEmpty())
            QCOMPARE(settings.value(prog.counter), 42);
        if (name == "dovra") {
            QCOMPARE(settings.value("SPUSTIT INTRO"), 0);
            QCOMPARE(settings.value("OMEZIT MYS"), 1);
        }
    }

    // A settings file marked read-only is treated as one in a read-only folder: the program
    // starts, runs and ends normally, and the file stays as it was.
    void readOnlySettingsFileIsLeftAsItIs()
    {
        QVERIFY(startServer());
        const Program prog = program("kelvo");
        Settings settings;
        const QString file = settings.folder() + "/qz4/registry.reg";
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QVERIFY(startOn(*x_, p, prog, settings));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(settings.folder() + "/qz4").entryList(QDir::Files | QDir::Hidden), QStringList{"registry.reg"});
    }

    // A program started without its data says on standard error which folder it looked for,
    // beside the data-folder box (whose texts are the program's own). A signal cancels the boxes
    // and the program ends normally.
    void missingDataIsNamedOnStandardError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("dovra") << "dovra" << "zvuky";
        QTest::newRow("kelvo") << "kelvo" << "OBRAZKY";
        QTest::newRow("tumbel") << "tumbel" << "OBRAZKY";
        QTest::newRow("vrenko") << "vrenko" << "ZVUKY";
    }
    void missingDataIsNamedOnStandardError()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QVERIFY(startServer());
        QTemporaryDir empty;
        const QString copy = empty.filePath(name);
        QVERIFY(QFile::copy(programFile(program(name)), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Settings settings;
        QProcess p;
        QProcessEnvironment env = x_->environment();
        env.insert("XDG_CONFIG_HOME", settings.folder());
        p.setProcessEnvironment(env);
        p.start(copy, {});
        QByteArray err;
        QVERIFY(qztest::waitFor([&] { return (err += p.readAllStandardError()).contains("no data beside"); }, 20000,
                                [] { return QString("the data folder's line on standard error"); }));
        ::kill(pid_t(p.processId()), SIGTERM);  // the boxes close as if cancelled
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // The games and the rhymes go on from the cancelled boxes and count their start at their
        // end; dovra ends at the signal, before its start-up has read its settings.
        if (name == "kelvo" || name == "tumbel")
            QCOMPARE(settings.value(program(name).counter), 42);
        err += p.readAllStandardError();
        QCOMPARE(QString::fromLocal8Bit(err).split('\n').filter("no data beside").value(0),
                 name + ": no data beside the program: looked for the folder " + QDir(empty.path()).canonicalPath() + "/"
                     + folder + " (its name in any case); a data folder holds the program's pictures, sounds and "
                                "clips in such folders, as build/demo of a build does");
    }

    // A part whose program is missing: beside the launcher's box, dovra says on standard error
    // which program it tried in which folder, and which override would start another one.
    void missingPartIsNamedOnStandardError_data()
    {
        QTest::addColumn<QString>("override");
        QTest::newRow("the part's own program") << QString();
        QTest::newRow("the program of an override") << "/nonexistent/hry --cela-obrazovka";
    }
    void missingPartIsNamedOnStandardError()
    {
        QFETCH(QString, override);
        const QString missing = xsession::missingForDovra({"Xvfb", "xdotool"});
        if (!missing.isEmpty())
            QZ_CANNOT_RUN(qPrintable(missing));
        QVERIFY(startServer());
        QTemporaryDir tree;
        const QDir root(QDir(tree.path()).canonicalPath());
        const QString dovra = xsession::layOutDovra(root);
        QVERIFY(!dovra.isEmpty());
        QVERIFY(QFile::remove(root.filePath("_kelvo/kelvo")));
        Settings settings;
        if (!override.isEmpty())
            QVERIFY(qztest::seedSettings("Software\\Torq Team\\QZ4\\Odklon", {{"ODKLON_5", override}}));
        QProcess p;
        QProcessEnvironment env = x_->environment();
        env.insert("XDG_CONFIG_HOME", settings.folder());
        p.setProcessEnvironment(env);
        p.start(dovra, {});
        // The menu has shown its last tile (the end tile, on the form's colour before).
        const QPoint origin(192, 144), endTile(510, 300);
        QZ_TRY_VERIFY_WITH_TIMEOUT(x_->shown(QString::fromUtf8("QZ 4 - Hlavné menu")), 15000);
        QZ_TRY_COMPARE_WITH_TIMEOUT(x_->pixel(origin + endTile), 0x40A0E0ul, 15000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(x_->pixel(origin + endTile) != 0x40A0E0ul, 15000);
        const QPoint tile5 = origin + QPoint(80, 345);
        QVERIFY(x_->xdotool({"mousemove", QString::number(tile5.x()), QString::number(tile5.y()), "click", "1"}));
        QByteArray err;
        QVERIFY(qztest::waitFor([&] { return (err += p.readAllStandardError()).contains("cannot start"); }, 20000,
                                [] { return QString("the launcher's line on standard error"); }));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        err += p.readAllStandardError();
        const QString line = QString::fromLocal8Bit(err).split('\n').filter("cannot start").value(0);
        const QString where = "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Odklon] of " + settings.folder()
                              + "/qz4/registry.reg";
        const QString folder = root.filePath("_kelvo/");
        if (override.isEmpty())
            QCOMPARE(line, "dovra: cannot start \"kelvo\" (tried " + root.filePath("_kelvo/kelvo") + ", in the folder "
                               + folder + "): No such file or directory. The menu's part 5 runs the program "
                               "\"kelvo\" of its folder; a command line in the value \"ODKLON_5\" in " + where
                               + " would start another program instead");
        else
            QCOMPARE(line, "dovra: cannot start \"" + override + "\" (tried /nonexistent/hry, in the folder " + folder
                               + "): No such file or directory. The menu's part 5 runs the command line of the value "
                                 "\"ODKLON_5\" in " + where);
    }

    // A lost display (the X server killed under the program) ends each program promptly, with
    // status 1, one line on standard error and its settings written.
    void lostDisplayEndsTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"dovra", "kelvo", "tumbel", "vrenko"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void lostDisplayEndsTheProgram()
    {
        QFETCH(QString, name);
        QZ_NEED(!QStandardPaths::findExecutable("Xvfb").isEmpty() && !QStandardPaths::findExecutable("xdotool").isEmpty(),
                "Xvfb or xdotool is not installed");
        const QSet<pid_t> before = serversStarted();
        xsession::XServer x;
        QVERIFY(x.start());
        const QList<pid_t> started = (serversStarted() - before).values();
        QCOMPARE(started.size(), 1);
        const pid_t server = started.first();
        const Program prog = program(name);
        Settings settings;
        QProcess p;
        QVERIFY(startOn(x, p, prog, settings));
        // The test's own connection ends first: a connection to a server gone cannot be closed.
        XCloseDisplay(x.dpy);
        x.dpy = nullptr;
        QCOMPARE(::kill(server, SIGKILL), 0);
        QVERIFY2(p.waitForFinished(20000), "the program still runs 20 s after its display was lost");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(p.readAllStandardError().contains(name.toUtf8() + ": the X display was lost; ending\n"),
                 "no word of the lost display");
        if (!prog.counter.isEmpty())
            QCOMPARE(settings.value(prog.counter), 42);
    }
};

QZ_TEST_MAIN(ProgramsTest)
#include "test_programs.moc"
