// Intro: stage pictures by the clip's position, the 2 s gate, skips, the hold, a missing clip; TBmDelay.
#include "menu/intro/BmDelay.h"
#include "menu/intro/intro32.h"
#include "platform/Cursors.h"
#include "platform/Timer.h"
#include "shared/Technic2.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>

namespace {

constexpr int kStepMs = 100;  // clip ms the fake moves on each time the program looks at its mode
constexpr int kClipMs = 34000;

// A player whose clock moves on by kStepMs each time the program polls its mode, so the positions the
// program sees do not depend on how fast the machine runs it.
class FakeMedia : public TIntroMedia {
public:
    struct Shown {
        int stage;
        int position;
    };
    bool failOpen = false;
    bool started = false;
    int at = 0;  // clip position
    int stoppedAt = -1;
    qint64 endedAtReal = -1;  // real ms (test clock) when the clip was seen at its end
    QList<Shown> shown;
    int lastShown = 0;
    QElapsedTimer* testClock = nullptr;

    void SetDisplay(QWidget*) override {}
    void SetFileName(const QString&) override {}
    void Open() override
    {
        if (failOpen)
            throw std::runtime_error("no clip");
        opened = true;
    }
    void SetTimeFormatMs() override {}
    void Play() override
    {
        if (!opened)
            throw std::runtime_error("not open");
        started = true;
    }
    void Stop() override
    {
        if (stoppedAt < 0)
            stoppedAt = pos();
    }
    void Close() override { opened = false; }
    int Mode() const override
    {
        if (!opened || !started)
            return 0;
        auto* self = const_cast<FakeMedia*>(this);
        if (stoppedAt < 0)
            self->at = std::min(at + kStepMs, kClipMs);
        const bool playing = stoppedAt < 0 && pos() < kClipMs;
        if (!playing && endedAtReal < 0 && stoppedAt < 0)
            self->endedAtReal = testClock->elapsed();
        return playing ? 2 : 1;
    }
    int Position() const override
    {
        auto* self = const_cast<FakeMedia*>(this);
        if (intro32::ShownStage != lastShown) {
            self->shown.append({intro32::ShownStage, pos()});
            self->lastShown = intro32::ShownStage;
        }
        return stoppedAt >= 0 ? stoppedAt : std::min<int>(pos(), kClipMs);
    }

private:
    int pos() const { return at; }
    bool opened = false;
};

// Stage pictures of distinct colours.
struct IntroData {
    QTemporaryDir dir;
    QImage pictures[6];
    IntroData()
    {
        QDir(dir.path()).mkpath("obrazky");
        for (int i = 1; i <= 5; ++i) {
            QImage img(64, 48, QImage::Format_RGB32);
            img.fill(qRgb(40 * i, 0, 0));
            img.save(dir.filePath(QString("obrazky/u_0%1.bmp").arg(i)));
            pictures[i] = img;
        }
        DataPath = dir.path();
    }
};

}  // namespace

class IntroTest : public QObject {
    Q_OBJECT

private slots:
    void init() { intro32::ShownStage = 0; }

    void delayComponent()
    {
        TBmDelay d;
        QCOMPARE(d.Duration(), 1000);
        QElapsedTimer t;
        t.start();
        d.Delay(0);
        QVERIFY(t.elapsed() < 100);
        QCOMPARE(d.Duration(), 0);

        int ticks = 0;
        QTimer other;
        connect(&other, &QTimer::timeout, [&] { ++ticks; });
        other.start(20);
        t.restart();
        d.Delay(300);
        QVERIFY(t.elapsed() >= 290);
        QVERIFY(ticks >= 5);  // events go on during the wait
    }

