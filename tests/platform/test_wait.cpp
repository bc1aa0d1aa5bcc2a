// The wait helper: blocks on events with a bound, handles timers inside, never spins.
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

using namespace platform;

class TestWait : public QObject {
    Q_OBJECT
private slots:
    void conditionAlreadyTrue()
    {
        int calls = 0;
        QVERIFY(waitUntil([&] { ++calls; return true; }, 0));
        QCOMPARE(calls, 1);
        QVERIFY(!waitUntil([] { return false; }, 0));
    }

    void timeoutReturnsFalseAfterTheBound()
    {
        QElapsedTimer t;
        t.start();
        QVERIFY(!waitUntil([] { return false; }, 200));
        QVERIFY(t.elapsed() >= 195);
    }

    // A wait blocks on the event queue: 300 ms of waiting costs next to no CPU time.
    void waitingDoesNotSpin()
    {
        const double before = qztest::processCpuSeconds();
        QElapsedTimer t;
        t.start();
        QVERIFY(!waitUntil([] { return false; }, 300));
        const double used = qztest::processCpuSeconds() - before;
        QVERIFY(t.elapsed() >= 295);
        QVERIFY2(used < 0.06, qPrintable(QString("CPU seconds used: %1").arg(used)));
    }

    void timersAndPostedEventsAreHandledInside()
    {
        bool fired = false;
        TTimer timer(nullptr, 30);
        timer.OnTimer = [&] { fired = true; timer.setEnabled(false); };
        QVERIFY(waitUntil([&] { return fired; }, 5000));

        bool posted = false;
        QMetaObject::invokeMethod(this, [&] { posted = true; }, Qt::QueuedConnection);
        QVERIFY(!posted);
        processMessages();
        QVERIFY(posted);
    }

    // A flag set without any event (another thread, a sound ending) is still noticed.
    void conditionWithoutEventIsRetested()
    {
        std::atomic<bool> flag{false};
        std::thread th([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            flag = true;
        });
        const bool ok = waitUntil([&] { return flag.load(); }, 5000);
        th.join();
        QVERIFY(ok);
    }

    // A wait inside a timer handler, as the games' waits run: the outer wait goes on.
    void nestedWaits()
    {
        bool inner = false, innerTimedOut = false, done = false;
        TTimer outerTick(nullptr, 10);
        outerTick.OnTimer = [&] {
            outerTick.setEnabled(false);
            bool other = false;
            TTimer t2(nullptr, 20);
            t2.OnTimer = [&] { other = true; };
            inner = waitUntil([&] { return other; }, 5000);
            innerTimedOut = !waitUntil([] { return false; }, 30);
            done = true;
        };
        QVERIFY(waitUntil([&] { return done; }, 5000));
        QVERIFY(inner);
        QVERIFY(innerTimedOut);
    }
};

QZ_TEST_MAIN(TestWait)
#include "test_wait.moc"
