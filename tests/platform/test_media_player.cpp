// The media player under the dummy audio driver: modes, positions, restart, AVI frames on time.
#include "test_media_fixtures.h"
#include "platform/Audio.h"
#include "platform/MediaPlayer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QTemporaryDir>

using platform::TMediaPlayer;

namespace {

class Panel : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

}  // namespace

class TestMediaPlayer : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString wav_, mid_, avi_, aviLong_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(platform::audio::open());
        wav_ = dir_.filePath("speech.WAV");  // 400 ms, 8-bit mono
        QVERIFY(mediafx::writeBytes(wav_, mediafx::waveBytes(QByteArray(8820, char(0x90)), 22050, 1, 8)));
        mid_ = dir_.filePath("music.mid");  // 600 ms
        QVERIFY(mediafx::writeBytes(mid_, mediafx::midiBytes(600)));
        aviwriter::Audio sound;
        sound.samples = QByteArray(11025, char(0xa0));  // 500 ms
        avi_ = dir_.filePath("clip.avi");  // 10 frames at 20 a second = 500 ms
        QVERIFY(aviwriter::write(avi_, mediafx::colourClip(10, 20, sound)));
        aviLong_ = dir_.filePath("long.avi");  // 12 frames at 10 a second, silent
        QVERIFY(aviwriter::write(aviLong_, mediafx::colourClip(12, 10)));
    }

    void modeSequence_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("wave") << wav_ << 400 << true;
        QTest::newRow("midi") << mid_ << 600 << false;
        QTest::newRow("avi") << avi_ << 500 << true;
    }
    void modeSequence()
    {
        QFETCH(QString, file);
        QFETCH(int, length);
        QFETCH(bool, resumes);
        TMediaPlayer p;
        QCOMPARE(p.Mode(), TMediaPlayer::mpNotReady);
        QCOMPARE(p.Position(), 0);
        p.setFileName(file);
        p.Close();  // closing a player that is not open is harmless
        p.Open();
        QCOMPARE(p.Mode(), TMediaPlayer::mpStopped);
        QCOMPARE(p.Position(), 0);
        QVERIFY2(qAbs(p.Length() - length) <= 2, qPrintable(QString::number(p.Length())));

        p.Play();
        QCOMPARE(p.Mode(), TMediaPlayer::mpPlaying);  // at once
        // Done near the end of the piece by the samples played (a music loop starts again
        // without a long gap), not when the synthesizer's last release has faded. Each read
        // of Mode() is bracketed by the played time before and after it.
        // The sequencer's tail and one device buffer.
        constexpr int kDoneWithinMs = 250 + platform::audio::kBufferFrames * 1000 / platform::audio::kRate + 1;
        int before = 0, after = 0;
        const bool stopped = QTest::qWaitFor([&] {
            before = p.playedMs();
            const bool done = p.Mode() == TMediaPlayer::mpStopped;
            after = p.playedMs();
            return done || before > p.Length() + kDoneWithinMs;
        }, 5000);
        QVERIFY2(stopped, "waited for the end of the piece");
        QVERIFY2(before <= p.Length() + kDoneWithinMs,
                 qPrintable(QString("still playing at %1 ms of %2").arg(before).arg(p.Length())));
        QVERIFY2(after >= p.Length(), qPrintable(QString("stopped at %1 ms of %2").arg(after).arg(p.Length())));
        QCOMPARE(p.Mode(), TMediaPlayer::mpStopped);
        QCOMPARE(p.Position(), p.Length());

        // Play after the end starts again from the beginning.
        p.Play();
        QCOMPARE(p.Mode(), TMediaPlayer::mpPlaying);
        QVERIFY(p.Position() < length / 2);
        QZ_TRY_VERIFY_WITH_TIMEOUT(p.Position() >= 150, 5000);
        p.Play();  // playing already: goes on
        QVERIFY(p.Position() >= 150);
        p.Stop();
        QCOMPARE(p.Mode(), TMediaPlayer::mpStopped);
        const int held = p.Position();
        QVERIFY(held >= 150 && held < length);
        QTest::qWait(60);
        QCOMPARE(p.Position(), held);
        p.Play();
        if (resumes)  // from where it stopped (to the millisecond of the device's samples)
            QVERIFY(p.Position() >= held - 1);
        p.Rewind();
        QCOMPARE(p.Mode(), TMediaPlayer::mpStopped);
        QCOMPARE(p.Position(), 0);
        p.Close();
        QCOMPARE(p.Mode(), TMediaPlayer::mpNotReady);
        QCOMPARE(p.Position(), 0);
        QCOMPARE(p.Length(), 0);
    }

    void failedOpenIsNotReady_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << dir_.filePath("nothing.wav");
        QTest::newRow("empty name") << QString();
        QTest::newRow("text as wave") << dir_.filePath("text.wav");
        QTest::newRow("unknown kind") << dir_.filePath("notes.txt");
    }
    void failedOpenIsNotReady()
    {
        QFETCH(QString, name);
        if (!name.isEmpty() && !QFile::exists(name) && !name.contains("nothing"))
            QVERIFY(mediafx::writeBytes(name, "plain text, not a sound\n"));
        TMediaPlayer p;
        p.setFileName(wav_);
        p.Open();
        p.setFileName(name);
        QVERIFY_THROWS_EXCEPTION(platform::EMCIDeviceError, p.Open());
        QCOMPARE(p.Mode(), TMediaPlayer::mpNotReady);
        QCOMPARE(p.Position(), 0);
        QVERIFY_THROWS_EXCEPTION(platform::EMCIDeviceError, p.Play());
        QVERIFY_THROWS_EXCEPTION(platform::EMCIDeviceError, p.Stop());
        p.Close();
        QCOMPARE(p.Mode(), TMediaPlayer::mpNotReady);
    }

    void eachPlayerHasItsOwnMode()
    {
        TMediaPlayer a, b, m1, m2;
        a.setFileName(wav_);
        b.setFileName(wav_);
        m1.setFileName(mid_);
        m2.setFileName(mid_);
        for (TMediaPlayer* p : {&a, &b, &m1, &m2})
            p->Open();
        a.Play();
        QCOMPARE(a.Mode(), TMediaPlayer::mpPlaying);
        QCOMPARE(b.Mode(), TMediaPlayer::mpStopped);
        b.Play();
        a.Stop();
        QCOMPARE(a.Mode(), TMediaPlayer::mpStopped);
        QCOMPARE(b.Mode(), TMediaPlayer::mpPlaying);
        // One music stream: the second MIDI player takes it, the first reads stopped.
        m1.Play();
        QCOMPARE(m1.Mode(), TMediaPlayer::mpPlaying);
        m2.Play();
        QCOMPARE(m2.Mode(), TMediaPlayer::mpPlaying);
        QCOMPARE(m1.Mode(), TMediaPlayer::mpStopped);
        QCOMPARE(b.Mode(), TMediaPlayer::mpPlaying);
    }

    void aviFramesReachTheDisplayOnTime()
    {
        QWidget window;
        window.resize(120, 120);
        auto* panel = new Panel;
        panel->setParent(&window);
        panel->setGeometry(10, 10, 60, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        TMediaPlayer p;
        p.setDisplay(panel);
        p.setFileName(aviLong_);
        p.Open();
        QCOMPARE(p.Length(), 1200);
        QZ_TRY_COMPARE_WITH_TIMEOUT(p.shownFrame(), 0, 1000);  // the first frame shows at open

        // Frames follow the clip's clock, whatever the load. The player's clock starts inside Play(),
        // so at any test time T its position lies in [T - afterPlay, T - beforePlay]: a clock running
        // slow or fast leaves that bracket. Once a frame is held up (the event loop blocked for 350 ms,
        // as a loaded machine does), the next frame is the one due by then, not the one after the last.
        QList<QPair<qint64, int>> shown;
        QElapsedTimer t;
        qint64 beforePlay = 0, afterPlay = 0, stallEnd = -1;
        int stalledAt = -1, dueAfterStall = -1;
        QStringList offClock;
        auto positionFollowsClock = [&] {
            const qint64 from = t.elapsed();
            const int pos = p.Position();
            const qint64 to = t.elapsed();
            if (pos < std::min<qint64>(1200, from - afterPlay - 2) || pos > to - beforePlay + 2)
                offClock << QString("position %1 at %2..%3 ms").arg(pos).arg(from).arg(to);
        };
        p.OnFrameShown = [&](int frame) {
            shown.append({t.elapsed(), frame});
            positionFollowsClock();
            if (stalledAt < 0) {
                stalledAt = frame;
                QThread::msleep(350);
                stallEnd = t.elapsed();
                dueAfterStall = p.Position() / 100;
                positionFollowsClock();
            }
        };
        t.start();
        beforePlay = t.elapsed();
        p.Play();
        afterPlay = t.elapsed();
        QZ_TRY_COMPARE_WITH_TIMEOUT(p.Mode(), TMediaPlayer::mpStopped, 5000);
        const qint64 ended = t.elapsed();
        QVERIFY2(ended >= 1200 - 5, qPrintable(QString::number(ended)));
        QCOMPARE(p.Position(), 1200);
        QZ_TRY_COMPARE_WITH_TIMEOUT(p.shownFrame(), 11, 2000);  // the last frame reaches the display

        QVERIFY2(offClock.isEmpty(), qPrintable(offClock.join("; ")));
        QVERIFY(stalledAt >= 1 && stalledAt < 11);
        int last = -1;
        for (const auto& [at, frame] : shown) {
            QVERIFY(frame > last);
            if (last == stalledAt)
                QVERIFY2(frame >= dueAfterStall && at >= stallEnd,
                         qPrintable(QString("frame %1 after the hold until frame %2 was due").arg(frame).arg(dueAfterStall)));
            last = frame;
            const qint64 due = frame * 100;
            QVERIFY2(at >= due - 5, qPrintable(QString("frame %1 at %2 ms").arg(frame).arg(at)));
        }
        QCOMPARE(last, 11);
        const QImage img = panel->grab().toImage();
        QCOMPARE(img.pixel(5, 5) | 0xff000000u, mediafx::frameColour(11));  // the last frame stays
        QCOMPARE(img.pixel(50, 40) | 0xff000000u, panel->palette().color(QPalette::Window).rgb());  // native size

        // Clicks on the picture reach the display.
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(panel->presses, 1);

        // Stop keeps the frame; closing takes the picture away.
        p.OnFrameShown = [&](int frame) {
            if (frame >= 3)
                p.Stop();
        };
        p.Play();
        QZ_TRY_COMPARE_WITH_TIMEOUT(p.Mode(), TMediaPlayer::mpStopped, 5000);
        const int held = p.shownFrame();
        QVERIFY(held >= 3 && held < 11);
        QTest::qWait(250);
        QCOMPARE(p.shownFrame(), held);
        p.Close();
        QCOMPARE(panel->findChildren<QWidget*>().size(), 0);
    }
};

QZ_TEST_MAIN(TestMediaPlayer)
#include "test_media_player.moc"
