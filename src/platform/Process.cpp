// Process start over posix_spawn (explicit argument vector, never a shell), exit status and wait.
#include "platform/Process.h"

#include "platform/Application.h"

#include "platform/Paths.h"
#include "platform/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace platform {

namespace {

pid_t waitpidNoIntr(pid_t pid, int* status, int flags)
{
    pid_t r;
    do {
        r = ::waitpid(pid, status, flags);
    } while (r < 0 && errno == EINTR);
    return r;
}

// The registries below live until the process ends: an exit handler (a lost display ends the
// children) may run after the static objects built before it was registered are destroyed.

// Every child started here and not reaped yet.
std::vector<pid_t>& livePids()
{
    static auto* pids = new std::vector<pid_t>;
    return *pids;
}

void forget(pid_t pid) { std::erase(livePids(), pid); }

bool isLive(pid_t pid) { return std::find(livePids().begin(), livePids().end(), pid) != livePids().end(); }

// One process as /proc/<pid>/stat shows it.
struct ProcEntry {
    pid_t ppid = 0;
    pid_t pgid = 0;
    char state = 0;                // 'Z' for a zombie
    unsigned long long start = 0;  // clock ticks after boot
};
using ProcTable = std::unordered_map<pid_t, ProcEntry>;

bool readStat(pid_t pid, ProcEntry& out)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    // The name in parentheses may hold anything: the fields start after the last ')'.
    const char* p = std::strrchr(buf, ')');
    int ppid = 0, pgid = 0;
    if (!p || std::sscanf(p + 1, " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                          &out.state, &ppid, &pgid, &out.start)
                  != 4)
        return false;
    out.ppid = pid_t(ppid);
    out.pgid = pid_t(pgid);
    return true;
}

ProcTable readProcTable()
{
    ProcTable table;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return table;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        ProcEntry entry;
        if (pid > 0 && end && !*end && readStat(pid_t(pid), entry))
            table.emplace(pid_t(pid), entry);
    }
    ::closedir(dir);
    return table;
}

bool g_adopting = false;  // orphans are handed back to this program

// What children that ended by themselves left running (number and start, as a number may be
// used again): left alone when the children are ended.
std::vector<std::pair<pid_t, unsigned long long>>& keptProcesses()
{
    static auto* kept = new std::vector<std::pair<pid_t, unsigned long long>>;
    return *kept;
}

bool isKept(pid_t pid, const ProcEntry& e)
{
    const auto& kept = keptProcesses();
    return std::find(kept.begin(), kept.end(), std::pair {pid, e.start}) != kept.end();
}

// Whether pid descends from this program through processes (pid included) started at or
// after since; with skipKept, none of them left by a child that ended by itself.
bool inTree(const ProcTable& table, pid_t pid, unsigned long long since, bool skipKept)
{
    const pid_t self = ::getpid();
    for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
        const auto it = table.find(pid);
        if (it == table.end() || it->second.start < since || (skipKept && isKept(pid, it->second)))
            return false;
        if (it->second.ppid == self)
            return true;
        pid = it->second.ppid;
    }
    return false;
}

std::vector<pid_t> livingTree(const ProcTable& table, unsigned long long since, bool skipKept)
{
    std::vector<pid_t> out;
    for (const auto& [pid, e] : table)
        if (e.state != 'Z' && e.state != 'X' && inTree(table, pid, since, skipKept))
            out.push_back(pid);
    return out;
}

// After a child ended by itself: what it left running (handed back here, and what that
// started) is kept. What a child still running has started is not, unless it was left by a
// process of it that ended.
void keepLeftovers()
{
    if (!g_adopting)
        return;
    const ProcTable table = readProcTable();
    const pid_t self = ::getpid();
    auto& kept = keptProcesses();
    std::erase_if(kept, [&](const auto& k) {
        const auto it = table.find(k.first);
        return it == table.end() || it->second.start != k.second;
    });
    for (const auto& [pid, e] : table) {
        if (e.state == 'Z' || isKept(pid, e))
            continue;
        // The process right below this program on the way up from pid.
        pid_t top = pid;
        bool below = false;
        for (int depth = 0; depth < 4096 && top > 1 && !below; ++depth) {
            const auto it = table.find(top);
            if (it == table.end())
                break;
            below = it->second.ppid == self;
            if (!below)
                top = it->second.ppid;
        }
        if (below && !isLive(top))
            kept.push_back({pid, e.start});
    }
}

