// Idle cost and start-up of the four programs on a private Xvfb with the demo data, in one run:
// per program the time from the process start to its first window and to its main window (as
// the X server maps them; kelvo and tumbel show their backdrop first), the CPU it uses at rest
// with its music playing and with a silent piece in place of its music (device, loop and
// synthesizer running, nothing heard), the wakeups per second of its threads at rest, and the
// private part of its memory (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup). The
// rest is five seconds once the program's start is over: past kelvo's first ticks, tumbel's
// opening speech, vrenko's greeting and the silence after it, dovra's menu reveal that its
// music waits for. CPU from /proc/PID/task/*/schedstat, whose nanoseconds resolve what the
// 10 ms ticks of /proc/PID/stat cannot (one tick is 0.2 % of a core over five seconds);
// wakeups from the voluntary context switches in /proc/PID/task/*/status. What a wakeup costs
// differs from machine to machine (from about 20 us on a laptop to 200 us in some virtual
// machines), so the wakeups are the figure to compare between machines. Where pulseaudio is
// installed, the rest with music is measured once more with the sound going to a private
// sound server (a null sink), with the server's own wakeups beside the program's. A second
// table splits each program's wakeups at rest with music by thread.
//   bench_idle [demo-root] [starts]   (defaults: $QZ_DEMO_ROOT or ../demo next to this binary; 5)
#include "IdleKit.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace idlekit;

qint64 median(std::vector<qint64> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int measure(const QString& display, const QString& demo, const QTemporaryDir& work, int starts,
            const audiotest::SoundServer* server)
{
    XWatch x(display);
    if (!x.ok())
        return 1;
    Runner runner(display, x, work.filePath("config"));
    std::printf("%-7s %20s %20s %17s %17s %13s %24s\n", "", "first window, ms", "main window, ms", "rest with music",
                "rest, silent", "private MB", "music via sound server");
    std::printf("%-7s %20s %20s %17s %17s %13s %24s\n", "", "median [min-max]", "median [min-max]", "CPU %  wakes/s",
                "CPU %  wakes/s", "music/silent", "wakes/s program/server");
    int failures = 0;
    QStringList split;   // wakeups at rest with music by thread, one line per program
    const auto byThread = [](const Rest& r) {
        QStringList parts;
        for (auto it = r.threadWakesPerSecond.begin(); it != r.threadWakesPerSecond.end(); ++it)
            if (it.value() >= 0.5)
                parts << QString("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 1);
        return parts.isEmpty() ? QString("-") : parts.join(", ");
    };
    for (const Program& p : kPrograms) {
        const QString tree = work.filePath(QString("%1-music").arg(p.name));
        const QString silentTree = work.filePath(QString("%1-silent").arg(p.name));
        QDir().mkpath(tree);
        QDir().mkpath(silentTree);
        if (!mirror(demo, tree, p, false) || !mirror(demo, silentTree, p, true)) {
            std::fprintf(stderr, "%s: cannot prepare its data tree\n", p.name);
            ++failures;
            continue;
        }
        std::vector<qint64> first, mainMap;
        for (int i = 0; i < starts; ++i) {
            if (auto s = runner.run(p, tree, 0)) {
                first.push_back(s->first.firstMap);
                mainMap.push_back(s->first.mainMap);
            }
        }
        const auto withMusic = runner.run(p, tree, 5000);
        const auto silent = p.hasMusic ? runner.run(p, silentTree, 5000) : withMusic;
        if (first.empty() || !withMusic || !silent) {
            std::fprintf(stderr, "%s: no window\n", p.name);
            ++failures;
            continue;
        }
        auto range = [](const std::vector<qint64>& v) {
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            return QString("%1 [%2-%3]").arg(median(v)).arg(*lo).arg(*hi);
        };
        const auto rest = [](const Rest& r) {
            return QString("%1 %2").arg(r.cpuPercent, 5, 'f', 2).arg(r.wakesPerSecond, 7, 'f', 1);
        };
        const QString music = p.hasMusic ? rest(withMusic->second) : "-";
        QString viaServer = "-", serverThreads = "-";
        if (server) {
            const auto s = runner.run(p, tree, 5000, server);
            if (s) {
                viaServer = QString("%1 / %2").arg(s->second.wakesPerSecond, 0, 'f', 1).arg(s->second.serverWakesPerSecond, 0, 'f', 1);
                serverThreads = byThread(s->second);
            }
        }
        split << QString("%1 %2 | %3").arg(p.name, -7).arg(byThread(withMusic->second), serverThreads);
        const QString memory = p.hasMusic ? QString("%1 / %2").arg(withMusic->second.privMb, 0, 'f', 1)
                                                .arg(silent->second.privMb, 0, 'f', 1)
                                          : QString::number(silent->second.privMb, 'f', 1);
        std::printf("%-7s %20s %20s %17s %17s %13s %24s\n", p.name, qPrintable(range(first)), qPrintable(range(mainMap)),
                    qPrintable(music), qPrintable(rest(silent->second)), qPrintable(memory), qPrintable(viaServer));
        std::fflush(stdout);
    }
    std::printf("\nwakes/s at rest with music by thread: dummy driver | sound server\n%s\n", qPrintable(split.join('\n')));
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString demo = demoTree(argc, argv);
    const int starts = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    if (demo.isEmpty())
        return 1;

    QTemporaryDir work;
    qztest::XServer xvfb;
    QString display;
    if (!startPrivateDisplay(work, xvfb, display))
        return 1;
    // The sound-server case: a private pulseaudio with a null sink, when it is installed.
    audiotest::SoundServer server;
    QString why;
    const bool haveServer = audiotest::SoundServer::installed() && server.start(&why);
    if (!haveServer)
        std::fprintf(stderr, "no sound-server case: %s\n", why.isEmpty() ? "pulseaudio is missing" : qPrintable(why));
    const int failures = measure(display, demo, work, starts, haveServer ? &server : nullptr);
    xvfb.stop();
    return failures ? 1 : 0;
}

