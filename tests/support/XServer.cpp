/*
 * Starts a private X server with -displayfd, reads the display number it writes, then connects a
 * client to that display and asks the kernel which process holds the other end of the socket; the
 * display is handed out only when that process is the one started. start() repeats tryOnce until
 * its bound runs out, keeping the last few distinct reasons for why(). stop() ends the process and
 * clears the display, so start() can run again.
 */
#include "support/XServer.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <xcb/xcb.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qztest {

qint64 serverAt(const QString& display, QString* why)
{
    // xcb_connect returns a connection object even on failure, so the xcb_disconnect below is
    // needed on both paths.
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    qint64 pid = 0;
    if (const int err = xcb_connection_has_error(c)) {
        if (why)
            *why = QStringLiteral("no client could connect to display %1 (xcb error %2)").arg(display).arg(err);
    } else {
        ucred cred {};
        socklen_t len = sizeof cred;
        // SO_PEERCRED reports the pid of the process at the other end of the socket, which
        // identifies the server actually answering.
        if (::getsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
            pid = cred.pid;
        else if (why)
            *why = QStringLiteral("the server of display %1 cannot be told").arg(display);
    }
    xcb_disconnect(c);
    return pid;
}

XServer::XServer(QSize screen) : screen_(screen) {}

XServer::~XServer()
{
    stop();
}

qint64 XServer::pid() const
{
    return proc_ ? proc_->processId() : 0;
}

void XServer::stop()
{
    if (proc_ && proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        // SIGTERM first; a server still running after 10 s is killed.
        if (!proc_->waitForFinished(10000)) {
            proc_->kill();
            proc_->waitForFinished(10000);
        }
    }
    proc_.reset();
    display_.clear();
}

bool XServer::tryOnce(int ms, QString& why)
{
    QDeadlineTimer deadline(ms);
    proc_ = std::make_unique<QProcess>();
    // The server ends with the process that started it, also when that one crashes.
    const pid_t parent = ::getpid();
    // Runs in the child before exec; if the parent died before prctl took effect, getppid no
    // longer matches and the child exits rather than becoming an orphaned server.
    proc_->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    // -noreset: an X server resets when its last client leaves, and a client that connects
    // meanwhile (as a program does right after its probe of the display) is dropped.
    const QString screen = QStringLiteral("%1x%2x24").arg(screen_.width()).arg(screen_.height());
    proc_->start(program_, {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    if (!proc_->waitForStarted(int(deadline.remainingTime()))) {
        why = program_ + " did not start: " + proc_->errorString();
        return false;
    }
    // Reads in slices of at most 1 s, so a server that exits is noticed before the deadline.
    while (!proc_->canReadLine() && proc_->state() == QProcess::Running && !deadline.hasExpired())
        proc_->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    if (!proc_->canReadLine()) {
        why = proc_->state() == QProcess::Running
                  ? program_ + " named no display"
                  : program_ + " ended: " + QString::fromLocal8Bit(proc_->readAllStandardError()).trimmed();
        return false;
    }
    // With -displayfd 1 the server writes its display number to stdout, e.g. "5\n", which becomes
    // ":5".
    const QString display = ":" + QString::fromLatin1(proc_->readLine()).trimmed();
    const qint64 server = serverAt(display, &why);
    if (server == 0)
        return false;
    // A different pid means another server already held this display number.
    if (server != proc_->processId()) {
        why = QStringLiteral("display %1 is answered by process %2, not by the server started (%3)")
                  .arg(display)
                  .arg(server)
                  .arg(proc_->processId());
        return false;
    }
    display_ = display;
    return true;
}

bool XServer::start()
{
    stop();
    QDeadlineTimer deadline(boundMs_);
    int tries = 0;
    QStringList failures;  // the last few different ones
    while (!deadline.hasExpired()) {
        QString why;
        ++tries;
        if (tryOnce(int(deadline.remainingTime()), why)) {
            why_.clear();
            return true;
        }
        // Repeated reasons are kept once; after a fourth distinct one, the oldest is dropped.
        if (!failures.contains(why))
            failures << why;
        if (failures.size() > 3)
            failures.removeFirst();
        // Read before stop() resets proc_; a program that cannot be launched will not launch on a
        // retry either.
        const bool missing = proc_->error() == QProcess::FailedToStart;
        stop();
        if (missing)
            break;
    }
    why_ = QStringLiteral("no private X server came up within %1 ms (%2 tries): %3")
               .arg(boundMs_)
               .arg(tries)
               .arg(failures.isEmpty() ? QStringLiteral("no time for a try") : failures.join("; "));
    return false;
}

QProcessEnvironment XServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_SESSION_TYPE", "x11");
    return env;
}

}  // namespace qztest
