// The clip sound player: buffers by sample range, late reports of stopped plays, and the sound
// of a playing clip as the disk driver writes it.
#include "AviPlayFixtures.h"
#include "aviplay/AudioPlay.h"
#include "platform/Audio.h"
#include "platform/AviClip.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <memory>

namespace {

// A wave device that records what it is told; the test reports buffers done.
struct FakeLog {
    QStringList calls;
    QVector<QPair<QByteArray, quintptr>> writes;
    platform::WaveOut::Format format;
    QVector<platform::WaveOut::DoneHandler> handlers;  // one per open, in order
    bool refuseOpen = false;
};

class FakeDevice : public TAudioPlay::Device {
public:
    explicit FakeDevice(FakeLog* log) : log_(log) {}
    bool open(const platform::WaveOut::Format& f, QObject*, platform::WaveOut::DoneHandler done) override
    {
        log_->calls << "open";
        log_->format = f;
        log_->handlers.append(std::move(done));
        return !log_->refuseOpen;
    }
    bool write(const QByteArray& data, quintptr user) override
    {
        log_->calls << "write";
        log_->writes.append({data, user});
        return true;
    }
    void pause() override { log_->calls << "pause"; }
    void restart() override { log_->calls << "restart"; }
    void reset() override { log_->calls << "reset"; }
    void close() override { log_->calls << "close"; }

private:
    FakeLog* log_;
};

// Sample k of a ramp: k mod 256 (8-bit mono), or a scrambled 16-bit stereo pair that never repeats
// within a clip (so any range of it can be found in the device's output).
QByteArray u8Ramp(int samples)
{
    QByteArray b(samples, Qt::Uninitialized);
    for (int k = 0; k < samples; ++k)
        b[k] = char(k & 0xff);
    return b;
}

QByteArray s16Pattern(int samples)
{
    QByteArray b(samples * 4, Qt::Uninitialized);
    for (int k = 0; k < samples; ++k) {
        const quint32 h = quint32(k + 1) * 2654435761u;
        qToLittleEndian<qint16>(qint16((h >> 16) | 1), b.data() + 4 * k);
        qToLittleEndian<qint16>(qint16(h >> 3), b.data() + 4 * k + 2);
    }
    return b;
}

aviwriter::Clip soundClip(int frames, quint32 rate, int sampleRate, int channels, int bits, const QByteArray& pcm)
{
    aviwriter::Clip c = avitest::colourClip(frames, rate);
    aviwriter::Audio a;
    a.sampleRate = sampleRate;
    a.channels = channels;
    a.bitsPerSample = bits;
    a.samples = pcm;
    c.audio = a;
    return c;
}

QByteArray waveFile(const QByteArray& pcm, int rate)
{
    return qztest::waveBytes(rate, 1, 8, pcm);
}

// The sounding frames of 16-bit stereo output: the all-zero frames (silence before, between and
// after the sounds, and wherever the device ran dry because its buffers came late) left out.
// No frame of s16Pattern is all zero.
QByteArray sounding(const QByteArray& pcm)
{
    QByteArray out;
    for (qsizetype k = 0; k + 4 <= pcm.size(); k += 4)
        if (qFromLittleEndian<quint32>(pcm.constData() + k) != 0)
            out += pcm.mid(k, 4);
    return out;
}

QByteArray joined(const FakeLog& log)
{
    QByteArray all;
    for (const auto& w : log.writes)
        all += w.first;
    return all;
}

}  // namespace

