// Timer wrapper: the class library's enable and interval rules.
#include "platform/Dialogs.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

using namespace platform;

namespace {
// Lets time pass while events are handled.
void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    waitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}
int remaining(TTimer& t) { return t.remainingTime(); }
}  // namespace

class TestTimer : public QObject {
    Q_OBJECT
private slots:
    void firesWhileEnabled()
    {
        TTimer t(nullptr, 20);
        int fired = 0;
        t.OnTimer = [&] { ++fired; };
        QVERIFY(waitUntil([&] { return fired >= 3; }, 5000));
        QCOMPARE(t.interval(), 20);
        QVERIFY(t.enabled());
    }

    // Re-enabling a running timer must not restart its count: a timer enabled again on
    // every tick of a faster one still fires.
    void enablingAnEnabledTimerDoesNotRestartIt()
    {
        TTimer slow(nullptr, 100);
        int fired = 0;
        slow.OnTimer = [&] { ++fired; };
        TTimer fast(nullptr, 15);
        fast.OnTimer = [&] { slow.setEnabled(true); };
        QVERIFY(waitUntil([&] { return fired >= 2; }, 3000));

        // Half the count gone: a count started again would be far longer.
        TTimer quiet(nullptr, 1000);
        QVERIFY(waitUntil([&] { return remaining(quiet) < 500; }, 5000));
        const int before = remaining(quiet);
        quiet.setEnabled(true);
        QVERIFY(remaining(quiet) <= before);
    }

    void settingTheIntervalOfAnEnabledTimerRestartsIt()
    {
        TTimer t(nullptr, 1000);
        QVERIFY(waitUntil([&] { return remaining(t) < 500; }, 5000));  // half the count gone
        const int before = remaining(t);
        t.setInterval(1000);  // the same value changes nothing
        QVERIFY(remaining(t) <= before);
        t.setInterval(2000);  // counted anew: more than the 1500 ms left of the old count at most
        QVERIFY(remaining(t) > 1500);
        QCOMPARE(t.interval(), 2000);

        // On a disabled timer the interval is only stored.
        TTimer off(nullptr, 1000, false);
        off.setInterval(50);
        QCOMPARE(remaining(off), -1);
        int fired = 0;
        off.OnTimer = [&] { ++fired; };
        off.setEnabled(true);
        QVERIFY(waitUntil([&] { return fired == 1; }, 3000));
    }

    void disabledTimerNeverFires()
    {
        int fired = 0;
        TTimer off(nullptr, 10, false);
        off.OnTimer = [&] { ++fired; };
        TTimer zero(nullptr, 0, true);  // an interval of 0 never fires either
        zero.OnTimer = [&] { ++fired; };
        TTimer stopped(nullptr, 10, true);
        stopped.OnTimer = [&] { ++fired; };
        stopped.setEnabled(false);
        // A handler that disables its own timer gets no second call.
        int selfStops = 0;
        TTimer once(nullptr, 10);
        once.OnTimer = [&] { ++selfStops; once.setEnabled(false); };
        pumpFor(120);
        QCOMPARE(fired, 0);
        QCOMPARE(selfStops, 1);
        QCOMPARE(zero.remainingTime(), -1);
    }

    // A handler that waits gets the further ticks of its own timer inside its wait; one that
    // disabled its timer first gets none.
    void ticksReachAHandlerThatWaits()
    {
        TTimer t(nullptr, 15);
        int fired = 0, depth = 0, deepest = 0;
        t.OnTimer = [&] {
            ++fired;
            deepest = std::max(deepest, ++depth);
            if (depth == 1)
                waitUntil([&] { return fired >= 4; }, 3000);
            --depth;
        };
        QVERIFY2(waitUntil([&] { return fired >= 4 && depth == 0; }, 5000), "four ticks, three inside the first");
        QCOMPARE(deepest, 2);

        TTimer once(nullptr, 15);
        int onceFired = 0;
        once.OnTimer = [&] {
            ++onceFired;
            once.setEnabled(false);
            pumpFor(100);
        };
        t.setEnabled(false);
        QVERIFY(waitUntil([&] { return onceFired >= 1; }, 3000));
        pumpFor(60);
        QCOMPARE(onceFired, 1);
    }

    // A resting timer stays enabled but does not tick until it is woken or enabled again;
    // disabling it ends the rest.
    void restsUntilWoken()
    {
        TTimer t(nullptr, 10);
        int fired = 0;
        t.OnTimer = [&] {
            ++fired;
            t.rest();  // from inside its own tick
        };
        QVERIFY(waitUntil([&] { return fired == 1; }, 3000));
        pumpFor(60);
        QCOMPARE(fired, 1);
        QVERIFY(t.enabled());
        QVERIFY(t.resting());

        t.wake();
        QVERIFY(waitUntil([&] { return fired == 2; }, 3000));
        t.setEnabled(true);  // enabling a resting timer wakes it
        QVERIFY(waitUntil([&] { return fired == 3; }, 3000));

        t.setEnabled(false);  // ends the rest: waking does not enable it
        QVERIFY(!t.resting());
        t.wake();
        pumpFor(60);
        QCOMPARE(fired, 3);

        TTimer off(nullptr, 10, false);  // a disabled timer cannot rest
        off.rest();
        QVERIFY(!off.resting());
    }

