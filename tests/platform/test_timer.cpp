// Timer wrapper: the class library's enable and interval rules.
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "support/TestEnv.h"

#include <QAbstractEventDispatcher>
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

        TTimer quiet(nullptr, 1000);
        pumpFor(300);  // well past the 5 % a tick may be moved
        const int before = remaining(quiet);
        quiet.setEnabled(true);
        QVERIFY(remaining(quiet) <= before);
        QVERIFY(remaining(quiet) < 900);
    }

    void settingTheIntervalOfAnEnabledTimerRestartsIt()
    {
        TTimer t(nullptr, 1000);
        pumpFor(300);
        t.setInterval(1000);  // the same value changes nothing
        QVERIFY(remaining(t) < 900);
        t.setInterval(2000);
        QVERIFY(remaining(t) > 1900);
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
    void timersTickTogether()
    {
        int pass = 0;
        auto* dispatcher = QAbstractEventDispatcher::instance();
        const auto counting = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++pass; });
        QList<int> fastPasses, slowPasses;
        TTimer fast(nullptr, 100);
        fast.OnTimer = [&] { fastPasses << pass; };
        pumpFor(37);
        TTimer slow(nullptr, 200);
        slow.OnTimer = [&] { slowPasses << pass; };
        QVERIFY(waitUntil([&] { return slowPasses.size() >= 30; }, 30000));
        disconnect(counting);
        // Two to four seconds bring them into step (5 % of the interval a tick); a tick the
        // machine delays puts its timer out of step for some ticks, so most (not all) later
        // slow ticks share their pass. Timers 37 ms apart each on its own would share none.
        const QList<int> later = slowPasses.mid(20);
        const auto shared = std::count_if(later.begin(), later.end(), [&](int p) { return fastPasses.contains(p); });
        QVERIFY2(shared * 2 > later.size(),
                 qPrintable(QString("%1 of %2 slow ticks shared a pass").arg(shared).arg(later.size())));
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
};

QZ_TEST_MAIN(TestTimer)
#include "test_timer.moc"