    // Each stage picture once, in order, at the first polls after its position (the 2 s gate is
    // cut short here; skipInTheFirstTwoSeconds covers it); the stage is cleared at the end, then
    // the 2 s hold, then the panel goes and the form closes.
    void runsToTheEnd()
    {
        IntroData data;
        auto media = std::make_unique<FakeMedia>();
        FakeMedia* fake = media.get();
        QElapsedTimer real;
        real.start();
        fake->testClock = &real;
        TForm_video f(nullptr, std::move(media));
        f.povolovac_startu->setInterval(1);  // open at the first poll
        QCOMPARE(f.windowTitle(), QString("Video - CD QZ4"));
        int blankSeen = 0;
        QSet<QString> captions;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (platform::screenCursor() == platform::crNone)
                ++blankSeen;
            captions << f.windowTitle();
        });
        probe.start(20);
        f.ShowModal();
        const qint64 closedAt = real.elapsed();

        QCOMPARE(fake->shown.size(), 6);
        for (int s = 1; s <= 6; ++s) {
            QCOMPARE(fake->shown[s - 1].stage, s);
            QVERIFY2(fake->shown[s - 1].position > intro32::StagePositions[s - 1], qPrintable(QString::number(s)));
            QVERIFY2(fake->shown[s - 1].position <= intro32::StagePositions[s - 1] + 4 * kStepMs,
                     qPrintable(QString::number(fake->shown[s - 1].position)));
        }
        QVERIFY(f.divadlo->picture().isNull());  // cleared at stage 6
        QCOMPARE(fake->stoppedAt, -1);             // ran out by itself
        QVERIFY(fake->endedAtReal > 0);
        QVERIFY2(closedAt - fake->endedAtReal >= 1950, qPrintable(QString::number(closedAt - fake->endedAtReal)));
        QCOMPARE(f.BmDelay1->Duration(), 2000);
        QVERIFY(f.platno->isHidden());
        QVERIFY(blankSeen > 0);
        QVERIFY(captions.contains("Video - úvod -Playing"));
        QVERIFY(platform::screenCursor() != platform::crNone);
    }

    void skips_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "esc";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Space") << "space";
        QTest::newRow("click on the stage") << "divadlo";
        QTest::newRow("click on the panel") << "platno";
        QTest::newRow("another key first") << "A";
    }
    // A skip once stage 1 shows: the player stops, no hold, stage 1's picture stays.
    void skips()
    {
        QFETCH(QString, how);
        IntroData data;
        auto media = std::make_unique<FakeMedia>();
        FakeMedia* fake = media.get();
        QElapsedTimer real;
        real.start();
        fake->testClock = &real;
        TForm_video f(nullptr, std::move(media));
        f.povolovac_startu->setInterval(1);  // open at the first poll
        qint64 skippedAt = -1;
        int otherKeyAt = -1;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (intro32::ShownStage != 1 || skippedAt >= 0)
                return;
            if (how == "A" && otherKeyAt < 0) {
                QTest::keyClick(&f, Qt::Key_A);
                otherKeyAt = fake->Position();
                return;
            }
            if (how == "A" && fake->Position() < otherKeyAt + 2000)
                return;  // the other key changed nothing: the clip plays on
            skippedAt = real.elapsed();
            if (how == "esc" || how == "A")
                QTest::keyClick(&f, Qt::Key_Escape);
            else if (how == "enter")
                QTest::keyClick(&f, Qt::Key_Return);
            else if (how == "space")
                QTest::keyClick(&f, Qt::Key_Space);
            else
                QTest::mouseClick(how == "divadlo" ? static_cast<QWidget*>(f.divadlo) : f.platno, Qt::LeftButton, {},
                                  QPoint(5, 5));
        });
        probe.start(5);
        f.ShowModal();
        QVERIFY(skippedAt >= 0);
        QCOMPARE(f.BmDelay1->Duration(), 1000);  // no hold: the delay never ran
        QVERIFY(fake->stoppedAt > 0 && fake->stoppedAt < 12360);
        QCOMPARE(intro32::ShownStage, std::uint8_t(1));
        QCOMPARE(f.divadlo->picture(), data.pictures[1].convertToFormat(f.divadlo->picture().format()));
    }

    // A skip within the gate: no picture ever reaches the stage.
    void skipInTheFirstTwoSeconds()
    {
        IntroData data;
        auto media = std::make_unique<FakeMedia>();
        QElapsedTimer real;
        real.start();
        media->testClock = &real;
        TForm_video f(nullptr, std::move(media));
        QTimer::singleShot(400, &f, [&] { QTest::keyClick(&f, Qt::Key_Escape); });
        f.ShowModal();
        QCOMPARE(intro32::ShownStage, std::uint8_t(0));
        QVERIFY(f.divadlo->picture().isNull());
    }

    // The real player without the clip: both messages with the pointer visible, the hold, close.
    void missingClip()
    {
        IntroData data;
        qztest::ScopedDialogRecorder dialogs;
        QList<int> cursors;
        dialogs->onCall = [&](const qztest::DialogCall&) { cursors << platform::screenCursor(); };
        TForm_video f;
        QElapsedTimer t;
        t.start();
        f.ShowModal();
        QCOMPARE(dialogs->messageTexts(),
                 QStringList({"chyba pri otevirani animace", "chyba pri spousteni animace"}));
        QCOMPARE(cursors.size(), 2);
        QVERIFY(!cursors.contains(platform::crNone));
        QVERIFY(t.elapsed() >= 2000 + 200 - 50);
        QVERIFY(platform::screenCursor() != platform::crNone);
    }
};

QZ_TEST_MAIN(IntroTest)
#include "test_intro.moc"
