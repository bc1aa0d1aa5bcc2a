// The player's clock and events: pacing, passes, start and stop frames, skipped frames, event order.
#include "AviPlayFixtures.h"
#include "platform/AviClip.h"
#include "platform/Dialogs.h"
#include "platform/Timer.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <thread>

using avitest::Recorder;

namespace {

// Lateness of each frame shown: its time minus the time its tick was due (start + k periods).
QVector<qint64> lateness(const QVector<Recorder::Entry>& frames, int firstFrame, qint64 t0, int period)
{
    QVector<qint64> late;
    for (const auto& e : frames)
        late.append(e.ms - t0 - qint64(e.frame - firstFrame) * period);
    return late;
}

// The UI thread's stalls as a probe ticking every 5 ms sees them: gaps of 15 ms and more.
struct StallProbe {
    QTimer timer;
    QVector<QPair<qint64, qint64>> stalls;  // (from, to) on the recorder's clock
    qint64 last = -1;
    explicit StallProbe(const QElapsedTimer& clock)
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this, &clock] {
            const qint64 now = clock.elapsed();
            if (last >= 0 && now - last >= 15)
                stalls.append({last, now});
            last = now;
        });
        timer.start(5);
    }
    // How long the UI thread stood still between two times.
    qint64 within(qint64 from, qint64 to) const
    {
        qint64 sum = 0;
        for (const auto& s : stalls)
            sum += std::max<qint64>(0, std::min(to, s.second) - std::max(from, s.first));
        return sum;
    }
};

qint64 median(QVector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

}  // namespace

