// The media player under the SDL disk driver: what reaches the device is what the files hold.
#include "test_media_fixtures.h"
#include "platform/Audio.h"
#include "platform/MediaPlayer.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <cmath>

using platform::TMediaPlayer;

class TestMediaDisk : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Runs one session of the device writing to out, playing each player to its end in turn.
    QByteArray session(const QString& out, const QList<TMediaPlayer*>& players)
    {
        // The environment is set before the device is reopened, so the disk driver writes
        // everything it plays to the named file.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", out.toLocal8Bit());
        if (!platform::audio::reopen())
            return {};
        for (TMediaPlayer* p : players) {
            p->Open();
            p->Play();
            // A player that does not stop within 10 s ends the session with empty bytes, which the
            // callers' checks reject.
            if (!QTest::qWaitFor([&] { return p->Mode() == TMediaPlayer::mpStopped; }, 10000))
                return {};
        }
        // The session waits before closing so the last samples reach the file before the device is
        // closed.
        QTest::qWait(200);  // the tail of the last sound
        platform::audio::close();
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void waveAndAviSoundReachTheDeviceUnchanged()
    {
        // In the device's own format (44.1 kHz, 16-bit stereo) the samples pass unchanged.
        const QByteArray speech = mediafx::patternS16Stereo(44100 * 3 / 10, 1);
        const QByteArray clipSound = mediafx::patternS16Stereo(44100 * 4 / 10, 2);
        const QString wav = dir_.filePath("speech.wav");
        QVERIFY(mediafx::writeBytes(wav, mediafx::waveBytes(speech, 44100, 2, 16)));
        aviwriter::Audio a;
        a.sampleRate = 44100;
        a.channels = 2;
        a.bitsPerSample = 16;
        a.samples = clipSound;
        const QString avi = dir_.filePath("clip.avi");
        QVERIFY(aviwriter::write(avi, mediafx::colourClip(4, 10, a)));

        TMediaPlayer wave, clip;
        wave.setFileName(wav);
        clip.setFileName(avi);
        const QByteArray out = session(dir_.filePath("out1.raw"), {&wave, &clip});
        QVERIFY(!out.isEmpty());
        const qsizetype at = out.indexOf(speech);
        QVERIFY2(at >= 0, "the wave's samples are not in the output");
        // Each 16-bit stereo frame takes 4 bytes, so a match at a multiple of 4 means the samples
        // stayed frame-aligned.
        QCOMPARE(at % 4, 0);
        QVERIFY2(out.indexOf(clipSound) > at, "the clip's sound is not in the output after the wave");
    }

    void midiIsAudible()
    {
        const QString mid = dir_.filePath("music.mid");
        QVERIFY(mediafx::writeBytes(mid, mediafx::midiBytes(500)));
        TMediaPlayer music;
        music.setFileName(mid);
        const QByteArray out = session(dir_.filePath("out2.raw"), {&music});
        // 88200 bytes is 22050 stereo 16-bit frames, which is half a second at 44.1 kHz.
        QVERIFY(out.size() >= 44100 * 4 / 2);
        const auto* s = reinterpret_cast<const qint16*>(out.constData());
        const qsizetype n = out.size() / 2;
        double sum = 0;
        int peak = 0;
        for (qsizetype i = 0; i < n; ++i) {
            sum += double(s[i]) * s[i];
            peak = std::max(peak, std::abs(int(s[i])));
        }
        const double rms = std::sqrt(sum / double(n));
        // Both a clear peak and a real average level are required, so a single click or
        // near-silence fails the test.
        QVERIFY2(peak > 2000 && rms > 100, qPrintable(QString("peak %1 rms %2").arg(peak).arg(rms)));
    }
};

QZ_TEST_MAIN(TestMediaDisk)
#include "test_media_disk.moc"
