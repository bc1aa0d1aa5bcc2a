// Bounded waits of the tests on the program, and the watchdog that ends a run stuck in one.
#include "Waits.h"

#include "platform/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace qztest {

namespace {

// A wait of waitFor under way: idle restarts at each change of progress.
struct Pending {
    int ms;
    const std::function<bool()>* cond;
    const std::function<QString()>* what;
    const std::function<int()>* progress;
    int seen = 0;
    QElapsedTimer idle;

    // How long nothing moved.
    qint64 idleMs()
    {
        if (*progress) {
            const int now = (*progress)();
            if (now != seen) {
                seen = now;
                idle.start();
            }
        }
        return idle.elapsed();
    }
};

// The waits of waitFor under way, outermost first.
std::vector<Pending*>& pending()
{
    static std::vector<Pending*> list;
    return list;
}

// A modal window for a failure message: a box with its text, a form with its class.
QString describeModal(QWidget* w)
{
    if (auto* box = qobject_cast<QMessageBox*>(w))
        return QStringLiteral("the box \"%1\" (%2)").arg(w->windowTitle(), box->text());
    if (auto* input = qobject_cast<QInputDialog*>(w))
        return QStringLiteral("the box \"%1\" (%2)").arg(w->windowTitle(), input->labelText());
    return QStringLiteral("the modal window %1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
}

// Ends the processes this one started (an X server, a child under test), which would outlive
// the abort.
void endChildren()
{
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold spaces, so count from its closing bracket.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1) == self.toLatin1())
            ::kill(pid.toInt(), SIGTERM);
    }
}

}  // namespace

QString timedOut(int ms, const QString& what)
{
    return QStringLiteral("timed out after %1 ms waiting for %2").arg(ms).arg(what);
}

bool waitFor(const std::function<bool()>& cond, int ms, const std::function<QString()>& what,
             const std::function<int()>& progress)
{
    Pending p{ms, &cond, &what, &progress, 0, {}};
    if (progress)
        p.seen = progress();
    p.idle.start();
    pending().push_back(&p);
    // The condition is retested at least every 10 ms, so the deadline in it is kept.
    bool ok = false;
    platform::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // as QTest::qWait
        return (ok = cond()) || p.idleMs() > ms;
    });
    pending().pop_back();
    return ok;
}

struct Watchdog::State {
    State(int boxLimit, int functionLimit) : boxMs(boxLimit), functionMs(functionLimit) {}
    int boxMs, functionMs;
    QTimer tick;
    QPointer<QWidget> box;
    QElapsedTimer boxOpen;
    QByteArray function;
    QElapsedTimer functionRuns;

    // The run cannot go on: the stack below holds a wait of the program that does not end.
    [[noreturn]] static void fail(QString why)
    {
        if (QWidget* w = QApplication::activeModalWidget(); w && !why.contains(describeModal(w)))
            why += QStringLiteral("; open: ") + describeModal(w);
        endChildren();
        qFatal("%s", qPrintable(why));
    }

    void check()
    {
        for (auto it = pending().rbegin(); it != pending().rend(); ++it) {
            // A condition that holds ends its wait once the program's own wait returns.
            if ((*it)->idleMs() > (*it)->ms + kGraceMs && !(*(*it)->cond)())
                fail(timedOut((*it)->ms, (*(*it)->what)())
                     + QStringLiteral(" (the program holds the event loop in a wait of its own)"));
        }

        QWidget* modal = QApplication::activeModalWidget();
        if (!qobject_cast<QDialog*>(modal)) {
            box = nullptr;
        } else if (box != modal) {
            box = modal;
            boxOpen.start();
        } else if (boxOpen.elapsed() > boxMs) {
            fail(QStringLiteral("%1 stayed open for %2 ms with nobody to answer it").arg(describeModal(modal)).arg(boxOpen.elapsed()));
        }

        const QByteArray now = QByteArray(QTest::currentTestFunction()) + '/' + QByteArray(QTest::currentDataTag());
        if (now != function) {
            function = now;
            functionRuns.start();
        } else if (functionRuns.elapsed() > functionMs) {
            QString why = QStringLiteral("the test function ran for %1 ms").arg(functionRuns.elapsed());
            if (!pending().empty())
                why += QStringLiteral(", waiting for ") + (*pending().back()->what)();
            fail(why);
        }
    }
};

Watchdog::Watchdog(int boxMs, int functionMs)
    : d(new State{boxMs, functionMs})
{
    d->tick.setInterval(std::min({1000, boxMs / 4, functionMs / 4}));
    QObject::connect(&d->tick, &QTimer::timeout, [this] { d->check(); });
    d->tick.start();
}

Watchdog::~Watchdog() = default;

}  // namespace qztest