class TestClock : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString clip10_, clip40_, clip5ms_, empty_, start5_, broken_, text_, clipB_;
    std::unique_ptr<QWidget> form_;

    TAviPlayer* newPlayer(TAviPlayer::Build build = TAviPlayer::Build::Newer)
    {
        auto* p = new TAviPlayer(form_.get(), build);
        p->setTransparent(false);
        p->setCenter(false);
        p->setPlaySound(false);
        p->show();
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        clip10_ = avitest::writeClip(dir_.filePath("ten.avi"), avitest::colourClip(10));
        clip40_ = avitest::writeClip(dir_.filePath("forty.avi"), avitest::colourClip(40));
        clipB_ = avitest::writeClip(dir_.filePath("other.avi"), avitest::colourClip(6, 10, QSize(24, 12)));
        clip5ms_ = avitest::writeClip(dir_.filePath("fast.avi"), avitest::colourClip(20, 200));
        empty_ = avitest::writeClip(dir_.filePath("empty.avi"), avitest::colourClip(0));
        auto s5 = avitest::colourClip(8);
        s5.startFrame = 5;
        start5_ = avitest::writeClip(dir_.filePath("start5.avi"), s5);
        QVERIFY(!clip10_.isEmpty() && !clip40_.isEmpty() && !clipB_.isEmpty() && !clip5ms_.isEmpty());
        QVERIFY(!empty_.isEmpty() && !start5_.isEmpty());
        QFile f(clip10_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        broken_ = dir_.filePath("broken.avi");
        text_ = dir_.filePath("text.avi");
        QFile b(broken_), t(text_);
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write(whole.left(300)) == 300);
        QVERIFY(t.open(QIODevice::WriteOnly) && t.write("not a clip at all\n") > 0);
    }

    void init()
    {
        form_ = std::make_unique<QWidget>();
        form_->resize(300, 200);
        QPalette pal = form_->palette();
        pal.setColor(QPalette::Window, QColor(64, 160, 224));
        form_->setPalette(pal);
        form_->setAutoFillBackground(true);
        form_->show();
    }

    void cleanup() { form_.reset(); }

    void defaults()
    {
        TAviPlayer p(form_.get());
        QCOMPARE(p.size(), QSize(100, 50));
        QVERIFY(p.AutoSize() && p.Center() && p.Transparent() && p.PlaySound() && !p.Stretch() && !p.Active());
        QCOMPARE(p.StartFrame(), 1);
        QCOMPARE(p.StopFrame(), 0);
        QCOMPARE(p.Repetitions(), 0);
        QVERIFY(p.ParentColor());
        QCOMPARE(p.Color(), QColor(64, 160, 224));
    }

    void openSetsFramesAndSize()
    {
        TAviPlayer* p = newPlayer();
        Recorder r;
        r.attach(*p);
        p->setFileName(clip10_);
        QCOMPARE(r.events(), QString("Open"));
        QVERIFY(p->isOpen());
        QCOMPARE(p->size(), QSize(16, 8));
        QCOMPARE(p->StartFrame(), 0);
        QCOMPARE(p->StopFrame(), 9);
        QCOMPARE(p->FramePeriodMs(), 100);
        QCOMPARE(p->shownFrame(), 0);
        QCOMPARE(p->grab().toImage().pixel(5, 2), avitest::frameColour(0));
    }

    void clipsThatCannotOpen_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not an AVI") << "text";
        QTest::newRow("truncated") << "broken";
        QTest::newRow("no frames") << "empty";
    }

    // Reported by staying closed: no event, no crash; a plain player shows its colour, and a
    // start fires only OnStop and leaves Active false. A good clip then plays normally.
    void clipsThatCannotOpen()
    {
        QFETCH(QString, which);
        const QString path = which == "missing" ? dir_.filePath("none.avi")
            : which == "text"                  ? text_
            : which == "broken"                ? broken_
                                               : empty_;
        TAviPlayer* p = newPlayer();
        p->setAutoSize(false);
        Recorder r;
        r.attach(*p);
        p->setFileName(path);
        QVERIFY(!p->isOpen());
        QCOMPARE(r.events(), QString());
        QCOMPARE(p->grab().toImage().pixel(50, 25), qRgb(64, 160, 224));
        p->setActive(true);
        QVERIFY(!p->Active());
        QCOMPARE(r.events(), QString("Stop"));
        p->setActive(true);  // not stuck as "already active"
        QCOMPARE(r.events(), QString("Stop Stop"));

        r.restart();
        p->setFileName(clip10_);
        p->setActive(true);
        QVERIFY(p->Active());
        QCOMPARE(r.events(), QString("Open Stop Start"));
        QZ_TRY_VERIFY_WITH_TIMEOUT(r.frames().size() >= 3, 2000);
    }

    void onePassAtTheClipsPace()
    {
        TAviPlayer* p = newPlayer();
        Recorder r;
        r.attach(*p);
        p->setFileName(clip10_);
        p->setRepetitions(1);
        r.restart();
        const StallProbe probe(r.clock);
        const qint64 t0 = r.clock.elapsed();
        p->setActive(true);
        QVERIFY(platform::waitUntil([&] { return !p->Active(); }, 3000));
        QCOMPARE(r.events(), QString("Stop Start Stop"));
        const auto frames = r.playedFrames();
        QVERIFY(frames.size() >= 7);
        for (int i = 0; i < frames.size(); ++i) {
            QVERIFY(frames[i].frame >= 1 && frames[i].frame <= 9);
            if (i > 0)
                QVERIFY(frames[i].frame > frames[i - 1].frame);
        }
        // The last frame stays on show after the last pass: the stop draws it once more.
        QCOMPARE(r.log.last().what, QString("Frame"));
        QCOMPARE(r.log.last().frame, 9);
        QCOMPARE(p->CurrentFrame(), 9);
        // Late by no more than the player's own share: time the UI thread stood still (a busy
        // machine, a sanitizer) between a frame's time and its showing is not the player's.
        QVector<qint64> late = lateness(frames, 0, t0, 100);
        for (int i = 0; i < late.size(); ++i) {
            const qint64 l = late[i];
            QVERIFY2(l >= -2, qPrintable(QString("a frame %1 ms early").arg(-l)));
            late[i] = l - probe.within(frames[i].ms - l, frames[i].ms);
            QVERIFY2(late[i] < 100, qPrintable(QString("a frame %1 ms late (%2 with the stalls)").arg(late[i]).arg(l)));
        }
        QVERIFY2(median(late) < 30, qPrintable(QString("median lateness %1 ms").arg(median(late))));
        const qint64 endAt = r.log[r.log.size() - 2].ms - t0;  // the Stop
        const qint64 stood = probe.within(t0, t0 + endAt);
        QVERIFY2(endAt >= 998 && endAt - stood < 1100, qPrintable(QString("stopped at %1 ms (the UI thread stood %2 ms)").arg(endAt).arg(stood)));
    }

    void passesAndStartStopFrames_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("passes");
        QTest::addColumn<QVector<int>>("expected");  // every frame the ticks show, in order
        QTest::addColumn<int>("stopMs");
        QTest::newRow("two passes") << 0 << 9 << 2
                                    << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 2000;
        QTest::newRow("middle range") << 3 << 6 << 2 << QVector<int>{4, 5, 6, 3, 4, 5, 6} << 800;
        QTest::newRow("one frame") << 4 << 4 << 3 << QVector<int>{4, 4} << 300;
        QTest::newRow("stop below start") << 6 << 2 << 1 << QVector<int>{} << 100;
    }

    void passesAndStartStopFrames()
    {
        QFETCH(int, start);
        QFETCH(int, stop);
        QFETCH(int, passes);
        QFETCH(QVector<int>, expected);
        QFETCH(int, stopMs);
        TAviPlayer* p = newPlayer();
        Recorder r;
        r.attach(*p);
        p->setFileName(clip10_);
        p->setStartFrame(start);
        p->setStopFrame(stop);
        p->setRepetitions(passes);
        r.restart();
        p->setActive(true);
        QVERIFY(platform::waitUntil([&] { return !p->Active(); }, 5000));
        QCOMPARE(r.events(), QString("Stop Start Stop"));
        // The stop waits for every tick of the passes: never early, as the ticks keep absolute
        // deadlines. How late it comes is the machine's load (the benchmark measures it); that
        // it ends at the right tick shows in the frames: a tick or a pass too many would stand
        // past StopFrame or show a frame beyond the ticks below.
        const qint64 endAt = *r.timeOfLast("Stop");
        QVERIFY2(endAt >= stopMs - 2, qPrintable(QString("stopped at %1 ms").arg(endAt)));
        QCOMPARE(p->CurrentFrame(), std::max(start, stop));
        // Frames may be skipped, never reordered: what was shown is a subsequence of the ticks.
        QVector<int> shown;
        for (const auto& e : r.playedFrames())
            shown.append(e.frame);
        int k = 0;
        for (int f : shown) {
            while (k < expected.size() && expected[k] != f)
                ++k;
            QVERIFY2(k < expected.size(), qPrintable(QString("frame %1 out of order").arg(f)));
            ++k;
        }
        QVERIFY(shown.size() >= expected.size() - 2);
    }

    void endlessLoopWraps()
    {
        TAviPlayer* p = newPlayer();
        Recorder r;
        r.attach(*p);
        p->setFileName(clip10_);
        p->setStartFrame(2);
        p->setStopFrame(5);  // passes of 4 frames: 3 4 5 2 3 4 5 2 ...
        p->setActive(true);
        QVERIFY(platform::waitUntil([&] { return r.playedFrames().size() >= 14; }, 4000));
        QVERIFY(p->Active());
        // Every frame lies in the range; a frame whose time passed while the UI thread was busy
        // is skipped (a slow machine may skip the range's first or last), so a wrap goes back to
        // the range's start or a little past it.
        int wraps = 0;
        bool first = false, last = false;
        const auto f = r.playedFrames();
        for (int i = 0; i < f.size(); ++i) {
            QVERIFY2(f[i].frame >= 2 && f[i].frame <= 5, qPrintable(QString("frame %1").arg(f[i].frame)));
            first |= f[i].frame == 2;
            last |= f[i].frame == 5;
            wraps += i > 0 && f[i].frame < f[i - 1].frame;
        }
        QVERIFY(wraps >= 2);
        QVERIFY(first && last);
        QCOMPARE(r.count("Stop"), 1);  // only the start's own
    }

    // A UI thread stuck for 350 ms skips frames: the next one shown jumps ahead, no backlog of
    // old frames follows, and the end of the playback keeps its time.
    void stalledUiThreadSkipsFrames()
    {
        TAviPlayer* p = newPlayer();
        Recorder r;
        r.attach(*p);
        p->setFileName(clip40_);
        p->setStartFrame(0);
        p->setStopFrame(19);
        p->setRepetitions(1);
        bool stalled = false;
        qint64 stallEnd = 0;
        r.onFrame = [&](int f) {
            if (f >= 5 && !stalled) {
                stalled = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(350));
                stallEnd = r.clock.elapsed();
            }
        };
        r.restart();
        p->setActive(true);
        QVERIFY(platform::waitUntil([&] { return !p->Active(); }, 4000));
        const auto f = r.playedFrames();
        int at = -1;
        for (int i = 0; i < f.size(); ++i)
            if (f[i].ms >= stallEnd) {
                at = i;
                break;
            }
        QVERIFY(at > 0);
        QVERIFY2(f[at].frame - f[at - 1].frame >= 3,
                 qPrintable(QString("after the stall %1 follows %2").arg(f[at].frame).arg(f[at - 1].frame)));
        int inFirstPeriod = 0;
        for (int i = at; i < f.size(); ++i) {
            QVERIFY(f[i].frame > f[i - 1].frame);
            if (f[i].ms < stallEnd + 100)
                ++inFirstPeriod;
        }
        QVERIFY2(inFirstPeriod <= 2, qPrintable(QString("%1 frames in the period after the stall").arg(inFirstPeriod)));
        const qint64 endAt = *r.timeOfLast("Stop");
        QVERIFY2(endAt >= 1998 && endAt < 2120, qPrintable(QString("stopped at %1 ms").arg(endAt)));
    }

    void eventOrder_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("activeAfter");
        QTest::newRow("new name while playing") << "new" << "Stop Close Open Stop Start" << true;
        QTest::newRow("empty name while playing") << "empty" << "Stop Close Stop" << false;
        QTest::newRow("same name") << "same" << "" << true;
        QTest::newRow("Active false") << "off" << "" << false;
        QTest::newRow("Active true again") << "again" << "Stop Start" << true;
        QTest::newRow("Close while playing") << "close" << "Stop Close" << false;
    }

    void eventOrder()
    {
        QFETCH(QString, action);
        QFETCH(QString, events);
        QFETCH(bool, activeAfter);
        TAviPlayer* p = newPlayer();
        Recorder r;
        r.attach(*p);
        p->setFileName(clip10_);
        p->setActive(true);
        QVERIFY(platform::waitUntil([&] { return r.frames().size() >= 3; }, 2000));
        r.restart();
        if (action == "new") {
            p->setFileName(clipB_);
            QCOMPARE(p->size(), QSize(24, 12));
            QCOMPARE(p->StartFrame(), 0);
            QCOMPARE(p->StopFrame(), 5);
        } else if (action == "empty") {
            p->setFileName(QString());
        } else if (action == "same") {
            p->setFileName(clip10_);
        } else if (action == "off") {
            const int shown = p->shownFrame();
            const QRgb colour = p->grab().toImage().pixel(5, 2);
            p->setActive(false);
            QTest::qWait(250);  // nothing may follow: no frame, no event
            QCOMPARE(p->shownFrame(), shown);
            QCOMPARE(p->grab().toImage().pixel(5, 2), colour);
            QVERIFY(r.frames().isEmpty());
        } else if (action == "again") {
            p->setActive(false);
            r.restart();
            p->setActive(true);
            QCOMPARE(p->CurrentFrame(), 0);  // restarts at StartFrame
            QVERIFY(platform::waitUntil([&] { return !r.playedFrames().isEmpty(); }, 2000));
            QCOMPARE(r.playedFrames().first().frame, 1);
        } else if (action == "close") {
            p->Close();
        }
        QCOMPARE(r.events(), events);
        QCOMPARE(p->Active(), activeAfter);
    }

    void clampFrame()
    {
        TAviPlayer* p = newPlayer();
        p->setStartFrame(5000);
        QCOMPARE(p->StartFrame(), 5000);  // no clip: stored as given
        p->setFileName(clip40_);
        p->setStartFrame(5000);
        QCOMPARE(p->StartFrame(), 39);
        p->setStopFrame(-3);
        QCOMPARE(p->StopFrame(), 0);
        // A clip whose frames start at 5 reaches its last frame, 5 + 8 - 1.
        p->setFileName(start5_);
        QCOMPARE(p->StartFrame(), 5);
        QCOMPARE(p->StopFrame(), 12);
        p->setStopFrame(100);
        QCOMPARE(p->StopFrame(), 12);
        p->setRepetitions(1);
        p->setActive(true);
        QVERIFY(platform::waitUntil([&] { return !p->Active(); }, 3000));
        QCOMPARE(p->CurrentFrame(), 12);
        QCOMPARE(p->shownFrame(), 12);
    }

    void outOfRangeStartDoesNotStick()
    {
        TAviPlayer* p = newPlayer();
        p->beginLoading();
        p->setFileName(clip10_);
        p->setStartFrame(70000);  // no clip yet: stored as given, and kept over the clip's
        p->finishLoading();
        QCOMPARE(p->StartFrame(), 70000);
        bool thrown = false;
        try {
            p->setActive(true);
        } catch (const std::out_of_range&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QVERIFY(!p->Active());
        p->setStartFrame(0);
        p->setActive(true);
        QVERIFY(p->Active());
    }

    // Completion of loading opens the stored name, keeps the stored frames and starts.
    void finishLoadingStarts()
    {
        auto* p = new TAviPlayer(form_.get());
        Recorder r;
        r.attach(*p);
        p->beginLoading();
        p->setFileName(clip10_);
        p->setStartFrame(2);
        p->setStopFrame(4);
        p->setRepetitions(1);
        p->setActive(true);
        QVERIFY(!p->isOpen());
        p->show();
        p->finishLoading();
        QCOMPARE(r.events(), QString("Open Stop Start"));
        QCOMPARE(p->StartFrame(), 2);
        QCOMPARE(p->StopFrame(), 4);
        QVERIFY(platform::waitUntil([&] { return !p->Active(); }, 2000));
        QCOMPARE(r.playedFrames().first().frame, 3);
        QCOMPARE(r.playedFrames().last().frame, 4);
    }

    // Both forms open while hidden; showing the player shows the current frame at once.
    void openWhileHiddenShowsFrameWhenShown()
    {
        auto* p = new TAviPlayer(form_.get());
        p->setTransparent(false);
        p->hide();
        Recorder r;
        r.attach(*p);
        p->setFileName(clip10_);
        QCOMPARE(p->shownFrame(), -1);
        p->move(20, 30);
        p->show();
        QCOMPARE(p->shownFrame(), 0);
        const QImage shot = form_->grab().toImage();
        QCOMPARE(shot.pixel(20 + 5, 30 + 2), avitest::frameColour(0));
        // The forms' road: OnStart shows, OnStop hides; the stop on start hides, the start shows.
        p->OnStop = [p](QObject*) { p->hide(); };
        p->OnStart = [p](QObject*) { p->show(); };
        p->hide();
        p->setActive(true);
        QVERIFY(p->isVisible());
    }

    // Toggling and renaming while a 5 ms clock runs, then destroying the player while it ticks:
    // no event after the destruction, no crash (and no race under ThreadSanitizer).
    void busyTogglingAndDestroyWhilePlaying()
    {
        auto* p = newPlayer();
        int events = 0;
        p->OnStop = [&](QObject*) { ++events; };
        p->OnStart = [&](QObject*) { ++events; };
        p->setFileName(clip5ms_);
        QCOMPARE(p->FramePeriodMs(), 5);
        for (int i = 0; i < 200; ++i) {
            p->setActive(i % 2 == 0);
            if (i % 10 == 0) {
                p->setFileName(i % 20 == 0 ? clip10_ : clip5ms_);
                p->setActive(true);
            }
            if (i % 7 == 0)
                platform::processMessages();
        }
        p->setFileName(clip5ms_);
        p->setActive(true);
        QTest::qWait(30);
        events = 0;
        delete p;
        QTest::qWait(50);
        QCOMPARE(events, 0);
    }

    void hoverNewerBuild()
    {
        QWidget* under = nullptr;
        TAviPlayer::SetControlAtProbe([&](const QPoint&) { return under; });
        TAviPlayer::SetCursorProbe([] { return QPoint(); });
        auto* a = newPlayer();
        auto* b = newPlayer();
        b->move(150, 0);
        int enters = 0, exits = 0;
        QElapsedTimer t;
        qint64 exitAt = -1;
        a->OnMouseEnter = [&](QObject*) { ++enters; };
        a->OnMouseExit = [&](QObject*) {
            ++exits;
            exitAt = t.elapsed();
        };
        under = a;
        QTest::mouseMove(a, QPoint(3, 3));
        QTest::mouseMove(a, QPoint(4, 4));
        QCOMPARE(enters, 2);  // one per move
        QCOMPARE(TAviPlayer::HoverTimerPlayer(), a);
        under = form_.get();
        t.start();
        QZ_TRY_VERIFY_WITH_TIMEOUT(exits >= 1, 1000);
        QVERIFY2(exitAt < 250, qPrintable(QString("exit after %1 ms").arg(exitAt)));
        QCOMPARE(TAviPlayer::HoverTimerPlayer(), nullptr);
        QVERIFY(!TAviPlayer::HoverTimerObject()->enabled());

        // A destroyed player unbinds the shared timer; the other one goes on using it.
        under = a;
        QTest::mouseMove(a, QPoint(5, 5));
        platform::TTimer* shared = TAviPlayer::HoverTimerObject();
        delete a;
        QCOMPARE(TAviPlayer::HoverTimerPlayer(), nullptr);
        auto* c = newPlayer();
        QCOMPARE(TAviPlayer::HoverTimerObject(), shared);  // never replaced
        int bEnters = 0;
        b->OnMouseEnter = [&](QObject*) { ++bEnters; };
        under = b;
        QTest::mouseMove(b, QPoint(2, 2));
        QCOMPARE(bEnters, 1);
        QCOMPARE(TAviPlayer::HoverTimerPlayer(), b);
        under = nullptr;
        QZ_TRY_COMPARE_WITH_TIMEOUT(TAviPlayer::HoverTimerPlayer(), (TAviPlayer*)nullptr, 1000);
        delete c;
        TAviPlayer::SetControlAtProbe({});
        TAviPlayer::SetCursorProbe({});
    }

    void olderBuildHasNoHoverEvents()
    {
        QWidget* under = nullptr;
        TAviPlayer::SetControlAtProbe([&](const QPoint&) { return under; });
        auto* p = newPlayer(TAviPlayer::Build::Older);
        int hover = 0, clicks = 0;
        p->OnMouseEnter = [&](QObject*) { ++hover; };
        p->OnMouseExit = [&](QObject*) { ++hover; };
        p->OnMouseMove = [&](QObject*, Qt::KeyboardModifiers, int, int) { ++hover; };
        p->OnClick = [&](QObject*) { ++clicks; };
        under = p;
        QTest::mouseMove(p, QPoint(3, 3));
        QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(3, 3));
        under = nullptr;
        QTest::qWait(300);
        QCOMPARE(hover, 0);
        QCOMPARE(clicks, 1);
        TAviPlayer::SetControlAtProbe({});
    }

    // A box that opens while the button is held on a player takes the mouse: the release after
    // the box, answered with Return, clicks nothing, also where it still reaches the player (a
    // platform that keeps the press's grab through the box); the next click clicks. Both builds.
    void boxDuringAPressCancelsTheClick_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("newer") << false;
        QTest::newRow("older") << true;
    }
    void boxDuringAPressCancelsTheClick()
    {
        QFETCH(bool, older);
        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        rec->onCall = [](const qztest::DialogCall&) { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); };
        auto* p = newPlayer(older ? TAviPlayer::Build::Older : TAviPlayer::Build::Newer);
        p->setGeometry(10, 10, 60, 40);
        int clicks = 0;
        p->OnClick = [&](QObject*) { ++clicks; };
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // The box comes from a timer while the button is held (the older build has no press
        // event of its own).
        platform::TTimer box(nullptr, 10, false);
        box.OnTimer = [&] {
            box.setEnabled(false);
            platform::ShowMessage(QStringLiteral("Nenalezen zvuk: kv_iko1.wav"));
        };
        const QPoint at(30, 30);
        QTest::mousePress(form_->windowHandle(), Qt::LeftButton, {}, at);
        box.setEnabled(true);
        QZ_TRY_VERIFY(!rec->calls.isEmpty() && !QApplication::activeModalWidget());
        QTest::mouseRelease(form_->windowHandle(), Qt::LeftButton, {}, at);
        QMouseEvent release(QEvent::MouseButtonRelease, at - p->pos(), form_->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(p, &release);
        QCOMPARE(clicks, 0);
        QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(clicks, 1);
    }

    // A double click through the window: the newer build takes no double clicks (two clicks),
    // the older takes the double click as such (one click).
    void doubleClickByBuild_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<int>("clicks");
        QTest::newRow("newer") << false << 2;
        QTest::newRow("older") << true << 1;
    }
    void doubleClickByBuild()
    {
        QFETCH(bool, older);
        QFETCH(int, clicks);
        auto* p = newPlayer(older ? TAviPlayer::Build::Older : TAviPlayer::Build::Newer);
        p->setGeometry(10, 10, 60, 40);
        p->show();
        int got = 0;
        p->OnClick = [&](QObject*) { ++got; };
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QTest::mouseDClick(form_->windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(got, clicks);
    }
};

QZ_TEST_MAIN(TestClock)
#include "test_clock.moc"
