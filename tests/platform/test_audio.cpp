// Audio service: sound test, play-sound flags, wave voices, MIDI music, device release.
#include "platform/Audio.h"
#include "platform/AudioInternal.h"
#include "platform/WaveOut.h"
#include "platform/Wait.h"
#include "platform/WaveFile.h"
#include "AudioFixtures.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QSignalSpy>
#include <csignal>
#include <cstdio>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <sys/resource.h>

using namespace platform;
using namespace audiotest;
using audio::detail::deviceHeld;

Q_DECLARE_METATYPE(audiotest::WaveHeader)

namespace {

constexpr int kDelayMs = 300;   // release delay of the release tests

// Milliseconds from the first to the last sample that is not zero; 0 for silence.
int heardMs(const std::vector<qint16>& left)
{
    const auto first = std::find_if(left.begin(), left.end(), [](qint16 v) { return v != 0; });
    const auto last = std::find_if(left.rbegin(), left.rend(), [](qint16 v) { return v != 0; });
    return first == left.end() ? 0 : int((last.base() - first) * 1000 / audio::kRate);
}

// "label@start+length" of the one sound in the output, silence around it or not.
QString onlySound(const QVector<Segment>& segs)
{
    QVector<Segment> sounds;
    for (const Segment& s : segs)
        if (s.label != 's')
            sounds.append(s);
    return sounds.size() == 1 ? describe(sounds).trimmed() : "not one sound: " + describe(segs);
}

// The one sound of `label` in the output lasts `ms` (+-40).
bool oneSoundOf(const std::vector<qint16>& left, const QVector<Tone>& tones, char label, int ms, QString& got)
{
    const auto segs = segments(left, tones);
    got = onlySound(segs);
    for (const Segment& s : segs)
        if (s.label == label)
            return got.startsWith(QChar::fromLatin1(label)) && qAbs(s.lengthMs - ms) <= 40;
    return false;
}

// A wave file of `dataBytes` of sound after its header; what is not given reads as zeros
// (a sparse file: large ones cost no disk).
bool writeWave(const QString& file, const WaveHeader& h, const QByteArray& data, qint64 dataBytes)
{
    WaveHeader sized = h;
    if (sized.dataSize < 0)
        sized.dataSize = dataBytes;
    const QByteArray head = waveWithHeader(sized, data);
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(head) == head.size()
        && f.resize(head.size() - data.size() + dataBytes);
}

// The process's peak resident memory in MB.
qint64 peakResidentMb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return -1;
}

// A sanitizer maps far more than the program uses, and keeps memory of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