class TestSound : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::shared_ptr<platform::AviClip> u8_, s16_, silent_;
    QString s16Path_, diskPath_;
    QByteArray diskPcm_;
    QObject window_;

    std::shared_ptr<platform::AviClip> openClip(const QString& name, const aviwriter::Clip& c)
    {
        const QString path = avitest::writeClip(dir_.filePath(name), c);
        auto clip = std::make_shared<platform::AviClip>();
        return clip->open(path) ? clip : nullptr;
    }

    // Opens the process's audio device on the disk driver, writing to a new file.
    QString openDisk(const QString& name)
    {
        platform::audio::close();
        const QString out = dir_.filePath(name);
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out));
        return platform::audio::open() ? out : QString();
    }

    QByteArray closeDisk(const QString& out)
    {
        // Let the tail reach the file: 300 ms more output after now.
        const qint64 target = QFileInfo(out).size() + 300 * platform::audio::kRate / 1000 * platform::audio::kFrameBytes;
        platform::waitUntil([&] { return QFileInfo(out).size() >= target; }, 3000);
        platform::audio::close();
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        u8_ = openClip("u8.avi", soundClip(20, 10, 11025, 1, 8, u8Ramp(22050)));
        s16_ = openClip("s16.avi", soundClip(10, 10, 22050, 2, 16, s16Pattern(22050)));
        silent_ = openClip("silent.avi", avitest::colourClip(5));
        QVERIFY(u8_ && s16_ && silent_);
        QVERIFY(u8_->hasAudio() && s16_->hasAudio() && !silent_->hasAudio());
        QCOMPARE(u8_->audioLength(), 22050);
        diskPcm_ = s16Pattern(44100);
        s16Path_ = avitest::writeClip(dir_.filePath("disk.avi"), soundClip(5, 5, 44100, 2, 16, diskPcm_));
        QVERIFY(!s16Path_.isEmpty());
    }

    void cleanupTestCase() { platform::audio::close(); }

    // Eight buffers are primed while paused; each finished one brings the next until the range
    // is read, and the bytes written are the clip's samples of the range.
    void buffersFollowTheRange_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QVector<int>>("sizes");  // bytes of each write, in order
        QTest::newRow("u8 mono, whole") << "u8" << 0ll << 22050ll
                                        << QVector<int>{2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 1570};
        QTest::newRow("u8 mono, from 100") << "u8" << 100ll << 3100ll << QVector<int>{2048, 952};
        QTest::newRow("negative: whole stream") << "u8" << -1ll << -1ll
                                                << QVector<int>{2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 1570};
        QTest::newRow("s16 stereo: 512 a buffer") << "s16" << 10ll << 5000ll
                                                  << QVector<int>{2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 1528};
    }

    void buffersFollowTheRange()
    {
        QFETCH(QString, clip);
        QFETCH(qint64, first);
        QFETCH(qint64, end);
        QFETCH(QVector<int>, sizes);
        auto stream = clip == "u8" ? u8_ : s16_;
        FakeLog log;
        TAudioPlay a(std::make_unique<FakeDevice>(&log));
        QVERIFY(a.Play(&window_, stream, first, end));
        QCOMPARE(log.format.sampleRate, clip == "u8" ? 11025 : 22050);
        QCOMPARE(log.format.channels, clip == "u8" ? 1 : 2);
        QCOMPARE(log.format.bitsPerSample, clip == "u8" ? 8 : 16);
        const int primed = std::min<int>(8, sizes.size());
        QStringList want{"open", "pause"};
        for (int i = 0; i < primed; ++i)
            want << "write";
        want << "restart";
        QCOMPARE(log.calls, want);
        // Report the buffers done one by one, in order.
        for (int i = 0; i < log.writes.size(); ++i) {
            const int before = log.writes.size();
            log.handlers.last()(log.writes[i].second);
            QCOMPARE(log.writes.size(), std::min<int>(before + 1, sizes.size()));
        }
        QVector<int> got;
        for (const auto& w : log.writes)
            got.append(int(w.first.size()));
        QCOMPARE(got, sizes);
        if (first < 0)
            first = 0;
        if (end < 0)
            end = stream->audioLength();
        QCOMPARE(joined(log), stream->audioSamples(first, end - first));
        QCOMPARE(a.buffersInFlight(), 0);
        QVERIFY(a.deviceOpen());  // stays open after the range is read
    }

    void refusedPlays()
    {
        FakeLog log;
        TAudioPlay a(std::make_unique<FakeDevice>(&log));
        QVERIFY(!a.Play(&window_, u8_, 500, 500));   // end <= first
        QVERIFY(!a.Play(&window_, u8_, 500, 20));
        QVERIFY(!a.Play(&window_, silent_, -1, -1));  // no sound
        QVERIFY(log.calls.isEmpty());                  // the device was never opened
        log.refuseOpen = true;                         // no device
        QVERIFY(!a.Play(&window_, u8_, 0, 100));
        QVERIFY(log.writes.isEmpty());
        QVERIFY(!a.playing());
        a.Stop();  // safe when idle
    }

    // Stop frees the buffers of its play; their late reports neither touch nor feed a new play.
    void lateReportsOfAStoppedPlay()
    {
        FakeLog log;
        TAudioPlay a(std::make_unique<FakeDevice>(&log));
        QVERIFY(a.Play(&window_, u8_, 0, 22050));
        QCOMPARE(a.buffersInFlight(), 8);
        const auto old = log.writes;
        const auto oldHandler = log.handlers.last();
        a.Stop();
        QCOMPARE(a.buffersInFlight(), 0);
        QCOMPARE(log.calls.mid(log.calls.size() - 2), (QStringList{"reset", "close"}));
        QVERIFY(a.Play(&window_, u8_, 4096, 22050));
        const int writes = log.writes.size();
        const int calls = log.calls.size();
        for (const auto& w : old)
            oldHandler(w.second);
        for (const auto& w : old)
            log.handlers.last()(w.second);  // even through the new play's handler
        QCOMPARE(log.writes.size(), writes);
        QCOMPARE(log.calls.size(), calls);
        QCOMPARE(a.buffersInFlight(), 8);
        QCOMPARE(a.nextSample(), 4096 + 8 * 2048);
    }

    // Through the real device on the disk driver, a range of a clip in the device's own format
    // (44.1 kHz 16-bit stereo) arrives unchanged, every sample once, in order, and nothing of
    // the end sample or beyond. Silence is left out: a late refill leaves a gap, not a change.
    void rangeReachesTheDevice()
    {
        const QString out = openDisk("range.raw");
        QVERIFY(!out.isEmpty());
        auto clip = std::make_shared<platform::AviClip>();
        QVERIFY(clip->open(s16Path_));
        TAudioPlay a;
        QVERIFY(a.Play(&window_, clip, 100, 35280));
        QVERIFY2(platform::waitUntil([&] { return a.nextSample() == 35280 && a.buffersInFlight() == 0; }, 20000),
                 "every buffer of the range played");
        const QByteArray pcm = closeDisk(out);
        a.Stop();
        QCOMPARE(sounding(pcm), diskPcm_.mid(100 * 4, (35280 - 100) * 4));
    }

    // Through the real device: each pass starts the sound again at time(StartFrame), so the
    // output holds two runs of the pass's samples 0 .. time(StopFrame) - 1, in order, and
    // nothing else (no third pass, nothing of the stop frame). How much of a run sounds before
    // the next start or the stop cuts it depends on how late the UI thread is under load; the
    // whole range arriving unchanged is rangeReachesTheDevice's.
    void passesReachTheDevice()
    {
        const QString out = openDisk("passes.raw");
        QVERIFY(!out.isEmpty());
        QWidget form;
        form.show();
        auto* p = new TAviPlayer(&form);
        p->setTransparent(false);
        p->show();
        p->setFileName(s16Path_);
        QVERIFY(p->isOpen());
        QCOMPARE(p->FramePeriodMs(), 200);
        p->setRepetitions(2);
        p->setStopFrame(4);
        avitest::Recorder r;
        r.attach(*p);
        p->setActive(true);
        QVERIFY(platform::waitUntil([&] { return !p->Active(); }, 5000));
        const QByteArray got = sounding(closeDisk(out));
        const QByteArray range = diskPcm_.left(qsizetype(35280) * 4);  // 0 .. 800 ms
        const QByteArray firstSample = range.left(4);
        QVERIFY2(got.startsWith(firstSample), "the first pass's sound does not start the output");
        const qsizetype second = got.indexOf(firstSample, 4);
        QVERIFY2(second > 0, "the second pass's sound is not in the output");
        QCOMPARE(second % 4, 0);
        QCOMPARE(got.left(second), range.left(second));
        const QByteArray tail = got.mid(second);
        QVERIFY2(tail.size() <= range.size(), "more than a pass of sound after the second start");
        QCOMPARE(tail, range.left(tail.size()));
    }

    // Opening the clip's sound stops the play-sound sound.
    void playStopsThePlaySoundSound()
    {
        const QString out = openDisk("effect.raw");
        QVERIFY(!out.isEmpty());
        const QString wav = dir_.filePath("long.wav");
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(waveFile(u8Ramp(22050 * 3), 22050));
        f.close();
        QVERIFY(platform::audio::playSound(wav, platform::audio::SND_ASYNC));
        QVERIFY(platform::audio::soundPlaying());
        TAudioPlay a;
        QVERIFY(a.Play(&window_, u8_, 0, 2000));
        QVERIFY(!platform::audio::soundPlaying());
        a.Stop();
        platform::audio::close();
    }

    // No audio device: the sound cannot play and the frames run silently, on time.
    void silentWhenSoundCannotPlay()
    {
        platform::audio::close();
        QWidget form;
        form.show();
        auto* p = new TAviPlayer(&form);
        p->setTransparent(false);
        p->show();
        avitest::Recorder r;
        r.attach(*p);
        p->setFileName(s16Path_);
        p->setRepetitions(1);
        p->setActive(true);
        QVERIFY(!p->audioPlayer().deviceOpen());
        QVERIFY(platform::waitUntil([&] { return !p->Active(); }, 3000));
        QCOMPARE(r.events(), QString("Open Stop Start Stop"));
        QVERIFY(r.playedFrames().size() >= 3);
        // The clock does not wait for the sound: the pass ends after its five ticks (never
        // before), at the stop frame; how late under load is the benchmark's.
        const qint64 stopAt = *r.timeOfLast("Stop") - *r.timeOf("Start");
        QVERIFY2(stopAt >= 995, qPrintable(QString("stopped at %1 ms").arg(stopAt)));
        QCOMPARE(p->CurrentFrame(), 4);
    }

    // A player destroyed while its sound plays closes its device first: nothing leaks and no
    // report reaches it afterwards.
    void destroyWhileSounding()
    {
        const QString out = openDisk("destroy.raw");
        QVERIFY(!out.isEmpty());
        QWidget form;
        form.show();
        auto* p = new TAviPlayer(&form);
        p->show();
        p->setFileName(s16Path_);
        int events = 0;
        p->OnStop = [&](QObject*) { ++events; };
        p->OnClose = [&](QObject*) { ++events; };
        p->setActive(true);
        QVERIFY(p->audioPlayer().buffersInFlight() > 0);
        QTest::qWait(150);
        events = 0;
        delete p;
        QTest::qWait(150);
        QCOMPARE(events, 0);
        platform::audio::close();
    }
};

QZ_TEST_MAIN(TestSound)
#include "test_sound.moc"
