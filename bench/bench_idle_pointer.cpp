// Idle cost of the four programs with a pointer that has not moved since each started, on a
// private Xvfb with the demo data: the pointer rests at 512,240 from before the start (where
// dovra places it, over a tile of dovra's menu and of kelvo's), and the program's rest is
// measured as the idle benchmark measures it: wakeups per second of the main thread and of all
// threads, and CPU, over five seconds once its start is over. Then the pointer moves once, to a
// point over no control, and the rest is measured again. A still pointer should cost what a
// moved one does.
//   bench_idle_pointer [demo-root]   (default: $QZ_DEMO_ROOT or ../demo next to this binary)

#include "IdleKit.h"

#include <QThread>
#include <cstdio>
#include <optional>

namespace {

using namespace idlekit;

const QPoint kStill(512, 240);

// Voluntary context switches of the main thread alone.
qint64 mainWakeups(qint64 pid)
{
    return threadWakeups(pid, QString::number(pid));
}

struct Sample {
    double mainPerSecond = -1, allPerSecond = -1, cpuPercent = -1;
};

Sample sample(qint64 pid, int ms)
{
    const double c0 = cpuSeconds(pid);
    const qint64 m0 = mainWakeups(pid), a0 = wakeups(pid);
    QElapsedTimer t;
    t.start();
    QThread::msleep(ms);
    const double s = t.elapsed() / 1000.0;
    return {double(mainWakeups(pid) - m0) / s, double(wakeups(pid) - a0) / s, 100.0 * (cpuSeconds(pid) - c0) / s};
}

// Starts the program with the pointer already at kStill; its rest with the pointer untouched,
// then after one move to the program's point over no control.
std::optional<std::pair<Sample, Sample>> run(const QString& display, XWatch& x, const QString& config,
                                             const Program& p, const QString& demo)
{
    freshSettings(config);
    x.warpPointer(kStill.x(), kStill.y());
    x.drain();
    QProcess proc;
    QElapsedTimer clock;
    if (!startProgram(proc, display, binaryIn(demo, p), clock))
        return std::nullopt;
    qint64 at = -1;
    const Window w = x.waitMap(QString::fromUtf8(p.settleWindow), clock, 30000, &at);
    std::optional<std::pair<Sample, Sample>> result;
    if (w) {
        QThread::msleep(std::max<qint64>(0, at + p.settleMs - clock.elapsed()));
        const Sample still = sample(proc.processId(), 5000);
        x.warpPointer(p.rest.x(), p.rest.y());
        QThread::msleep(1000);
        result = std::make_pair(still, sample(proc.processId(), 5000));
    }
    endProgram(proc);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString demo = demoTree(argc, argv);
    if (demo.isEmpty())
        return 1;
    QTemporaryDir work;
    qztest::XServer xvfb;
    QString display;
    if (!startPrivateDisplay(work, xvfb, display))
        return 1;
    int failures = 0;
    {
        XWatch x(display);  // held open for the whole run: the server keeps the pointer where it is put
        if (!x.ok())
            return 1;
        std::printf("%-7s %26s %26s\n", "", "pointer still at 512,240", "after one move");
        std::printf("%-7s %26s %26s\n", "", "wakes/s main  all  CPU %", "wakes/s main  all  CPU %");
        for (const Program& p : kPrograms) {
            const auto r = run(display, x, work.filePath("config"), p, demo);
            if (!r) {
                std::fprintf(stderr, "%s: no window\n", p.name);
                ++failures;
                continue;
            }
            auto row = [](const Sample& s) {
                return QString("%1 %2 %3").arg(s.mainPerSecond, 12, 'f', 1).arg(s.allPerSecond, 6, 'f', 1).arg(
                    s.cpuPercent, 6, 'f', 2);
            };
            std::printf("%-7s %26s %26s\n", p.name, qPrintable(row(r->first)), qPrintable(row(r->second)));
            std::fflush(stdout);
        }
    }
    xvfb.stop();
    return failures ? 1 : 0;
}