class TestAudio : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString toneA_, toneB_, toneC_, corrupt_, midi_, longMidi_;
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
        longMidi_ = path("long.mid");
        QVERIFY(writeTone(toneA_, 300, 400));
        QVERIFY(writeTone(toneB_, 1200, 400));
        QVERIFY(writeTone(toneC_, 700, 2000));
        QVERIFY(writeFile(corrupt_, QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24)));
        QVERIFY(writeFile(midi_, midiFile(72, 500)));
        QVERIFY(writeFile(longMidi_, midiFile(72, 1500)));
    }

    void cleanup()
    {
        audio::close();
        audio::setReleaseDelay(audio::kReleaseDelayMs);
    }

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

    // The device is given back after the delay with nothing sounding, and not while a sound
    // plays; a sound started after the release is taken whole and its end is reported. The
    // voice is loaded before the release.
    void releasedOnlyWhileSilent_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"play-sound", "voice", "music", "wave-out"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void releasedOnlyWhileSilent()
    {
        QFETCH(QString, kind);
        const QString out = path("release.raw");
        audio::setReleaseDelay(kDelayMs);
        QVERIFY(openDisk(out));
        WaveVoice voice;
        MidiMusic music;
        WaveOut wave;
        int waveDone = 0;
        QSignalSpy voiceDone(&voice, &WaveVoice::finished), musicDone(&music, &MidiMusic::finished);
        QVERIFY(voice.load(toneC_));
        QVERIFY(music.load(longMidi_));
        QVERIFY(wave.open({22050, 1, 16}, this, [&](quintptr) { ++waveDone; }));
        QZ_TRY_VERIFY(!deviceHeld());
        QVERIFY(audio::available());
        QVERIFY(voice.isLoaded());

        std::function<bool()> sounding, ended;
        if (kind == "play-sound") {
            QVERIFY(audio::playSound(toneC_, audio::SND_ASYNC));
            sounding = [] { return audio::soundPlaying(); };
            ended = [] { return !audio::soundPlaying(); };
        } else if (kind == "voice") {
            QVERIFY(voice.play());
            sounding = [&] { return voice.isPlaying(); };
            ended = [&] { return voiceDone.count() == 1; };
        } else if (kind == "music") {
            QVERIFY(music.play());
            sounding = [&] { return music.isPlaying(); };
            ended = [&] { return musicDone.count() == 1; };
        } else {
            const QByteArray tone = sinePcm(22050, 1, 16, 700, 1800);
            const int third = tone.size() / 6 * 2;
            for (int i = 0; i < 3; ++i)
                QVERIFY(wave.write(tone.mid(i * third, third), quintptr(i)));
            sounding = [&] { return wave.pendingBuffers() > 0; };
            ended = [&] { return waveDone == 3; };
        }
        QVERIFY(deviceHeld());
        QVERIFY(waitOutput(out, 3 * kDelayMs));
        QVERIFY(sounding());
        QVERIFY(deviceHeld());
        QZ_TRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
        QZ_TRY_VERIFY(!deviceHeld());   // what was mixed is in the file by now
        QVERIFY(audio::available());

        const auto left = leftChannel(out);
        if (kind == "music") {
            QVERIFY2(heardMs(left) >= 1500, qPrintable(QString::number(heardMs(left))));
            QVERIFY(music.positionMs() >= 1500);
        } else {
            QString got;
            QVERIFY2(oneSoundOf(left, tones_, 'C', kind == "wave-out" ? 1800 : 2000, got), qPrintable(got));
        }
    }

    // Two loud sounds that overlap sum beyond full scale: the sum is held at full scale, never
    // wrapped around to the other sign (a crackle). Each sound is a constant level of the device
    // format, so every sample of the mix is the plain sum.
    void overlappingLoudSoundsAreHeldAtFullScale_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("play-sound and voice") << "play-sound" << "voice";
        QTest::newRow("two voices") << "voice" << "voice";
        QTest::newRow("voice and wave-out") << "voice" << "wave-out";
    }
    void overlappingLoudSoundsAreHeldAtFullScale()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        constexpr qint16 kLevel = 25000;
        QByteArray level;
        for (int i = 0; i < audio::kRate * audio::kChannels * 600 / 1000; ++i)   // 600 ms
            level.append(char(kLevel & 0xff)).append(char((kLevel >> 8) & 0xff));
        const QString loud = path("loud.wav");
        QVERIFY(writeFile(loud, wavFile(audio::kRate, audio::kChannels, 16, level)));
        const QString out = path("loud.raw");
        QVERIFY(openDisk(out));
        WaveVoice voices[2];
        WaveOut wave;
        int waveDone = 0;
        const auto start = [&](const QString& kind, WaveVoice& voice) {
            if (kind == "play-sound")
                return audio::playSound(loud, audio::SND_ASYNC);
            if (kind == "voice")
                return voice.load(loud) && voice.play();
            return wave.open({audio::kRate, audio::kChannels, 16}, this, [&](quintptr) { ++waveDone; })
                   && wave.write(level, 1);
        };
        QVERIFY(start(first, voices[0]));
        QVERIFY(start(second, voices[1]));
        QZ_TRY_VERIFY(!audio::soundPlaying() && !voices[0].isPlaying() && !voices[1].isPlaying()
                      && (second != "wave-out" || waveDone == 1));
        QVERIFY(waitOutput(out, 100));
        audio::close();

        const auto left = leftChannel(out);
        const qsizetype full = std::count(left.begin(), left.end(), qint16(32767));
        const qsizetype below = std::count_if(left.begin(), left.end(), [](qint16 v) { return v < 0; });
        QVERIFY2(below == 0, qPrintable(QString("%1 samples wrapped below zero").arg(below)));
        QVERIFY2(full >= audio::kRate / 5, qPrintable(QString("%1 samples at full scale").arg(full)));   // 200 ms of overlap
    }

    // A voice and a piece stopped part way keep their positions across a release; the voice
    // goes on from there, and both play to their reported ends.
    void positionsStayAcrossARelease()
    {
        const QString out = path("positions.raw");
        audio::setReleaseDelay(kDelayMs);
        QVERIFY(openDisk(out));
        WaveVoice voice;
        QSignalSpy voiceDone(&voice, &WaveVoice::finished);
        QVERIFY(voice.load(toneC_));
        QVERIFY(voice.play());
        QZ_TRY_VERIFY(voice.positionMs() >= 500);
        voice.stop();
        const int voiceAt = voice.positionMs();
        QZ_TRY_VERIFY(!deviceHeld());
        QCOMPARE(voice.positionMs(), voiceAt);
        QVERIFY(!voice.isPlaying());
        QString got;
        QVERIFY2(oneSoundOf(leftChannel(out), tones_, 'C', voiceAt, got), qPrintable(got + " to " + QString::number(voiceAt)));

        for (int at : {501, 999, 1003}) {   // a start that is no whole frame reads back as itself
            QVERIFY(voice.play(at));
            QVERIFY2(voice.positionMs() >= at, qPrintable(QString::number(voice.positionMs())));
            voice.stop();
        }
        QZ_TRY_VERIFY(!deviceHeld());
        QVERIFY(voice.play(voiceAt));   // the file is written anew
        QVERIFY(voice.positionMs() >= voiceAt);
        QZ_TRY_VERIFY(voiceDone.count() == 1);
        QCOMPARE(voice.positionMs(), 2000);
        QZ_TRY_VERIFY(!deviceHeld());
        QVERIFY2(oneSoundOf(leftChannel(out), tones_, 'C', 2000 - voiceAt, got), qPrintable(got + " from " + QString::number(voiceAt)));
        QCOMPARE(voiceDone.count(), 1);

        MidiMusic music;
        QSignalSpy musicDone(&music, &MidiMusic::finished);
        QVERIFY(music.load(longMidi_));
        QVERIFY(music.play());
        QZ_TRY_VERIFY_WITH_TIMEOUT(music.positionMs() >= 300, 10000);
        music.stop();
        const int musicAt = music.positionMs();
        QZ_TRY_VERIFY(!deviceHeld());
        QCOMPARE(music.positionMs(), musicAt);
        QVERIFY(!music.isPlaying());
        QVERIFY(music.play());   // from the start, as always
        QVERIFY(music.positionMs() < musicAt);
        QZ_TRY_VERIFY_WITH_TIMEOUT(musicDone.count() == 1, 10000);
        QVERIFY(music.positionMs() >= 1500);
        QZ_TRY_VERIFY(!deviceHeld());
        QVERIFY2(heardMs(leftChannel(out)) >= 1500, qPrintable(QString::number(heardMs(leftChannel(out)))));
    }

    // The device is taken again in the background: sounds started meanwhile wait for it, in
    // order. One that cannot be taken ends them all as a close does (voices and music report
    // their end, queued wave buffers are reported done, nothing is heard), and a later call
    // takes it once it can be.
    void failedRetakeEndsWhatWaited()
    {
        const QString out = path("retake.raw");
        audio::setReleaseDelay(kDelayMs);
        QVERIFY(openDisk(out));
        WaveVoice voice, other;
        MidiMusic music;
        WaveOut wave;
        int waveDone = 0;
        QSignalSpy voiceDone(&voice, &WaveVoice::finished), musicDone(&music, &MidiMusic::finished);
        QVERIFY(voice.load(toneA_));
        QVERIFY(music.load(midi_));
        QVERIFY(wave.open({22050, 1, 8}, this, [&](quintptr) { ++waveDone; }));
        QZ_TRY_VERIFY(!deviceHeld());

        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(path("no/such/folder/out.raw")));
        QVERIFY(audio::playSound(toneA_, audio::SND_ASYNC));
        QVERIFY(other.load(toneA_));   // loading needs no device
        QVERIFY(voice.play());
        QVERIFY(music.play());
        QVERIFY(wave.write(sinePcm(22050, 1, 8, 300, 50), 1));
        QZ_TRY_VERIFY(voiceDone.count() == 1 && musicDone.count() == 1 && waveDone == 1);
        QVERIFY(!audio::soundPlaying());
        QVERIFY(!voice.isPlaying());
        QVERIFY(!music.isPlaying());
        QCOMPARE(wave.pendingBuffers(), 0);
        QZ_TRY_VERIFY(!deviceHeld());
        QVERIFY(audio::available());
        QVERIFY(voice.isLoaded());

        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out));
        QVERIFY(voice.play());
        QZ_TRY_VERIFY(voiceDone.count() == 2);
        QZ_TRY_VERIFY(!deviceHeld());
        QString got;
        QVERIFY2(oneSoundOf(leftChannel(out), tones_, 'A', 400, got), qPrintable(got));
    }

    // Through a real sound server: a sound and then a piece of music reach the sink (as its
    // monitor records them), in that order; the effects stream holds no silence behind a
    // sound that has played (a click after it would wait for that silence), and each stream
    // goes once it has been silent for the delay. How long the sink took is left to the
    // benchmark: a busy machine records in pieces.
    void soundServerCarriesEffectsAndMusic()
    {
        if (!SoundServer::installed())
            QZ_CANNOT_RUN("pulseaudio, parec or pactl is missing");
        SoundServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        Monitor rec(server);
        audio::close();
        server.useIt();
        audio::setReleaseDelay(3000);
        QVERIFY(audio::open());
        QZ_TRY_VERIFY(rec.frames() >= 200 * audio::kRate / 1000);   // silence first

        WaveVoice voice;
        QSignalSpy voiceDone(&voice, &WaveVoice::finished);
        QVERIFY(voice.load(toneC_));
        QVERIFY(voice.play());
        QZ_TRY_VERIFY_WITH_TIMEOUT(voiceDone.count() == 1, 15000);
        QCOMPARE(voice.positionMs(), 2000);   // all of it went to the server
        QZ_TRY_VERIFY2_WITH_TIMEOUT(labels(segments(rec.left(), tones_)).contains('C'),
                                    "the tone: " + describe(segments(rec.left(), tones_)), 15000);
        QZ_TRY_VERIFY2_WITH_TIMEOUT(server.bufferedUs("effects") == 0,
                                    QString("effects stream empty, holds %1 us").arg(server.bufferedUs("effects")), 2500);

        MidiMusic music;
        QSignalSpy musicDone(&music, &MidiMusic::finished);
        const qint64 toneOver = rec.frames();
        QVERIFY(music.load(midi_));
        QVERIFY(music.play());
        QZ_TRY_VERIFY_WITH_TIMEOUT(musicDone.count() == 1 && rec.loudSince(toneOver), 15000);
        const auto segs = segments(rec.left(), tones_);
        const auto firstSound = std::find_if(segs.begin(), segs.end(), [](const Segment& g) { return g.label != 's'; });
        QVERIFY2(firstSound != segs.end() && firstSound->label == 'C', qPrintable(describe(segs)));

        QZ_TRY_VERIFY_WITH_TIMEOUT(!deviceHeld(), 10000);
        QCOMPARE(server.pactl({"list", "short", "sink-inputs"}).trimmed(), QString());   // no stream left
        audio::close();
        qputenv("SDL_AUDIODRIVER", "dummy");
        qunsetenv("PULSE_SERVER");
    }

    // A private sound server a test starts ends with the test, even when the test crashes.
    void crashedTestLeavesNoSoundServer()
    {
        if (!SoundServer::installed())
            QZ_CANNOT_RUN("pulseaudio, parec or pactl is missing");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_AUDIO_HOLDER"), QStringLiteral("server"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QByteArray pid = child.readAllStandardOutput().trimmed();
        QVERIFY2(pid.toLongLong() > 0, pid.constData());
        const auto gone = [&] {
            QFile stat("/proc/" + QString::fromLatin1(pid) + "/stat");
            return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        };
        const bool ended = waitUntil(gone, 10000);
        if (!ended)
            ::kill(pid_t(pid.toLongLong()), SIGKILL);
        QVERIFY2(ended, "the crashed test's pulseaudio still runs");
    }

    // A wave file whose header no real sound has is refused at once by every way of playing
    // it (before, a rate of 1 Hz made the loader convert for seconds into gigabytes); the
    // same sound with a plausible header plays.
    void implausibleWaveHeadersAreRefused_data()
    {
        QTest::addColumn<WaveHeader>("header");
        QTest::addColumn<bool>("plays");
        const WaveHeader pcm;   // 16-bit mono 22050 Hz
        WaveHeader adpcm;
        adpcm.tag = 2;
        adpcm.blockAlign = 256;
        adpcm.bits = 4;
        auto with = [](WaveHeader h, auto change) { change(h); return h; };
        QTest::newRow("pcm, plausible") << pcm << true;
        QTest::newRow("adpcm, plausible") << adpcm << true;
        QTest::newRow("adpcm at 1 Hz") << with(adpcm, [](WaveHeader& h) { h.rate = 1; }) << false;
        QTest::newRow("pcm at 1 Hz") << with(pcm, [](WaveHeader& h) { h.rate = 1; }) << false;
        QTest::newRow("pcm at 0 Hz") << with(pcm, [](WaveHeader& h) { h.rate = 0; }) << false;
        QTest::newRow("pcm at 999 Hz") << with(pcm, [](WaveHeader& h) { h.rate = 999; }) << false;
        QTest::newRow("pcm at 4 GHz") << with(pcm, [](WaveHeader& h) { h.rate = 0xfffffff0u; }) << false;
        QTest::newRow("no channel") << with(pcm, [](WaveHeader& h) { h.channels = 0; }) << false;
        QTest::newRow("nine channels") << with(pcm, [](WaveHeader& h) { h.channels = 9; h.blockAlign = 18; }) << false;
        QTest::newRow("pcm block of 3 bytes") << with(pcm, [](WaveHeader& h) { h.blockAlign = 3; }) << false;
        QTest::newRow("pcm block of 0 bytes") << with(pcm, [](WaveHeader& h) { h.blockAlign = 0; }) << false;
        QTest::newRow("pcm of 0 bits") << with(pcm, [](WaveHeader& h) { h.bits = 0; h.blockAlign = 0; }) << false;
        QTest::newRow("adpcm block of 65535 bytes") << with(adpcm, [](WaveHeader& h) { h.blockAlign = 65535; }) << false;
        QTest::newRow("adpcm block of 4 bytes") << with(adpcm, [](WaveHeader& h) { h.blockAlign = 4; }) << false;
    }
    void implausibleWaveHeadersAreRefused()
    {
        QFETCH(WaveHeader, header);
        QFETCH(bool, plays);
        const QString file = path("header.wav");
        // 7 KB of data: silent ADPCM blocks, or a tone as 16-bit samples.
        const QByteArray data = header.tag == 2 ? QByteArray(7 * 1024, '\0') : sinePcm(22050, 1, 16, 300, 160);
        QVERIFY(writeFile(file, waveWithHeader(header, data)));
        QVERIFY(openDisk(path("header.raw")));
        WaveVoice voice;
        QCOMPARE(voice.load(file), plays);
        QCOMPARE(audio::playSound(file, audio::SND_ASYNC), plays);
        audio::playSound(QString(), 0);
    }

    // Common waves that claim more data than they hold (written by ffmpeg to a pipe, a copy
    // cut short, inside a frame too) play what they hold, and 64-bit float ones play
    // converted: the voice's length and the tone heard.
    void wavesPlayWhatTheyHold_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("heldMs");
        const QByteArray tone = sinePcm(22050, 1, 16, 1200, 400);
        WaveHeader pipe;
        pipe.riffSize = pipe.dataSize = 0xffffffff;
        WaveHeader claims2G;
        claims2G.dataSize = 0x7ffffff0;
        WaveHeader stereo;
        stereo.channels = 2;
        stereo.blockAlign = 4;
        const QByteArray stereoWave = waveWithHeader(stereo, sinePcm(22050, 2, 16, 1200, 400));
        WaveHeader doubles;
        doubles.tag = 3;
        doubles.bits = 64;
        doubles.blockAlign = 8;
        WaveHeader doublesStereo = doubles;
        doublesStereo.extensible = true;
        doublesStereo.channels = 2;
        doublesStereo.blockAlign = 16;
        QTest::newRow("written to a pipe") << waveWithHeader(pipe, tone) << 400;
        QTest::newRow("data claims 2 GB") << waveWithHeader(claims2G, tone) << 400;
        QTest::newRow("cut short inside a frame") << stereoWave.left(44 + 22050 * 4 / 4 + 3) << 250;
        QTest::newRow("64-bit float") << waveWithHeader(doubles, sinePcm(22050, 1, 64, 1200, 400)) << 400;
        QTest::newRow("64-bit float, extensible, stereo")
            << waveWithHeader(doublesStereo, sinePcm(22050, 2, 64, 1200, 400)) << 400;
    }
    void wavesPlayWhatTheyHold()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, heldMs);
        const QString file = path("held.wav");
        QVERIFY(writeFile(file, bytes));
        const QString out = path("held.raw");
        QVERIFY(openDisk(out));
        WaveVoice voice;
        QVERIFY(voice.load(file));
        QVERIFY2(qAbs(voice.lengthMs() - heldMs) <= 1, qPrintable(QString::number(voice.lengthMs())));
        QVERIFY(waitOutput(out, 60));
        QVERIFY(audio::playSound(file, audio::SND_ASYNC));
        QZ_TRY_VERIFY(!audio::soundPlaying());
        QVERIFY(waitOutput(out, 100));
        audio::close();
        QString got;
        QVERIFY2(oneSoundOf(leftChannel(out), tones_, 'B', heldMs, got), qPrintable(got));
    }

    // Long, low-rate, large and overflowing waves through the reader: longer than 5 minutes is
    // refused; what is played is converted a piece at a time (while the device is closed only
    // the first piece is there) into its whole length, its last second the tone it holds.
    void wavesOfAnyLengthAndSize_data()
    {
        QTest::addColumn<WaveHeader>("header");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("dataBytes");
        QTest::addColumn<int>("lengthMs");   // -1: refused
        WaveHeader low;
        low.rate = 1000;
        low.bits = 8;
        low.blockAlign = 1;
        WaveHeader cd;
        cd.rate = 44100;
        cd.channels = 2;
        cd.blockAlign = 4;
        WaveHeader high = cd;
        high.rate = 384000;
        WaveHeader pipe;
        pipe.riffSize = pipe.dataSize = 0xffffffff;
        WaveHeader adpcm;
        adpcm.tag = 2;
        adpcm.rate = 1000;
        adpcm.blockAlign = 256;
        adpcm.bits = 4;
        WaveHeader doubles;
        doubles.tag = 3;
        doubles.rate = 384000;
        doubles.channels = 8;
        doubles.bits = 64;
        doubles.blockAlign = 64;
        doubles.extensible = true;
        const QByteArray lowTone = sinePcm(1000, 1, 8, 300, 4 * 60000);
        QTest::newRow("50 minutes at 1000 Hz, 8-bit (its sizes pass an int when converted)")
            << low << QByteArray() << qint64(50 * 60 * 1000) << -1;
        QTest::newRow("4 minutes at 1000 Hz, 8-bit") << low << lowTone << qint64(lowTone.size()) << 4 * 60000;
        QTest::newRow("300 MB, 16-bit stereo at 44100 Hz (30 minutes)")
            << cd << QByteArray() << qint64(300) * 1024 * 1024 << -1;
        QTest::newRow("100 MB, 16-bit stereo at 384000 Hz (68 s)")
            << high << QByteArray() << qint64(100) * 1000 * 1000 << 65104;
        QTest::newRow("claims 4 GB, written to a pipe")
            << pipe << sinePcm(22050, 1, 16, 300, 3000) << qint64(3 * 44100) << 3000;
        QTest::newRow("MS ADPCM at 1000 Hz, 6 minutes") << adpcm << QByteArray() << qint64(256) * 1000 * 6 * 60 / 500 << -1;
        QTest::newRow("MS ADPCM at 1000 Hz, 1 minute") << adpcm << QByteArray() << qint64(256) * 1000 * 60 / 500 << 60000;
        QTest::newRow("64-bit float, 8 channels at 384000 Hz")
            << doubles << sinePcm(384000, 8, 64, 300, 1000) << qint64(384000) * 64 << 1000;
    }
    void wavesOfAnyLengthAndSize()
    {
        QFETCH(WaveHeader, header);
        QFETCH(QByteArray, data);
        QFETCH(qint64, dataBytes);
        QFETCH(int, lengthMs);
        const QString file = path("any.wav");
        QVERIFY(writeWave(file, header, data, dataBytes));
        audio::close();   // the converter rests while the device is closed
        std::shared_ptr<const audio::Pcm> pcm = audio::loadWave(file);
        QFile::remove(file);   // read from the open file
        if (lengthMs < 0) {
            QVERIFY(!pcm);
            return;
        }
        QVERIFY(pcm);
        QCOMPARE(pcm->bytes() / audio::kFrameBytes * 1000 / audio::kRate, qint64(lengthMs));
        QVERIFY2(pcm->readyBytes() <= 1100 * kBytesPerMs, qPrintable(QString::number(pcm->readyBytes())));
        QVERIFY(openDisk(path("any.raw")));
        QZ_TRY_VERIFY_WITH_TIMEOUT(pcm->readyBytes() == pcm->bytes(), 120000);
        if (data.isEmpty())
            return;
        // The last second of the left channel as the disk driver would write it.
        const std::int64_t frames = pcm->bytes() / audio::kFrameBytes;
        std::vector<qint16> left;
        for (std::int64_t k = std::max<std::int64_t>(0, frames - audio::kRate); k < frames - audio::kRate / 20; ++k)
            left.push_back(pcm->samples[std::size_t(k * 2)]);
        const auto segs = segments(left, tones_);
        QVERIFY2(labels(segs) == "A", qPrintable(describe(segs)));
    }

    // A wave written to a pipe claims 4 GB: the program needs no memory for the claim (under
    // a 3 GB address limit it plays what the file holds).
    void waveClaimingMoreThanItHoldsNeedsNoMemoryForTheClaim()
    {
        WaveHeader pipe;
        pipe.riffSize = pipe.dataSize = 0xffffffff;
        QVERIFY(writeFile(path("pipe.wav"), waveWithHeader(pipe, sinePcm(22050, 1, 16, 300, 500))));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_AUDIO_HOLDER"), QStringLiteral("try"));
        env.insert(QStringLiteral("QZ_AUDIO_LIMIT_MB"), QStringLiteral("3072"));
        // Under a sanitizer, which maps more than that, one allocation of more than 3 GB fails.
        for (const char* options : {"ASAN_OPTIONS", "TSAN_OPTIONS"})
            env.insert(options, env.value(options) + ":max_allocation_size_mb=3072");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {path("pipe.wav")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().split('\n').first(), QByteArray("loaded 500 ms"));
    }

    // A large wave that plays keeps the program small: its file is read a piece at a time and
    // only the converted sound stays (68 s: 12 MB).
    void largeWaveKeepsTheProgramSmall()
    {
        WaveHeader high;
        high.rate = 384000;
        high.channels = 2;
        high.blockAlign = 4;
        QVERIFY(writeWave(path("large.wav"), high, QByteArray(), qint64(100) * 1000 * 1000));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_AUDIO_HOLDER"), QStringLiteral("try"));
        // What the sanitizer keeps of freed memory would count too.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value("ASAN_OPTIONS") + ":quarantine_size_mb=8");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {path("large.wav")});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> out = child.readAllStandardOutput().split('\n');
        QCOMPARE(out.value(0), QByteArray("loaded 65104 ms"));
        const qint64 peak = out.value(1).mid(5).toLongLong();
        QVERIFY2(out.value(1).startsWith("peak ") && peak > 0 && peak < (kSanitized ? 400 : 200),
                 out.value(1).constData());
        QFile::remove(path("large.wav"));
    }

    // A piece whose timing adds up past what an int holds in milliseconds plays what it can.
    void midiLongerThanAnIntPlays()
    {
        QVERIFY(writeFile(path("endless.mid"),
                          QByteArray::fromHex("4d546864000000060000000100014d54726b0000001600ff5103ffffff00903c40ffffff7f"
                                              "803c4000ff2f00")));
        QVERIFY(openDisk(path("endless.raw")));
        MidiMusic music;
        QVERIFY(music.load(path("endless.mid")));
        QCOMPARE(music.lengthMs(), INT_MAX);
        QVERIFY(music.play());
        QVERIFY(music.isPlaying());
        QZ_TRY_VERIFY_WITH_TIMEOUT(music.positionMs() > 0, 15000);
        music.stop();
    }

    // A wave that exists and cannot be played is named on standard error with the reason,
    // once per file however often it is tried; a missing file and a good one say nothing.
    void unplayableWaveIsNamedOnce()
    {
        WaveHeader oneHz;
        oneHz.rate = 1;
        WaveHeader noChannel;
        noChannel.channels = 0;
        const QByteArray tone = sinePcm(22050, 1, 16, 300, 50);
        QVERIFY(writeFile(path("one_hz.wav"), waveWithHeader(oneHz, tone)));
        QVERIFY(writeFile(path("no_channel.wav"), waveWithHeader(noChannel, tone)));
        WaveHeader low;
        low.rate = 1000;
        low.bits = 8;
        low.blockAlign = 1;
        QVERIFY(writeWave(path("fifty_minutes.wav"), low, QByteArray(), 50 * 60 * 1000));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_AUDIO_HOLDER"), QStringLiteral("try"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {path("one_hz.wav"), path("missing.wav"), toneA_, path("no_channel.wav"), corrupt_, path("one_hz.wav"),
                     path("fifty_minutes.wav")});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        const QString said = "platform_test_audio: the sound %1 cannot be played: %2\n";
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardError()),
                 said.arg(path("one_hz.wav"), "a rate of 1 Hz") + said.arg(path("no_channel.wav"), "0 channels")
                     + said.arg(corrupt_, "no format chunk") + said.arg(path("fifty_minutes.wav"), "it lasts longer than 5 minutes"));
    }

    // A play that takes the device back after a release and then fails (a damaged file) gives
    // it back again after the delay.
    void failedPlayAfterAReleaseGivesTheDeviceBack_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"play-sound", "voice", "music"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void failedPlayAfterAReleaseGivesTheDeviceBack()
    {
        QFETCH(QString, kind);
        const QString damagedMidi = path("damaged.mid");
        QVERIFY(writeFile(damagedMidi, midiFile(72, 500).left(18) + QByteArray("\x00\xff\xff\xff\x00\x90\x48", 7)));
        audio::setReleaseDelay(kDelayMs);
        QVERIFY(openDisk(path("failed.raw")));
        WaveVoice voice;
        MidiMusic music;
        QSignalSpy musicDone(&music, &MidiMusic::finished);
        if (kind == "music")
            QVERIFY(music.load(damagedMidi));   // only its header is checked here
        QZ_TRY_VERIFY(!deviceHeld());

        if (kind == "play-sound")
            QVERIFY(!audio::playSound(corrupt_, audio::SND_ASYNC));
        else if (kind == "voice")
            QVERIFY(!voice.load(corrupt_) && !voice.play());
        else if (music.play())
            QZ_TRY_VERIFY_WITH_TIMEOUT(musicDone.count() == 1, 10000);   // fails once it is read
        QZ_TRY_VERIFY(!deviceHeld());
        QVERIFY(audio::available());
        QVERIFY(!music.isPlaying());
        if (kind != "music")   // the synthesizer plays what it can read of a piece
            QCOMPARE(heardMs(leftChannel(path("failed.raw"))), 0);
    }

    // exit() while music plays (the synthesizer's thread waiting for work, the audio thread
    // mixing) ends the process.
    void exitWhileMusicPlaysEndsTheProcess()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_AUDIO_HOLDER"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {longMidi_});
        QVERIFY(child.waitForStarted(5000));
        QVERIFY(child.waitForReadyRead(30000));   // "exit" once the music is heard
        QCOMPARE(child.readAll().trimmed(), QByteArray("exit"));
        const bool ended = child.waitForFinished(5000);
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        QVERIFY2(ended, "the child still runs after its exit()");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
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

