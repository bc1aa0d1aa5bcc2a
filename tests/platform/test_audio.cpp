// Audio service: sound test, play-sound flags, wave voices, MIDI music, device release.
#include "platform/Audio.h"
#include "platform/WaveOut.h"
#include "platform/Wait.h"
#include "AudioFixtures.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QSignalSpy>
#include <csignal>
#include <cstdio>
#include <QTemporaryDir>
#include <QtTest>

using namespace platform;
using namespace audiotest;

class TestAudio : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString toneA_, toneB_, toneC_, corrupt_, midi_;
    const QVector<Tone> tones_{{'A', 300}, {'B', 1200}, {'C', 700}};

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        toneA_ = path("tone_a.wav");
        toneB_ = path("tone_b.wav");
        toneC_ = path("tone_c.wav");
        corrupt_ = path("corrupt.wav");
        midi_ = path("note.mid");
        QVERIFY(writeTone(toneA_, 300, 400));
        QVERIFY(writeTone(toneB_, 1200, 400));
        QVERIFY(writeTone(toneC_, 700, 2000));
        QVERIFY(writeFile(corrupt_, QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24)));
        QVERIFY(writeFile(midi_, midiFile(72, 500)));
    }

    void cleanup() { audio::close(); }

    // No wave device: the sound test fails and every call does nothing.
    void noDeviceMakesEverythingANoOp()
    {
        audio::close();
        qputenv("SDL_AUDIODRIVER", "qz_no_such_driver");
        QVERIFY(!audio::open());
        QVERIFY(!audio::available());
        QVERIFY(!audio::reopen());
        QVERIFY(!audio::playSound(toneA_, audio::SND_ASYNC));
        QVERIFY(!audio::playSound(toneA_, audio::SND_ASYNC | audio::SND_NOSTOP));
        QVERIFY(!audio::playSound(QString(), 0));
        QVERIFY(!audio::soundPlaying());

        WaveVoice voice;
        QVERIFY(!voice.load(toneA_));
        QVERIFY(!voice.isLoaded());
        QVERIFY(!voice.play());
        voice.stop();
        QVERIFY(!voice.isPlaying());
        QCOMPARE(voice.positionMs(), 0);
        QCOMPARE(voice.lengthMs(), 0);

        MidiMusic music;
        QVERIFY(!music.load(midi_));
        QVERIFY(!music.play());
        music.stop();
        QVERIFY(!music.isPlaying());

        WaveOut out;
        QVERIFY(!out.open({22050, 1, 8}, this, [](quintptr) {}));
        QVERIFY(!out.write(QByteArray(100, 'x'), 1));
        out.pause();
        out.restart();
        out.reset();
        out.close();
        QCOMPARE(out.pendingBuffers(), 0);
        audio::close();
    }

    // Flags 1 and 17 and stop, judged by what the disk driver wrote.
    void playSoundFlagsOnTheOutput()
    {
        const QString out = path("flags.raw");
        QVERIFY(openDisk(out));
        QVERIFY(waitOutput(out, 100));

        // 1: A plays; 17 while A plays: B is dropped and A plays to its end.
        // The path goes through the resolver: backslashes and another letter case.
        QString aCased = toneA_;
        aCased.replace("tone_a.wav", "TONE_A.WAV").replace('/', '\\');
        QVERIFY(audio::playSound(aCased, audio::SND_ASYNC));
        QVERIFY(audio::soundPlaying());
        QVERIFY(!audio::playSound(toneB_, audio::SND_ASYNC | audio::SND_NOSTOP));
        QVERIFY(waitUntil([] { return !audio::soundPlaying(); }, 3000));
        QVERIFY(waitOutput(out, 150));

        // 1 while A plays: A is cut and B plays.
        QVERIFY(audio::playSound(toneA_, audio::SND_ASYNC));
        QVERIFY(waitOutput(out, 150));
        const int markB = outputMs(out);
        QVERIFY(audio::playSound(toneB_, audio::SND_ASYNC));
        QVERIFY(!audio::playSound(toneC_, audio::SND_ASYNC | audio::SND_NOSTOP));
        QVERIFY(waitUntil([] { return !audio::soundPlaying(); }, 3000));
        QVERIFY(waitOutput(out, 150));

        // 17 with nothing playing plays; an empty path stops it.
        QVERIFY(audio::playSound(toneC_, audio::SND_ASYNC | audio::SND_NOSTOP));
        QVERIFY(waitOutput(out, 200));
        const int markStop = outputMs(out);
        QVERIFY(audio::playSound(QString(), 0));
        QVERIFY(!audio::soundPlaying());

        // Missing and corrupt files: false, nothing heard.
        QVERIFY(!audio::playSound(path("missing.wav"), audio::SND_ASYNC));
        QVERIFY(!audio::playSound(corrupt_, audio::SND_ASYNC));
        QVERIFY(!audio::soundPlaying());
        QVERIFY(waitOutput(out, 200));
        audio::close();

        const auto segs = segments(leftChannel(out), tones_);
        QCOMPARE(labels(segs), QByteArray("sAsABsCs"));
        QVERIFY2(qAbs(segs[1].lengthMs - 400) <= 40, qPrintable(describe(segs)));   // A whole
        QVERIFY2(segs[3].lengthMs >= 100 && segs[3].lengthMs < 360, qPrintable(describe(segs)));  // A cut
        QVERIFY2(followsMark(segs[4].startMs, markB), qPrintable(describe(segs) + QString::number(markB)));
        QVERIFY2(qAbs(segs[4].lengthMs - 400) <= 40, qPrintable(describe(segs)));   // B whole
        QVERIFY2(followsMark(segs[6].startMs + segs[6].lengthMs, markStop),
                 qPrintable(describe(segs) + QString::number(markStop)));           // C stopped
        QVERIFY2(segs[7].lengthMs >= 150, qPrintable(describe(segs)));
    }

    // A voice plays its file to the end (finished, position at the end), from an offset, and
    // stops without a finished report.
    void waveVoicePlaysStopsAndReportsItsEnd()
    {
        const QString out = path("voice.raw");
        QVERIFY(openDisk(out));
        WaveVoice voice;
        QSignalSpy finished(&voice, &WaveVoice::finished);
        QVERIFY(!voice.load(path("missing.wav")));
        QVERIFY(!voice.load(corrupt_));
        QVERIFY(voice.load(toneA_));
        QCOMPARE(voice.lengthMs(), 400);
        QVERIFY(!voice.play(400));
        QVERIFY(waitOutput(out, 60));

        QVERIFY(voice.play());
        QVERIFY(voice.isPlaying());
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!voice.isPlaying());
        QCOMPARE(voice.positionMs(), 400);
        QVERIFY(waitOutput(out, 100));

        QVERIFY(voice.play(200));
        QVERIFY(voice.positionMs() >= 200);
        QVERIFY(waitUntil([&] { return finished.count() == 2; }, 3000));
        QVERIFY(waitOutput(out, 100));

        QVERIFY(voice.play());
        QVERIFY(waitOutput(out, 150));
        const int markStop = outputMs(out);
        voice.stop();
        QVERIFY(!voice.isPlaying());
        const int stoppedAt = voice.positionMs();
        QVERIFY2(stoppedAt >= 100 && stoppedAt < 400, qPrintable(QString::number(stoppedAt)));
        QVERIFY(waitOutput(out, 300));
        QCOMPARE(finished.count(), 2);   // a stop is not an end
        QCOMPARE(voice.positionMs(), stoppedAt);
        audio::close();

        const auto segs = segments(leftChannel(out), tones_);
        QCOMPARE(labels(segs), QByteArray("sAsAsAs"));
        QVERIFY2(qAbs(segs[1].lengthMs - 400) <= 40, qPrintable(describe(segs)));
        QVERIFY2(qAbs(segs[3].lengthMs - 200) <= 40, qPrintable(describe(segs)));
        QVERIFY2(qAbs(segs[5].lengthMs - stoppedAt) <= 60, qPrintable(describe(segs)));
        QVERIFY2(followsMark(segs[5].startMs + segs[5].lengthMs, markStop),
                 qPrintable(describe(segs) + QString::number(markStop)));
    }

    // MIDI through fluidsynth is heard; a later play takes the stream from an earlier owner.
    void midiMusicIsHeardAndOneStreamIsShared()
    {
        const QString out = path("midi.raw");
        QVERIFY(openDisk(out));
        MidiMusic first, second;
        QSignalSpy firstDone(&first, &MidiMusic::finished), secondDone(&second, &MidiMusic::finished);
        QVERIFY(!first.load(path("missing.mid")));
        QVERIFY(first.load(midi_));
        QVERIFY(second.load(midi_));

        QVERIFY(first.play());
        QVERIFY(first.isPlaying());
        QVERIFY(firstDone.wait(8000));
        QVERIFY(!first.isPlaying());
        QVERIFY(first.positionMs() >= 450);

        QVERIFY(first.play());
        QVERIFY(second.play());
        QVERIFY(!first.isPlaying());
        QVERIFY(second.isPlaying());
        QVERIFY(secondDone.wait(8000));
        QCOMPARE(firstDone.count(), 1);   // taken over: stopped, not finished
        second.play();
        second.stop();
        QVERIFY(!second.isPlaying());
        QVERIFY(waitOutput(out, 200));
        QCOMPARE(secondDone.count(), 1);
        audio::close();

        const auto left = leftChannel(out);
        int peak = 0;
        for (qint16 v : left)
            peak = std::max(peak, std::abs(int(v)));
        QVERIFY2(peak > 1000, qPrintable(QString::number(peak)));
    }

    // A loop's passes sound the same, sample for sample, also when a pass is cut short and the
    // next takes over from a render that stopped part way.
    void musicLoopPassesAreTheSameSamples()
    {
        const QString out = path("loop.raw");
        QVERIFY(openDisk(out));
        MidiMusic music;
        QSignalSpy done(&music, &MidiMusic::finished);
        QVERIFY(music.load(midi_));
        QVERIFY(music.play());
        QVERIFY2(waitUntil([&] { return music.positionMs() >= 200; }, 8000), "200 ms of the first pass");
        music.stop();
        for (int pass = 1; pass <= 2; ++pass) {
            QVERIFY(waitOutput(out, 100));   // apart in the output
            QVERIFY(music.play());
            QVERIFY2(waitUntil([&] { return done.count() == pass; }, 8000), qPrintable(QString("end of pass %1").arg(pass)));
        }
        QVERIFY(waitOutput(out, 100));
        audio::close();

        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const auto* s = reinterpret_cast<const qint32*>(bytes.constData());   // one frame each
        const qsizetype n = bytes.size() / 4;
        // Sounds: runs of frames between at least 50 ms of silence.
        QVector<QPair<qsizetype, qsizetype>> sounds;
        for (qsizetype i = 0, quiet = 0; i < n; ++i) {
            if (s[i] == 0) {
                ++quiet;
            } else {
                if (sounds.isEmpty() || quiet >= audio::kRate / 20)
                    sounds.append({i, i});
                sounds.last().second = i + 1;
                quiet = 0;
            }
        }
        QCOMPARE(sounds.size(), 3);   // cut short, then two whole passes
        const auto sound = [&](int k) {
            return QByteArray::fromRawData(bytes.constData() + sounds[k].first * 4,
                                           (sounds[k].second - sounds[k].first) * 4);
        };
        const QByteArray whole = sound(1);
        QVERIFY2(whole.size() >= 450 * kBytesPerMs, qPrintable(QString::number(whole.size())));
        QVERIFY(sound(2) == whole);
        QVERIFY(sound(0).size() < whole.size() && whole.startsWith(sound(0)));
    }

    // The control program releases the device around a child program and takes it again.
    void closeAndReopen()
    {
        const QString before = path("before.raw"), after = path("after.raw");
        QVERIFY(openDisk(before));
        WaveVoice voice;
        MidiMusic music;
        QSignalSpy voiceDone(&voice, &WaveVoice::finished), musicDone(&music, &MidiMusic::finished);
        QVERIFY(voice.load(toneC_));
        QVERIFY(music.load(midi_));
        QVERIFY(voice.play());
        QVERIFY(music.play());
        QVERIFY(audio::playSound(toneC_, audio::SND_ASYNC));

        audio::close();
        QVERIFY(!audio::available());
        QVERIFY(!audio::soundPlaying());
        QVERIFY(!voice.isPlaying());
        QVERIFY(!music.isPlaying());
        QVERIFY(waitUntil([&] { return voiceDone.count() == 1 && musicDone.count() == 1; }, 2000));
        QVERIFY(!audio::playSound(toneA_, audio::SND_ASYNC));
        QVERIFY(!voice.play());
        QVERIFY(!music.play());

        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(after));
        QVERIFY(audio::reopen());
        QVERIFY(audio::available());
        QVERIFY(waitOutput(after, 60));
        QVERIFY(audio::playSound(toneA_, audio::SND_ASYNC));
        QVERIFY(waitUntil([] { return !audio::soundPlaying(); }, 3000));
        QVERIFY(waitOutput(after, 100));
        QVERIFY(voice.play(1700));    // still loaded
        QVERIFY(waitUntil([&] { return voiceDone.count() == 2; }, 3000));
        QVERIFY(music.play());        // loaded again behind the scenes
        QVERIFY(waitUntil([&] { return musicDone.count() == 2; }, 8000));
        audio::close();

        const auto segs = segments(leftChannel(after), tones_);
        QVERIFY2(labels(segs).startsWith("sAsCs"), qPrintable(describe(segs)));
        QVERIFY2(qAbs(segs[1].lengthMs - 400) <= 40, qPrintable(describe(segs)));
        QVERIFY2(qAbs(segs[3].lengthMs - 300) <= 40, qPrintable(describe(segs)));
    }

    // With the device open, SIGTERM and SIGINT still end the program.
    void signalsStillEndTheProgram_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalsStillEndTheProgram()
    {
        QFETCH(int, signal);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_AUDIO_HOLDER"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(5000));
        QVERIFY(child.waitForReadyRead(10000));  // "open" once the device is held
        QCOMPARE(child.readAll().trimmed(), QByteArray("open"));
        ::kill(pid_t(child.processId()), signal);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);  // ended by the signal
    }
};

// Child mode of signalsStillEndTheProgram: hold the device open and wait for events.
static int holdAudio(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!platform::audio::open())
        return 2;
    std::fputs("open\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

#define main testMain
QZ_TEST_MAIN(TestAudio)
#undef main

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QZ_AUDIO_HOLDER"))
        return holdAudio(argc, argv);
    return testMain(argc, argv);
}
#include "test_audio.moc"