    // A tick is never early and at most 5 % late; ticks of timers started out of step come
    // onto common round times: every tick of a 200 ms timer falls on one of a 100 ms timer, and
    // every second tick of a 150 ms timer does.
    void ticksComeIntoStep()
    {
        for (int interval : {10, 20, 100, 150, 200, 1000, 2000, 3000, 10000}) {
            for (qint64 due : {0, 1, 37, 999, 1001, 123457}) {
                const qint64 first = detail::coarseDue(due, interval, false);
                const qint64 later = detail::coarseDue(due, interval, true);
                QVERIFY2(first >= due && first - due <= interval / 20,
                         qPrintable(QString("%1 ms due %2: %3").arg(interval).arg(due).arg(first)));
                QVERIFY2(std::abs(later - due) <= interval / 20,
                         qPrintable(QString("%1 ms due %2: %3").arg(interval).arg(due).arg(later)));
            }
        }
        // Each tick counted from the one before, handled 0..2 ms late.
        const auto ticks = [](qint64 start, int interval, int n) {
            QList<qint64> out;
            qint64 due = detail::coarseDue(start + interval, interval, false);
            for (int i = 0; i < n; ++i, due = detail::coarseDue(due + i % 3 + interval, interval, true))
                out << due;
            return out;
        };
        const QList<qint64> fast = ticks(1003, 100, 120);
        const QList<qint64> slow = ticks(1040, 200, 40);
        const QList<qint64> odd = ticks(1077, 150, 50);
        for (qint64 t : slow.mid(12))
            QVERIFY2(fast.contains(t), qPrintable(QString("200 ms tick at %1 alone").arg(t)));
        int shared = 0;
        for (qint64 t : odd.mid(20))
            shared += fast.contains(t);
        QCOMPARE(shared, 15);
    }

    // A timer with nothing to do for a while skips its ticks until then, and ticks at its
    // interval again after.
    void skipsForAWhile()
    {
        QElapsedTimer clock;
        clock.start();
        QList<qint64> at;
        TTimer t(nullptr, 20);
        t.OnTimer = [&] {
            at << clock.elapsed();
            if (at.size() == 1)
                t.skipFor(300);
        };
        QVERIFY(waitUntil([&] { return at.size() >= 4; }, 10000));
        QVERIFY2(at[1] - at[0] >= 300, qPrintable(QString::number(at[1] - at[0])));
        QVERIFY(t.enabled() && !t.resting());
    }