// Child mode: hold the device open and wait for events; given a MIDI file, play it and call
// exit() (as the X I/O error handler does) once it is heard. As "try": play each wave file
// given twice, load it into a voice, print its length and at the end the peak resident memory
// (under an address limit of QZ_AUDIO_LIMIT_MB when set). As "server": start a sound server, print its
// process id and crash.
static int holdAudio(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const qint64 mb = qEnvironmentVariableIntValue("QZ_AUDIO_LIMIT_MB"); mb > 0 && !kSanitized) {
        const rlimit limit{rlim_t(mb) << 20, rlim_t(mb) << 20};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return 7;
    }
    if (qgetenv("QZ_AUDIO_HOLDER") == "server") {   // starts a sound server and crashes
        audiotest::SoundServer server;
        QString why;
        if (!server.start(&why))
            return 5;
        std::printf("%lld\n", server.pid());
        std::fflush(stdout);
        std::raise(SIGKILL);
    }
    if (!platform::audio::open())
        return 2;
    if (qgetenv("QZ_AUDIO_HOLDER") == "try") {
        for (int i = 1; i < argc; ++i) {
            const QString file = QString::fromLocal8Bit(argv[i]);
            platform::audio::playSound(file, platform::audio::SND_ASYNC);
            platform::audio::playSound(file, platform::audio::SND_ASYNC);
            platform::WaveVoice voice;
            if (voice.load(file)) {
                const auto pcm = platform::audio::loadWave(file);
                if (!pcm || !platform::waitUntil([&] { return pcm->readyBytes() == pcm->bytes(); }, 100000))
                    return 6;
                std::printf("loaded %d ms\n", voice.lengthMs());
            }
        }
        std::printf("peak %lld\n", peakResidentMb());
        return 0;
    }
    if (argc > 1) {
        auto* music = new platform::MidiMusic;   // left alive, as under an exit() from a handler
        if (!music->load(QString::fromLocal8Bit(argv[1])) || !music->play())
            return 3;
        if (!platform::waitUntil([&] { return music->positionMs() >= 100; }, 20000))
            return 4;
        std::fputs("exit\n", stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    std::fputs("open\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

QZ_TEST_MAIN_OR_CHILD(TestAudio, "QZ_AUDIO_HOLDER", holdAudio)
#include "test_audio.moc"
