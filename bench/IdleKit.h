// What the idle benchmarks share: the four programs and where each rests, a watch of the window
// maps of a private X server, the programs' own copy of the demo tree, fresh settings, a runner
// that starts a program and measures its rest, and a private display to run them on.
#pragma once
#include "ProcStats.h"
#include "platform/AudioFixtures.h"
#include "platform/Registry.h"
#include "support/XServer.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/select.h>
#include <unistd.h>
#include <vector>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace idlekit {

using namespace procstats;

struct Program {
    const char* name;
    const char* folder;        // the program's folder in the demo tree ("" = the root)
    const char* binary;
    const char* mainTitle;     // prefix of the main window's title
    const char* settleWindow;  // rest starts settleMs after this window maps
    int settleMs;
    bool hasMusic;
    QPoint rest;               // where the pointer rests: over no control
};

// dovra's menu comes 500 ms after the control form and then reveals its tiles for ~6 s; its
// music starts after the reveal. tumbel speaks for ~10 s after its window comes; vrenko greets
// for ~5 s and its sound device rests some seconds after that.
const Program kPrograms[] = {
    {"kelvo", "_kelvo", "kelvo", "Kelvo - Pimbala", "Kelvo - Pimbala", 10000, true, {1000, 750}},
    {"tumbel", "_tumbel", "tumbel", "Básničky s tatinkom", "Básničky s tatinkom", 14000, true, {1000, 750}},
    {"vrenko", "_vrenko", "vrenko", "Reruzurovura", "Reruzurovura", 12000, false, {1000, 750}},
    // dovra keeps the pointer inside the centred 640 by 480: its menu's bottom-right corner.
    {"dovra", "", "dovra", "QZ 4 - riadiaci program", "QZ 4 - Hlavné menu", 9000, true, {822, 604}},
};

// ---- X11: window maps ---------------------------------------------------------------------

class XWatch {
public:
    explicit XWatch(const QString& display)
    {
        dpy_ = XOpenDisplay(display.toLocal8Bit().constData());
        if (!dpy_)
            return;
        root_ = DefaultRootWindow(dpy_);
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        netName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
        utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
        XSync(dpy_, False);
    }
    ~XWatch()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }

    void drain()
    {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
        }
    }

    void warpPointer(int x, int y)
    {
        XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, x, y);
        XFlush(dpy_);
    }

    // Waits for a top-level window whose title starts with `prefix` to map (any window when
    // empty). Returns it, or 0 when the deadline passes.
    Window waitMap(const QString& prefix, const QElapsedTimer& clock, qint64 deadlineMs, qint64* at)
    {
        return waitMapIf([&](Window w) { return prefix.isEmpty() || title(w).startsWith(prefix); }, clock, deadlineMs,
                         at);
    }
    // Waits for a top-level window that `wanted` accepts to map.
    template <typename Wanted>
    Window waitMapIf(const Wanted& wanted, const QElapsedTimer& clock, qint64 deadlineMs, qint64* at)
    {
        for (;;) {
            XEvent e;
            if (!nextEvent(clock, deadlineMs, &e))
                return 0;
            if (e.type != MapNotify || e.xmap.override_redirect)
                continue;
            if (wanted(e.xmap.window)) {
                *at = clock.elapsed();
                return e.xmap.window;
            }
        }
    }
    // Waits until the window is unmapped or destroyed; false when the deadline passes.
    bool waitGone(Window w, const QElapsedTimer& clock, qint64 deadlineMs)
    {
        for (;;) {
            XEvent e;
            if (!nextEvent(clock, deadlineMs, &e))
                return false;
            if ((e.type == UnmapNotify && e.xunmap.window == w) || (e.type == DestroyNotify && e.xdestroywindow.window == w))
                return true;
        }
    }

    // The process that owns a window, as it says (_NET_WM_PID); 0 when it does not say.
    qint64 pidOf(Window w)
    {
        const QByteArray v = property(w, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL);
        return v.size() == sizeof(unsigned long) ? qint64(*reinterpret_cast<const unsigned long*>(v.constData())) : 0;
    }

    // The screen's pixels in a rectangle (0xRRGGBB each, row by row); empty when it cannot be read.
    std::vector<unsigned long> grab(const QRect& r)
    {
        std::vector<unsigned long> out;
        XImage* img = XGetImage(dpy_, root_, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes, ZPixmap);
        if (!img)
            return out;
        out.reserve(std::size_t(r.width()) * std::size_t(r.height()));
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                out.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
        XDestroyImage(img);
        return out;
    }

    QString title(Window w)
    {
        const QByteArray t = property(w, netName_, utf8_);
        return QString::fromUtf8(t);
    }

