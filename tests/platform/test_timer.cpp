// Timer wrapper: the class library's enable and interval rules.
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QPointer>

using namespace platform;

namespace {
// Lets time pass while events are handled.
void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    waitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}
int remaining(TTimer& t) { return t.findChild<QTimer*>()->remainingTime(); }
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
        pumpFor(150);
        const int before = remaining(quiet);
        quiet.setEnabled(true);
        QVERIFY(remaining(quiet) <= before);
        QVERIFY(remaining(quiet) < 900);
    }

    void settingTheIntervalOfAnEnabledTimerRestartsIt()
    {
        TTimer t(nullptr, 1000);
        pumpFor(150);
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
        QVERIFY(!zero.findChild<QTimer*>()->isActive());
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