int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// Through the pidfd when there is one: a number reused meanwhile is not hit.
void signalProcess(pid_t pid, int pidfd, int sig)
{
    if (pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
    else
        ::kill(pid, sig);
}

// Waits until every pidfd is readable (its process ended) or ms have passed. False when stopFd
// (when given) became readable first; what is to be read there is left to its owner.
bool waitEnded(const std::vector<int>& fds, int ms, int stopFd = -1)
{
    std::vector<pollfd> watched;
    for (int fd : fds)
        if (fd >= 0)
            watched.push_back(pollfd {fd, POLLIN, 0});
    watched.push_back(pollfd {stopFd, POLLIN, 0});  // last; a negative fd is not polled
    timespec start {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (watched.back().revents & (POLLIN | POLLHUP | POLLERR))
            return false;
        // One that has ended is left out of the next poll.
        bool running = false;
        for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
            pollfd& p = watched[i];
            if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                p.fd = -1;
            running = running || p.fd >= 0;
        }
        if (!running)
            return true;
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= ms)
            return true;
        if (::poll(watched.data(), watched.size(), int(ms - spent)) < 0 && errno != EINTR)
            return true;
    }
}

// Reaps pid once it has ended (blocking until then with block). A child that ends with the
// display (an X program does when its server goes) has not ended by itself, and the server
// closes its clients' connections one by one, the child's maybe before this program's: before
// the end is taken as the child's own, the display must still answer. A lost display is handled
// first, while the child is not reaped yet, so that what it left ends with it.
pid_t reap(pid_t pid, int* status, bool block)
{
    siginfo_t info {};
    int r;
    do {
        r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    } while (r < 0 && errno == EINTR);
    if (r == 0 && info.si_pid == pid)
        checkDisplayLost(true);
    const pid_t got = waitpidNoIntr(pid, status, block ? 0 : WNOHANG);
    if (got > 0) {
        forget(pid);
        keepLeftovers();
    }
    return got;
}

// Reaps the children that ended and that no Process waits for: orphans handed back here.
void reapOrphans()
{
    const pid_t self = ::getpid();
    for (const auto& [pid, e] : readProcTable()) {
        if (e.ppid == self && e.state == 'Z' && !isLive(pid)) {
            int st = 0;
            waitpidNoIntr(pid, &st, WNOHANG);
        }
    }
}

int g_childPipe[2] = {-1, -1};
struct sigaction g_previousChildAction {};

void onChildSignal(int sig, siginfo_t* info, void* context)
{
    const int saved = errno;
    const char b = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_childPipe[1], &b, 1);
    const struct sigaction& prev = g_previousChildAction;
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction)
            prev.sa_sigaction(sig, info, context);
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
    }
    errno = saved;
}

// Children whose Process object went away before they ended. With an event loop they are
// reaped as soon as they end; without one, at the next start of any process.
struct Reaper {
    std::vector<pid_t> pending;

    void sweep()
    {
        for (auto it = pending.begin(); it != pending.end();) {
            int st = 0;
            if (reap(*it, &st, false) == 0) {
                ++it;
            } else {
                forget(*it);  // reaped, or not ours any more (ECHILD)
                it = pending.erase(it);
            }
        }
    }

    void adopt(pid_t pid, int pidfd)
    {
        if (pidfd >= 0 && QCoreApplication::instance()) {
            auto* n = new QSocketNotifier(pidfd, QSocketNotifier::Read, QCoreApplication::instance());
            QObject::connect(n, &QSocketNotifier::activated, n, [n, pid, pidfd] {
                int st = 0;
                if (reap(pid, &st, false) == 0)
                    return;
                forget(pid);
                n->setEnabled(false);
                n->deleteLater();
                ::close(pidfd);
            });
            return;
        }
        if (pidfd >= 0)
            ::close(pidfd);
        pending.push_back(pid);
    }
};

Reaper& reaper()
{
    static auto* r = new Reaper;
    return *r;
}

QByteArray encode(const QString& s) { return QFile::encodeName(s); }