private:
    // A property of a window: its items as Xlib gives them (a long per 32-bit item).
    QByteArray property(Window w, Atom prop, Atom type)
    {
        Atom actual;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        QByteArray v;
        if (XGetWindowProperty(dpy_, w, prop, 0, 1024, False, type, &actual, &format, &n, &after, &data) == Success
            && data) {
            const int itemSize = format == 32 ? int(sizeof(long)) : format / 8;
            v = QByteArray(reinterpret_cast<const char*>(data), int(n) * itemSize);
            XFree(data);
        }
        return v;
    }

    bool nextEvent(const QElapsedTimer& clock, qint64 deadlineMs, XEvent* e)
    {
        const int fd = ConnectionNumber(dpy_);
        while (!XPending(dpy_)) {
            const qint64 left = deadlineMs - clock.elapsed();
            if (left <= 0)
                return false;
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval tv{long(left / 1000), long(left % 1000) * 1000};
            select(fd + 1, &set, nullptr, nullptr, &tv);
        }
        XNextEvent(dpy_, e);
        return true;
    }

    Display* dpy_ = nullptr;
    Window root_ = 0;
    Atom netName_ = 0, utf8_ = 0;
};

// ---- /proc ----------------------------------------------------------------------------

// Private_Clean + Private_Dirty in MB.
inline double privateMb(qint64 pid)
{
    QFile f(QString("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    double kb = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            kb += line.simplified().split(' ').value(1).toDouble();
    }
    return kb / 1024.0;
}

// ---- The data tree -----------------------------------------------------------------------

// A MIDI piece of two seconds without a note.
inline QByteArray silentMidi()
{
    QByteArray m("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14);
    const QByteArray track("\x8f\x00\xff\x2f\x00", 5);  // 1920 ticks, end of track
    m += "MTrk";
    m += QByteArray("\0\0\0", 3) + char(track.size());
    return m + track;
}

// Mirrors the demo tree into `dst` with links, the program's binary copied (its folder is its
// data folder) and, when `silent`, every piece of music of the program replaced by silence.
inline bool mirror(const QString& demo, const QString& dst, const Program& p, bool silent)
{
    const QDir root(dst);
    const QString progDir = QString::fromLatin1(p.folder);
    for (const QFileInfo& fi : QDir(demo).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (!progDir.isEmpty() && fi.fileName() == progDir)
            continue;
        if (progDir.isEmpty() && (fi.fileName() == p.binary || fi.fileName() == "hudba"))
            continue;
        QFile::link(fi.absoluteFilePath(), root.filePath(fi.fileName()));
    }
    const QString from = progDir.isEmpty() ? demo : demo + "/" + progDir;
    const QString to = progDir.isEmpty() ? dst : root.filePath(progDir);
    root.mkpath(to);
    if (!progDir.isEmpty()) {
        for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (fi.fileName() != p.binary && fi.fileName() != "hudba")
                QFile::link(fi.absoluteFilePath(), QDir(to).filePath(fi.fileName()));
        }
    }
    const QString bin = from + "/" + p.binary;
    if (!QFile::copy(bin, to + "/" + p.binary))
        return false;
    QFile(to + "/" + p.binary).setPermissions(QFile(bin).permissions());
    if (QFileInfo(from + "/hudba").isDir()) {
        QDir(to).mkpath("hudba");
        for (const QFileInfo& fi : QDir(from + "/hudba").entryInfoList(QDir::Files)) {
            const QString target = to + "/hudba/" + fi.fileName();
            if (!silent) {
                QFile::link(fi.absoluteFilePath(), target);
            } else {
                QFile f(target);
                if (!f.open(QIODevice::WriteOnly) || f.write(silentMidi()) < 0)
                    return false;
            }
        }
    }
    return true;
}

inline QString binaryIn(const QString& tree, const Program& p)
{
    return QDir(tree).filePath(QString::fromLatin1(p.folder).isEmpty() ? QString(p.binary)
                                                                       : QString(p.folder) + "/" + p.binary);
}

// Fresh settings: dovra's intro off (the lock stays as a kiosk has it).
inline void freshSettings(const QString& configDir)
{
    QDir(configDir).removeRecursively();
    QDir().mkpath(configDir);
    platform::TRegistry reg;
    reg.OpenKey("Software\\Torq Team\\QZ4\\Nastaveni - obecne", true);
    reg.WriteBool("SPUSTIT INTRO", false);
    reg.CloseKey();
}

// ---- One start ---------------------------------------------------------------------------

struct Start {
    qint64 firstMap = -1;   // first top-level window mapped
    qint64 mainMap = -1;    // the program's main window mapped
};

struct Rest {
    double cpuPercent = -1;
    double wakesPerSecond = -1;
    double privMb = -1;
    double serverWakesPerSecond = -1;   // through the sound server
    QMap<QString, double> threadWakesPerSecond;   // the program's wakeups by thread
};

// Starts a program of the tree on the display, its sound to the dummy driver or to the sound
// server when one is given; clock starts with it.
inline bool startProgram(QProcess& proc, const QString& display, const QString& bin, QElapsedTimer& clock,
                         const audiotest::SoundServer* server = nullptr)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("SDL_AUDIODRIVER", server ? "pulseaudio" : "dummy");
    if (server)
        env.insert("PULSE_SERVER", server->address());
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::ForwardedChannels);
    proc.setWorkingDirectory(QFileInfo(bin).absolutePath());
    clock.start();
    proc.start(bin, {});
    return proc.waitForStarted(10000);
}