    // A tick that a busy program handles late is not followed at once by the next: the
    // ticks of a reveal stay apart however late each came.
    void lateTicksDoNotBunch()
    {
        QElapsedTimer clock;
        clock.start();
        QList<qint64> at;
        TTimer t(nullptr, 40);
        t.OnTimer = [&] { at << clock.elapsed(); };
        TTimer busy(nullptr, 25);
        busy.OnTimer = [] { QThread::msleep(30); };
        QVERIFY(waitUntil([&] { return at.size() >= 20; }, 20000));
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= 38, qPrintable(QString("ticks %1 ms apart").arg(at[i] - at[i - 1])));
    }

    // Timers due at one time tick in one wakeup (one pass of the event loop).
    // Timers due at one time tick in one wakeup; two timers 37 ms apart come into step, so that
    // their ticks fall due together. How often they are in step depends on how busy the machine
    // is (a tick handled late puts its timer out of step for a while); being due together and
    // ticking apart does not.
    void timersTickTogether()
    {
        int pass = 0;
        auto* dispatcher = QAbstractEventDispatcher::instance();
        const auto counting = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++pass; });
        // Per tick: the wakeup it came in and when the timer's next tick is due (-1: not known).
        struct Tick {
            int pass;
            qint64 nextDue;
        };
        auto record = [&](QList<Tick>& ticks, TTimer& t) {
            const qint64 before = QDeadlineTimer::current(Qt::PreciseTimer).deadline();
            const int left = t.remainingTime();
            const bool sameMs = QDeadlineTimer::current(Qt::PreciseTimer).deadline() == before;
            ticks << Tick{pass, sameMs && left > 0 ? before + left : -1};
        };
        QList<Tick> fastTicks, slowTicks;
        TTimer fast(nullptr, 100);
        fast.OnTimer = [&] { record(fastTicks, fast); };
        pumpFor(37);
        TTimer slow(nullptr, 200);
        slow.OnTimer = [&] { record(slowTicks, slow); };
        // Slow ticks that were due with a fast one, and whether they came in its wakeup.
        auto together = [&] {
            QList<bool> shared;
            for (int s = 1; s < slowTicks.size(); ++s) {
                const qint64 due = slowTicks[s - 1].nextDue;
                for (int f = 1; f < fastTicks.size() && due >= 0; ++f)
                    if (fastTicks[f - 1].nextDue == due)
                        shared << (fastTicks[f].pass == slowTicks[s].pass);
            }
            return shared;
        };
        QVERIFY2(waitUntil([&] { return together().size() >= 5; }, 60000),
                 qPrintable(QString("%1 of %2 slow ticks due with a fast one").arg(together().size()).arg(slowTicks.size())));
        disconnect(counting);
        const QList<bool> shared = together();
        QVERIFY2(!shared.contains(false), qPrintable(QString("%1 of %2 slow ticks due with a fast one came apart")
                                                         .arg(shared.count(false)).arg(shared.size())));
    }

    // A handler that restarts or re-times another timer due in the same wakeup: that timer
    // ticks on its new schedule, not at once on its old one.
    void retimedInTheSameWakeupKeepsItsNewSchedule_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("soonestMs");
        QTest::newRow("interval") << 0 << 285;
        QTest::newRow("restart") << 1 << 47;
        QTest::newRow("skip") << 2 << 295;
        QTest::newRow("rest and wake") << 3 << 47;
    }
    void retimedInTheSameWakeupKeepsItsNewSchedule()
    {
        QFETCH(int, change);
        QFETCH(int, soonestMs);
        QElapsedTimer clock;
        clock.start();
        qint64 changedAt = -1, nextAt = -1;
        TTimer first(nullptr, 50), second(nullptr, 50);
        first.OnTimer = [&] {
            if (changedAt >= 0)
                return;
            changedAt = clock.elapsed();
            switch (change) {
            case 0: second.setInterval(300); break;
            case 1: second.setEnabled(false); second.setEnabled(true); break;
            case 2: second.skipFor(300); break;
            default: second.rest(); second.wake(); break;
            }
        };
        second.OnTimer = [&] {
            if (nextAt < 0)
                nextAt = clock.elapsed();
        };
        QThread::msleep(80);  // a busy program: both are due when it next looks
        QVERIFY(waitUntil([&] { return nextAt >= 0; }, 5000));
        QVERIFY(changedAt >= 0);
        QVERIFY2(nextAt - changedAt >= soonestMs, qPrintable(QString("%1 ms after").arg(nextAt - changedAt)));
    }

    void ownerDestructionStopsIt()
    {
        auto* owner = new QObject;
        int fired = 0;
        QPointer<TTimer> t = new TTimer(owner, 10);
        t->OnTimer = [&] { ++fired; };
        t->Tag = 7;
        QCOMPARE(t->Tag, 7);
        delete owner;
        QVERIFY(t.isNull());
        pumpFor(60);
        QCOMPARE(fired, 0);
    }

    // The only timer armed opens a box in its handler, then goes on handling events (as a
    // handler that shows a form next): while the box is up the program sleeps (no wakeup after
    // wakeup for the held timer), and once the box is answered the timer ticks on, into the
    // handler's own wait too.
    void aTimerHeldAloneSleepsUnderTheBoxAndTicksAfterIt()
    {
        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        TTimer t(nullptr, 20);
        int after = 0, afterInside = -1, wakeups = 0;
        t.OnTimer = [&] {
            if (!rec->calls.isEmpty()) {
                ++after;
                return;
            }
            ShowMessage(QStringLiteral("Nenalezen obrázek"));
            waitUntil([&] { return after >= 3; }, 2000);
            afterInside = after;
        };
        struct WakeupCount : QObject {
            int* count;
            explicit WakeupCount(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                *count += e->type() == QEvent::Timer;
                return false;
            }
        } counter(&wakeups);
        rec->onCall = [&](const qztest::DialogCall&) {
            // Fifteen of the timer's ticks, looked at every 100 ms.
            QElapsedTimer up;
            up.start();
            qApp->installEventFilter(&counter);
            waitUntil([&] { return up.elapsed() >= 300; }, 1300, 100);
            qApp->removeEventFilter(&counter);
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        };
        QZ_TRY_VERIFY(afterInside >= 0);
        QCOMPARE(rec->calls.size(), 1);
        QVERIFY2(afterInside >= 3, qPrintable(QStringLiteral("%1 ticks after the box").arg(afterInside)));
        // The waits around the box look every 10 ms or so; a timer due at once again and again
        // would come thousands of times.
        QVERIFY2(wakeups < 100, qPrintable(QStringLiteral("%1 timer wakeups in 300 ms under the box").arg(wakeups)));
    }
};

QZ_TEST_MAIN(TestTimer)
#include "test_timer.moc"