bool endsWithExe(const QString& s) { return s.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive); }

// The file at path, or the same without a missing ".exe".
QString tryCandidate(const QString& path)
{
    const QString r = resolvePath(path);
    if (fileExists(r))
        return r;
    if (endsWithExe(path)) {
        const QString bare = resolvePath(path.chopped(4));
        if (fileExists(bare))
            return bare;
    }
    return {};
}

}  // namespace

Process::Process() = default;

Process::~Process()
{
    unwatch();
    if (pid_ > 0 && !finished_) {
        int st = 0;
        if (reap(pid_, &st, false) == 0) {
            reaper().adopt(pid_, pidfd_);
            pidfd_ = -1;
        }
    }
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

void Process::watch()
{
    if (finished_ || pid_ <= 0 || !QCoreApplication::instance() || notifier_ || pollTimer_)
        return;
    if (pidfd_ >= 0) {
        notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { reapIfEnded(false); });
    } else {
        // No pidfd (very old kernel): look every 20 ms.
        pollTimer_ = new QTimer;
        pollTimer_->setInterval(20);
        QObject::connect(pollTimer_, &QTimer::timeout, pollTimer_, [this] { reapIfEnded(false); });
        pollTimer_->start();
    }
}

void Process::unwatch()
{
    delete notifier_;
    notifier_ = nullptr;
    delete pollTimer_;
    pollTimer_ = nullptr;
}

void Process::reapIfEnded(bool block)
{
    if (finished_ || pid_ <= 0)
        return;
    int st = 0;
    const pid_t r = reap(pid_, &st, block);
    if (r == 0)
        return;
    if (r < 0) {
        // Reaped by someone else: the status is lost.
        waitError_ = errno;
        exitCode_ = -1;
    } else if (WIFEXITED(st)) {
        exitCode_ = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        signaled_ = true;
        exitCode_ = 128 + WTERMSIG(st);
    } else {
        return;  // stopped or continued: still alive
    }
    forget(pid_);
    finished_ = true;
    // Called from the notifier's own signal: only switch it off here.
    if (notifier_)
        notifier_->setEnabled(false);
    if (pollTimer_)
        pollTimer_->stop();
    if (onFinished)
        onFinished();
}

