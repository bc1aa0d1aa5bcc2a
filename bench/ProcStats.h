// What /proc says of a process the benchmarks watch: CPU time and wakeups.
#pragma once
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

namespace procstats {

// CPU seconds used so far by all threads of a process, from the scheduler's nanosecond counts
// (the clock ticks of /proc/PID/stat are 10 ms: 0.2 % of a core over five seconds).
inline double cpuSeconds(qint64 pid)
{
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    double ns = 0;
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + "/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e9;
}

// Voluntary context switches of one thread so far: each is the thread going to sleep, so each
// is a wakeup later.
inline qint64 threadWakeups(qint64 pid, const QString& tid)
{
    QFile f(QString("/proc/%1/task/%2/status").arg(pid).arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.simplified().split(' ').value(1).toLongLong();
    return 0;
}

// The wakeups so far of each thread of a process by what the thread is: "main", its own name,
// or "unnamed" for a thread that kept the program's name.
inline QMap<QString, qint64> wakeupsByThread(qint64 pid)
{
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    const auto name = [&](const QString& tid) {
        QFile f(tasks.filePath(tid + "/comm"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
    };
    const QString program = name(QString::number(pid));
    QMap<QString, qint64> n;
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString comm = name(t);
        n[t == QString::number(pid) ? "main" : comm == program ? "unnamed" : comm] += threadWakeups(pid, t);
    }
    return n;
}

// The same for all threads of the process.
inline qint64 wakeups(qint64 pid)
{
    qint64 n = 0;
    for (const QString& t : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += threadWakeups(pid, t);
    return n;
}

}  // namespace procstats
