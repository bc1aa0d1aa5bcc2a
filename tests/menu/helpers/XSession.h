// What the tests that run dovra on a private X server share: the server, xdotool, dovra's tree.
#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "support/XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace xsession {

// A private X server of 1024 x 768 with a client connection of the test's own.
class XServer {
public:
    ~XServer()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // False (and why, in the log) when no server comes up within the bound of the helper.
    bool start()
    {
        if (!server_.start()) {
            qWarning("%s", qPrintable(server_.why()));
            return false;
        }
        display = server_.display();
        dpy = XOpenDisplay(display.toLocal8Bit().constData());
        return dpy != nullptr;
    }
    // The environment of a program that runs on this server.
    QProcessEnvironment environment() const { return server_.environment(); }
    // Runs xdotool on this server; its standard output goes to out.
    bool xdotool(const QStringList& args, QString* out = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("xdotool", args);
        if (!p.waitForFinished(10000))
            return false;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode() == 0;
    }
    // Whether a window with exactly this title is mapped.
    bool shown(const QString& title) const
    {
        return xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"});
    }

    // The geometry of a mapped window with exactly this title; empty when there is none.
    QRect shownGeometry(const QString& title) const
    {
        QString ids;
        if (!xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"}, &ids))
            return {};
        QString out;
        if (!xdotool({"getwindowgeometry", "--shell", ids.split('\n').first()}, &out))
            return {};
        QMap<QString, int> v;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            v.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
        return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
    }
    // The titles of the mapped windows that have one.
    QStringList shownTitles() const
    {
        QString ids;
        xdotool({"search", "--onlyvisible", "--name", "."}, &ids);
        QStringList titles;
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
            QString name;
            if (xdotool({"getwindowname", id}, &name))
                titles << (name.endsWith('\n') ? name.chopped(1) : name);
        }
        return titles;
    }
    // What the screen shows in r.
    QImage grab(const QRect& r) const
    {
        XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                                AllPlanes, ZPixmap);
        if (!img)
            return {};
        QImage out(r.size(), QImage::Format_RGB32);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                out.setPixel(x, y, QRgb(XGetPixel(img, x, y) & 0xFFFFFF));
        XDestroyImage(img);
        return out;
    }

    // The colour (0xRRGGBB) of the screen at p.
    unsigned long pixel(QPoint p) const
    {
        XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), p.x(), p.y(), 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return 0;
        const unsigned long v = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return v;
    }

    // Starts openbox (its default configuration) on this server and waits until it has set itself
    // up: its keys grabbed, so no probe of the test takes one of them first. readyFile is a path
    // without spaces that openbox touches once started.
    bool startOpenbox(QProcess& wm, const QString& readyFile) const
    {
        QFile::remove(readyFile);
        wm.setProcessEnvironment(environment());
        wm.start("openbox", {"--sm-disable", "--startup", "touch " + readyFile});
        if (!wm.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(30000);  // generous: the machine may be busy
        while (!QFileInfo::exists(readyFile)) {
            if (deadline.hasExpired() || wm.state() != QProcess::Running) {
                qWarning("openbox did not finish its start within 30 s");
                return false;
            }
            wm.waitForFinished(20);  // returns at once when openbox ends
        }
        return true;
    }

    // The server's process (to take the display away from under a program).
    qint64 pid() const { return server_.pid(); }

    QString display;
    Display* dpy = nullptr;

private:
    qztest::XServer server_;
};

// Appends one line to the event log of a part stand-in.
inline void noteLine(const char* file, const char* line)
{
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

// Starts a helper (sleep 120) in a session of its own, as a daemon starts (the process in
// between ends at once), and notes its number in pidFile. For a part stand-in.
inline void startDetachedHelper(const char* pidFile)
{
    const pid_t between = fork();
    if (between == 0) {
        setsid();
        const pid_t helper = fork();
        if (helper == 0) {
            char pid[32];
            std::snprintf(pid, sizeof pid, "%d", int(getpid()));
            noteLine(pidFile, pid);
            execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
        }
        _exit(0);
    }
    waitpid(between, nullptr, 0);
}

// The window of a part stand-in, titled "QZ part stand-in" and listening to mask, mapped.
inline Window mapPartWindow(Display* d, const QRect& geometry, long mask)
{
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), geometry.x(), geometry.y(),
                                         unsigned(geometry.width()), unsigned(geometry.height()), 0, 0, 0xFFFFFF);
    XStoreName(d, w, "QZ part stand-in");
    XSelectInput(d, w, mask);
    XMapRaised(d, w);
    XFlush(d);
    return w;
}

// Why dovra cannot run here (a tool or the demo tree is missing); empty when all are there.
inline QString missingForDovra(const QStringList& tools)
{
    for (const QString& t : tools)
        if (QStandardPaths::findExecutable(t).isEmpty())
            return t + " is not installed";
    const QString demo = qEnvironmentVariable("QZ_DEMO_ROOT");
    if (demo.isEmpty() || !QFileInfo(demo + "/zvuky").isDir() || !QFileInfo(demo + "/animace").isDir()
        || !QFileInfo::exists(qEnvironmentVariable("QZ_TEST_BIN") + "/demo/dovra"))
        return "the demo tree is not built";
    return {};
}

// dovra's folder is its data folder: a copy of the program beside the demo media, the seven
// part folders, and this test binary standing in for kelvo. Returns the path of the copy.
inline QString layOutDovra(const QDir& root)
{
    const QString demo = QFileInfo(qEnvironmentVariable("QZ_DEMO_ROOT")).absoluteFilePath();
    const QString bin = qEnvironmentVariable("QZ_TEST_BIN") + "/demo/dovra";
    const QString dovra = root.filePath("dovra");
    if (!QFile::copy(bin, dovra) || !QFile(dovra).setPermissions(QFile(bin).permissions()))
        return {};
    for (const char* d : {"zvuky", "animace", "obrazky", "hudba"})
        if (!QFile::link(demo + "/" + d, root.filePath(d)))
            return {};
    for (const char* d : {"_lisnar", "_tumbel", "_ombuk", "_teska", "_kelvo", "_marvi", "_grell"})
        if (!root.mkpath(d))
            return {};
    if (!QFile::link(QCoreApplication::applicationFilePath(), root.filePath("_kelvo/kelvo")))
        return {};
    return dovra;
}

}  // namespace xsession