bool Process::start(const SpawnOptions& o)
{
    reaper().sweep();
    if (g_adopting)
        reapOrphans();
    // A previous child of this object that still runs is handed over.
    unwatch();
    if (pid_ > 0 && !finished_) {
        int st = 0;
        if (reap(pid_, &st, false) == 0) {
            reaper().adopt(pid_, pidfd_);
            pidfd_ = -1;
        }
    }
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
    finished_ = signaled_ = false;
    exitCode_ = 0;
    waitError_ = 0;
    stage_ = StartStage::None;
    error_ = 0;

    auto fail = [this](StartStage s, int err) {
        stage_ = s;
        error_ = err;
        return false;
    };

    QString workDir;
    if (!o.workingDir.isEmpty()) {
        workDir = resolvePath(o.workingDir);
        struct stat st {};
        const QByteArray wd = encode(workDir);
        if (::stat(wd.constData(), &st) != 0)
            return fail(StartStage::WorkingDir, errno);
        if (!S_ISDIR(st.st_mode))
            return fail(StartStage::WorkingDir, ENOTDIR);
        if (::access(wd.constData(), X_OK) != 0)
            return fail(StartStage::WorkingDir, errno);
    }

    if (o.program.isEmpty())
        return fail(StartStage::Spawn, ENOENT);
    QString program = o.program;
    if (!QFileInfo(program).isAbsolute())
        program = (workDir.isEmpty() ? QDir::currentPath() : workDir) + QLatin1Char('/') + program;

    QList<QByteArray> args;
    args << encode(o.argv0.isEmpty() ? o.program : o.argv0);
    for (const QString& a : o.arguments)
        args << encode(a);
    const QByteArray path = encode(program);
    if (path.contains('\0'))
        return fail(StartStage::Spawn, ENOENT);
    for (const QByteArray& a : args)
        if (a.contains('\0'))
            return fail(StartStage::Spawn, EINVAL);
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray outFile = o.stdoutFile.isEmpty() ? QByteArray() : encode(QFileInfo(o.stdoutFile).absoluteFilePath());
    const QByteArray errFile = o.stderrFile.isEmpty() ? QByteArray() : encode(QFileInfo(o.stderrFile).absoluteFilePath());
    if (!outFile.isEmpty())
        posix_spawn_file_actions_addopen(&fa, 1, outFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!errFile.isEmpty()) {
        if (errFile == outFile)
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
        else
            posix_spawn_file_actions_addopen(&fa, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const QByteArray wd = encode(workDir);
    if (!workDir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&fa, wd.constData());
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return fail(StartStage::Spawn, rc);

    pid_ = pid;
    livePids().push_back(pid);
    pidfd_ = int(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by itself

    // Niceness is per thread: set it while the child has only its first one.
    switch (o.priority) {
    case Priority::Normal:
        break;
    case Priority::Idle:
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
        break;
    case Priority::High:
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -10);  // refused without privilege: stays normal
        break;
    case Priority::Realtime: {
        sched_param sp {};
        sp.sched_priority = 1;
        if (::sched_setscheduler(pid, SCHED_RR, &sp) != 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -10);
        break;
    }
    }

    watch();
    return true;
}

bool Process::isRunning()
{
    reapIfEnded(false);
    return pid_ > 0 && !finished_;
}

bool Process::waitForFinished(int timeoutMs)
{
    if (pid_ <= 0)
        return false;
    reapIfEnded(false);
    if (finished_)
        return true;
    if (!QCoreApplication::instance()) {
        if (timeoutMs >= 0 && pidfd_ >= 0) {
            pollfd p {pidfd_, POLLIN, 0};
            while (::poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
            }
            reapIfEnded(false);
        } else {
            reapIfEnded(timeoutMs < 0);
        }
        return finished_;
    }
    watch();
    // The watcher posts the end as an event: no need to look in between.
    waitUntil([this] { return finished_; }, timeoutMs, pidfd_ >= 0 ? 1000 : 20);
    return finished_;
}

void adoptOrphans()
{
    if (g_adopting)
        return;
    g_adopting = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    if (!g_adopting || ::pipe2(g_childPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_sigaction = onChildSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &sa, &g_previousChildAction);
    if (QCoreApplication::instance()) {
        auto* n = new QSocketNotifier(g_childPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(n, &QSocketNotifier::activated, n, [] {
            char buf[64];
            while (::read(g_childPipe[0], buf, sizeof buf) > 0) {
            }
            reapOrphans();
        });
    }
}

bool endChildren(int graceMs, int stopFd)
{
    const std::vector<pid_t> children = livePids();
    unsigned long long since = ULLONG_MAX;
    const ProcTable table = readProcTable();
    // A child not reaped yet counts as running, ended or not: its end has not been handled, so
    // nothing it left is kept (a part that ends with a lost display ends in the same moment).
    for (pid_t c : children)
        if (const auto it = table.find(c); it != table.end())
            since = std::min(since, it->second.start);

    std::map<pid_t, int> fds;  // the pidfd of every process signalled
    const auto hit = [&fds](pid_t pid, int sig) {
        auto [it, fresh] = fds.try_emplace(pid, -1);
        if (fresh)
            it->second = pidfdOpen(pid);
        signalProcess(pid, it->second, sig);
    };
    const auto fdsOf = [&fds](const std::vector<pid_t>& pids) {
        std::vector<int> out;
        for (pid_t p : pids)
            out.push_back(fds.count(p) ? fds[p] : -1);
        return out;
    };

    const auto tree = [since](const ProcTable& t) {
        return since == ULLONG_MAX ? std::vector<pid_t>() : livingTree(t, since, true);
    };
    // One request to end for each process: a child that leads its group gets it with its group
    // (also what it starts meanwhile); a second one would be taken as a second signal during its
    // end, which ends a program at once, without what it writes at its end.
    std::vector<pid_t> targets = tree(table);
    for (pid_t c : children)
        if (std::find(targets.begin(), targets.end(), c) == targets.end())
            targets.push_back(c);
    std::vector<pid_t> groups;
    for (pid_t c : children)
        if (::kill(-c, SIGTERM) == 0)
            groups.push_back(c);
    for (pid_t p : targets) {
        const auto it = table.find(p);
        const pid_t group = it == table.end() ? 0 : it->second.pgid;
        if (std::find(groups.begin(), groups.end(), group) != groups.end())
            fds.try_emplace(p, pidfdOpen(p));  // watched only
        else
            hit(p, SIGTERM);
    }
    const bool waited = waitEnded(fdsOf(targets), graceMs, stopFd);

    // SIGKILL to what is left, and to what was started meanwhile, until nothing of it runs.
    for (int round = 0; round < 16; ++round) {
        for (pid_t c : children)
            ::kill(-c, SIGKILL);
        const std::vector<pid_t> left = tree(readProcTable());
        if (left.empty())
            break;
        for (pid_t p : left)
            hit(p, SIGKILL);
        waitEnded(fdsOf(left), 1000);
    }
    for (const auto& [pid, fd] : fds)
        if (fd >= 0)
            ::close(fd);
    for (pid_t pid : children) {
        ::kill(pid, SIGKILL);  // not reaped yet: the number is still this child's
        int st = 0;
        waitpidNoIntr(pid, &st, 0);
        forget(pid);
    }
    if (g_adopting)
        reapOrphans();
    return waited;
}

std::vector<pid_t> descendants() { return livingTree(readProcTable(), 0, false); }

QStringList splitCommandLine(const QString& s)
{
    QStringList words;
    QString cur;
    bool inWord = false;
    const int n = s.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'')) {
            inWord = true;
            for (++i; i < n && s.at(i) != QLatin1Char('\''); ++i)
                cur += s.at(i);
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            for (++i; i < n && s.at(i) != QLatin1Char('"'); ++i) {
                if (s.at(i) == QLatin1Char('\\') && i + 1 < n
                    && (s.at(i + 1) == QLatin1Char('"') || s.at(i + 1) == QLatin1Char('\\')))
                    ++i;
                cur += s.at(i);
            }
        } else if (c == QLatin1Char('\\') && i + 1 < n
                   && (s.at(i + 1).isSpace() || s.at(i + 1) == QLatin1Char('"') || s.at(i + 1) == QLatin1Char('\'')
                       || s.at(i + 1) == QLatin1Char('\\'))) {
            inWord = true;
            cur += s.at(++i);
        } else if (c.isSpace()) {
            if (inWord)
                words << cur;
            cur.clear();
            inWord = false;
        } else {
            inWord = true;
            cur += c;
        }
    }
    if (inWord)
        words << cur;
    return words;
}

QString resolveExecutable(const QString& program, const QString& baseDir, QString* notFoundPath)
{
    QString p = program;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString base = baseDir.isEmpty() ? QDir::currentPath() : resolvePath(baseDir);
    auto inBase = [&](const QString& rel) {
        return base.endsWith(QLatin1Char('/')) ? base + rel : base + QLatin1Char('/') + rel;
    };
    QString first;
    QString found;
    if (p.contains(QLatin1Char('/'))) {
        first = p.startsWith(QLatin1Char('/')) ? p : inBase(p);
        found = tryCandidate(first);
    } else if (!p.isEmpty()) {
        first = inBase(p);
        found = tryCandidate(first);
        if (found.isEmpty()) {
            const QStringList dirs = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'));
            for (const QString& d : dirs) {
                if (d.isEmpty() || !d.startsWith(QLatin1Char('/')))
                    continue;  // never the current folder
                found = tryCandidate(d + QLatin1Char('/') + p);
                if (!found.isEmpty())
                    break;
            }
        }
    }
    if (found.isEmpty() && notFoundPath)
        *notFoundPath = first;
    return found;
}

int launcherErrorCode(int err, const QString& program)
{
    switch (err) {
    case ENOENT: {
        if (fileExists(program))
            return 14;  // the file is there: its interpreter or loader is not
        const QString dir = QFileInfo(program).absolutePath();
        return directoryExists(dir) ? 2 : 3;
    }
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return 3;
    case EACCES:
    case EPERM:
    case ETXTBSY:
        return 5;
    case ENOEXEC:
        return 11;
    case ENOMEM:
    case E2BIG:
        return 8;
    case ELIBBAD:
        return 20;
    default:
        return -err;
    }
}

}  // namespace platform
