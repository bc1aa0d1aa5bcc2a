// dovra on a private Xvfb with the demo media: time to the first menu frame (intro off), and
// CPU use while the menu idles and while it waits for a part (the audio threads' share, which
// the menu's music costs, shown apart).
//   bench_dovra [demo-root] [dovra-binary]   (defaults: $QZ_DEMO_ROOT, $QZ_TEST_BIN/demo/dovra)
#include "platform/Registry.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString g_display;

bool xdotool(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", g_display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

bool menuShown()
{
    return xdotool({"search", "--onlyvisible", "--name", QString::fromUtf8("^QZ 4 - Hlavné menu$")});
}

// CPU seconds (user + system) used so far by a process or one of its threads.
double cpuSeconds(const QString& statFile)
{
    QFile f(statFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// CPU seconds of the whole process and of its audio threads (the sound mixing and the
// synthesised music).
struct Cpu {
    double all = 0, audio = 0;
};
Cpu cpuNow(qint64 pid)
{
    Cpu c;
    c.all = cpuSeconds(QString("/proc/%1/stat").arg(pid));
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("SDLAudio"))
            c.audio += cpuSeconds(tasks.filePath(t + "/stat"));
    }
    return c;
}

void reportCpu(const char* what, qint64 pid, int ms)
{
    const Cpu c0 = cpuNow(pid);
    QElapsedTimer t;
    t.start();
    QThread::msleep(ms);
    const Cpu c1 = cpuNow(pid);
    const double s = t.elapsed() / 1000.0;
    std::printf("CPU while %s: %.2f %% of a core (%d s), of which the audio threads %.2f %%\n", what,
                100.0 * (c1.all - c0.all) / s, ms / 1000, 100.0 * (c1.audio - c0.audio) / s);
}

}  // namespace

int main(int argc, char** argv)
{
    // Run as the part: say so and wait a while.
    if (const char* marker = std::getenv("QZ_BENCH_PART_MARKER")) {
        QFile(QString::fromLocal8Bit(marker)).open(QIODevice::WriteOnly);
        QThread::msleep(8000);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QString demo = QFileInfo(argc > 1 ? argv[1] : qEnvironmentVariable("QZ_DEMO_ROOT")).absoluteFilePath();
    const QString bin = argc > 2 ? argv[2] : qEnvironmentVariable("QZ_TEST_BIN") + "/demo/dovra";
    if (!QFileInfo(demo + "/zvuky").isDir() || !QFileInfo::exists(bin) || QStandardPaths::findExecutable("Xvfb").isEmpty()
        || QStandardPaths::findExecutable("xdotool").isEmpty()) {
        std::fprintf(stderr, "needs the demo tree, the dovra binary, Xvfb and xdotool\n");
        return 1;
    }

    QTemporaryDir tree, config;
    const QDir root(tree.path());
    const QString dovra = root.filePath("dovra");
    QFile::copy(bin, dovra);
    QFile(dovra).setPermissions(QFile(bin).permissions());
    for (const char* d : {"zvuky", "animace", "obrazky", "hudba"})
        QFile::link(demo + "/" + d, root.filePath(d));
    for (const char* d : {"_lisnar", "_tumbel", "_ombuk", "_teska", "_kelvo", "_marvi", "_grell"})
        root.mkpath(d);
    QFile::link(QCoreApplication::applicationFilePath(), root.filePath("_kelvo/kelvo"));
    const QString marker = root.filePath("part-running");

    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    {
        platform::TRegistry reg;
        reg.OpenKey("Software\\Torq Team\\QZ4\\Nastaveni - obecne", true);
        reg.WriteBool("SPUSTIT INTRO", false);
        if (qEnvironmentVariableIsSet("QZ_BENCH_NO_LOCK")) {  // to tell the lock's share
            reg.WriteBool("OMEZIT MYS", false);
            reg.WriteBool("SCHOVAT LISTU", false);
            reg.WriteBool("BLOK SYS KEYS", false);
        }
        reg.CloseKey();
    }

    qztest::XServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(xvfb.why()));
        return 1;
    }
    g_display = xvfb.display();

    QProcess p;
    QProcessEnvironment env = xvfb.environment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("QZ_BENCH_PART_MARKER", marker);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer start;
    start.start();
    p.start(dovra, {});
    p.waitForStarted(10000);
    while (!menuShown() && start.elapsed() < 30000)
        QThread::msleep(2);
    const qint64 firstMenu = start.elapsed();
    std::printf("first menu frame (intro off): %lld ms after start (control form timer: 500 ms)\n",
                static_cast<long long>(firstMenu));

    QThread::msleep(6000);  // the reveal
    reportCpu("the menu idles", p.processId(), 10000);
    xdotool({"mousemove", "192", "144", "mousemove", "250", "450"});  // rest on no item
    xdotool({"mousemove", "272", "489", "click", "1"});                // tile 5
    QElapsedTimer w;
    w.start();
    while (!QFileInfo::exists(marker) && w.elapsed() < 20000)
        QThread::msleep(10);
    QThread::msleep(500);
    reportCpu("waiting for a part", p.processId(), 6000);

    p.terminate();
    p.waitForFinished(10000);
    xvfb.stop();
    return 0;
}