// Ends a program started so: SIGTERM, then SIGKILL.
inline void endProgram(QProcess& proc)
{
    proc.terminate();
    if (!proc.waitForFinished(5000)) {
        proc.kill();
        proc.waitForFinished(5000);
    }
}

class Runner {
public:
    Runner(const QString& display, XWatch& x, const QString& configDir) : display_(display), x_(x), config_(configDir) {}

    // Starts the program, measures its first window and, when `restMs` > 0, its rest; its sound
    // goes to the dummy driver, or to the sound server when one is given.
    std::optional<std::pair<Start, Rest>> run(const Program& p, const QString& tree, int restMs,
                                              const audiotest::SoundServer* server = nullptr)
    {
        freshSettings(config_);
        x_.drain();
        QProcess proc;
        QElapsedTimer clock;
        if (!startProgram(proc, display_, binaryIn(tree, p), clock, server))
            return std::nullopt;
        Start s;
        Rest r;
        const QString mainTitle = QString::fromUtf8(p.mainTitle);
        Window w = x_.waitMap(QString(), clock, 20000, &s.firstMap);
        if (w && !mainTitle.isEmpty()) {
            qint64 at = s.firstMap;
            if (!x_.title(w).startsWith(mainTitle))
                w = x_.waitMap(mainTitle, clock, 20000, &at);
            s.mainMap = at;
        }
        if (w && restMs > 0) {
            qint64 at = s.mainMap;
            const QString settle = QString::fromUtf8(p.settleWindow);
            if (settle != mainTitle)
                x_.waitMap(settle, clock, 30000, &at);
            x_.warpPointer(p.rest.x(), p.rest.y());
            QThread::msleep(std::max<qint64>(0, at + p.settleMs - clock.elapsed()));
            const double c0 = cpuSeconds(proc.processId());
            const qint64 w0 = wakeups(proc.processId());
            const QMap<QString, qint64> t0 = wakeupsByThread(proc.processId());
            const qint64 s0 = server ? wakeups(server->pid()) : 0;
            QElapsedTimer t;
            t.start();
            QThread::msleep(restMs);
            const double c1 = cpuSeconds(proc.processId());
            const qint64 w1 = wakeups(proc.processId());
            const QMap<QString, qint64> t1 = wakeupsByThread(proc.processId());
            const double seconds = t.elapsed() / 1000.0;
            for (auto it = t1.begin(); it != t1.end(); ++it)
                r.threadWakesPerSecond[it.key()] = double(it.value() - t0.value(it.key())) / seconds;
            r.cpuPercent = 100.0 * (c1 - c0) / seconds;
            r.wakesPerSecond = double(w1 - w0) / seconds;
            if (server)
                r.serverWakesPerSecond = double(wakeups(server->pid()) - s0) / seconds;
            r.privMb = privateMb(proc.processId());
        }
        endProgram(proc);
        if (!w)
            return std::nullopt;
        return std::make_pair(s, r);
    }

private:
    QString display_;
    XWatch& x_;
    QString config_;
};

// The demo tree named on the command line, by $QZ_DEMO_ROOT or beside this binary; empty (and
// said) when it or Xvfb is missing.
inline QString demoTree(int argc, char** argv)
{
    const QString arg = argc > 1 ? QString(argv[1])
                        : qEnvironmentVariableIsSet("QZ_DEMO_ROOT") ? qEnvironmentVariable("QZ_DEMO_ROOT")
                                                                    : QCoreApplication::applicationDirPath() + "/../demo";
    const QString demo = QFileInfo(arg).canonicalFilePath();
    if (demo.isEmpty() || !QFileInfo(demo + "/zvuky").isDir() || QStandardPaths::findExecutable("Xvfb").isEmpty()) {
        std::fprintf(stderr, "needs the demo tree (built programs installed in it) and Xvfb\n");
        return {};
    }
    return demo;
}

// A private display: settings and runtime folders in work, an X server of its own; false (and
// said) when none comes up.
inline bool startPrivateDisplay(const QTemporaryDir& work, qztest::XServer& xvfb, QString& display)
{
    qputenv("XDG_CONFIG_HOME", work.filePath("config").toLocal8Bit());
    QDir().mkpath(work.filePath("run"));
    QFile(work.filePath("run")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", work.filePath("run").toLocal8Bit());
    if (!xvfb.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(xvfb.why()));
        return false;
    }
    display = xvfb.display();
    return true;
}

}  // namespace idlekit
