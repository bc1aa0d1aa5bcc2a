// Wave output device: buffers done in order, exact gapless output, conversion, pause and reset.
#include "platform/Audio.h"
#include "platform/AudioInternal.h"
#include "platform/WaveOut.h"
#include "platform/Wait.h"
#include "AudioFixtures.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace platform;
using namespace audiotest;

namespace {

// Reports of one open, in arrival order.
struct DoneLog {
    QVector<quintptr> users;
    QVector<int> atOutputMs;   // how much output the disk driver had written at each report
    QString output;
    WaveOut::DoneHandler handler()
    {
        return [this](quintptr u) {
            users.append(u);
            if (!output.isEmpty())
                atOutputMs.append(outputMs(output));
        };
    }
};

// Deterministic noise without zero samples, so that the sent bytes can be found in the output.
QByteArray noise(int frames, quint32& seed)
{
    QByteArray out(frames * audio::kFrameBytes, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(out.data());
    for (int i = 0; i < frames * audio::kChannels; ++i) {
        seed = seed * 1664525u + 1013904223u;
        qint16 v = qint16((seed >> 16) % 20000) - 10000;
        s[i] = v ? v : 1;
    }
    return out;
}

// The disk driver's output without the silent frames before and after what was sent.
QByteArray sentPart(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray b = f.readAll();
    b.truncate(b.size() / audio::kFrameBytes * audio::kFrameBytes);
    const QByteArray zero(audio::kFrameBytes, '\0');
    qsizetype from = 0, to = b.size();
    while (from < to && b.mid(from, audio::kFrameBytes) == zero)
        from += audio::kFrameBytes;
    while (to > from && b.mid(to - audio::kFrameBytes, audio::kFrameBytes) == zero)
        to -= audio::kFrameBytes;
    return b.mid(from, to - from);
}

}  // namespace

class TestAudioWaveOut : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void cleanup()
    {
        audio::close();
        audio::setReleaseDelay(audio::kReleaseDelayMs);
    }

    // Buffers in the device's own format come back done in order, and the output holds
    // exactly the bytes sent, without a gap between buffers.
    void buffersDoneInOrderAndOutputExact()
    {
        const QString out = path("exact.raw");
        QVERIFY(openDisk(out));
        WaveOut wave;
        DoneLog log;
        QVERIFY(wave.open({audio::kRate, 2, 16}, this, log.handler()));
        QVERIFY(wave.isOpen());
        quint32 seed = 7;
        QByteArray sent;
        for (int i = 1; i <= 6; ++i) {
            const QByteArray b = noise(audio::kRate / 20, seed);   // 50 ms each
            sent += b;
            QVERIFY(wave.write(b, quintptr(i)));
        }
        QVERIFY(wave.write(QByteArray(3, 'x'), 7));                 // less than a frame: nothing to play
        QVERIFY(waitUntil([&] { return log.users.size() == 7; }, 3000));
        QCOMPARE(log.users, (QVector<quintptr>{1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(wave.pendingBuffers(), 0);
        QVERIFY(wave.positionMs() >= 300);
        QVERIFY(waitOutput(out, 60));
        wave.close();
        QVERIFY(!wave.isOpen());
        QVERIFY(!wave.write(sent, 8));
        audio::close();

        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QVERIFY(written.indexOf(sent) >= 0);
    }

    // Other formats are converted: the tone keeps its pitch and its length.
    void formatsAreConverted_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<double>("freq");
        QTest::newRow("22050 Hz 8-bit mono") << 22050 << 1 << 8 << 600.0;
        QTest::newRow("11025 Hz 16-bit stereo") << 11025 << 2 << 16 << 1000.0;
        QTest::newRow("48000 Hz 16-bit mono") << 48000 << 1 << 16 << 440.0;
        QTest::newRow("8000 Hz 8-bit stereo") << 8000 << 2 << 8 << 300.0;
    }
    void formatsAreConverted()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(double, freq);
        const QString out = path(QStringLiteral("fmt%1.raw").arg(rate));
        QVERIFY(openDisk(out));
        WaveOut wave;
        DoneLog log;
        log.output = out;
        QVERIFY(wave.open({rate, channels, bits}, this, log.handler()));
        const QByteArray tone = sinePcm(rate, channels, bits, freq, 450);
        const int third = tone.size() / 3 / (channels * bits / 8) * (channels * bits / 8);
        const int start = outputMs(out);
        QVERIFY(wave.write(tone.left(third), 1));
        QVERIFY(wave.write(tone.mid(third, third), 2));
        QVERIFY(wave.write(tone.mid(2 * third), 3));
        QVERIFY(waitUntil([&] { return log.users.size() == 3; }, 3000));
        QCOMPARE(log.users, (QVector<quintptr>{1, 2, 3}));
        for (int k = 0; k < 3; ++k)   // not reported before it was played
            QVERIFY2(log.atOutputMs[k] >= start + 150 * (k + 1) - 50,
                     qPrintable(QStringLiteral("buffer %1 done at %2 ms, start %3").arg(k + 1).arg(log.atOutputMs[k]).arg(start)));
        QVERIFY(waitOutput(out, 100));
        audio::close();

        const auto segs = segments(leftChannel(out), {{'T', freq}});
        QVERIFY2(labels(segs) == "sTs" || labels(segs) == "Ts", qPrintable(describe(segs)));
        const Segment& t = segs[labels(segs).indexOf('T')];
        QVERIFY2(qAbs(t.lengthMs - 450) <= 40, qPrintable(describe(segs)));
    }

    // Paused output holds its buffers; restart plays them; reset drops the rest, reporting
    // each done in order, and the output falls silent.
    void pauseRestartReset()
    {
        const QString out = path("pause.raw");
        QVERIFY(openDisk(out));
        WaveOut wave;
        DoneLog log;
        QVERIFY(wave.open({22050, 1, 16}, this, log.handler()));
        wave.pause();
        QVERIFY(wave.write(sinePcm(22050, 1, 16, 700, 200), 1));
        QVERIFY(wave.write(sinePcm(22050, 1, 16, 700, 200), 2));
        QVERIFY(waitOutput(out, 250));
        QVERIFY(log.users.isEmpty());
        QCOMPARE(wave.positionMs(), 0);
        QCOMPARE(wave.pendingBuffers(), 2);

        wave.restart();
        QVERIFY(waitUntil([&] { return log.users.size() == 2; }, 3000));
        for (int i = 3; i <= 5; ++i)
            QVERIFY(wave.write(sinePcm(22050, 1, 16, 300, 300), quintptr(i)));
        QVERIFY(waitUntil([&] { return log.users.size() == 3; }, 3000));
        const int markReset = outputMs(out);
        wave.reset();
        QCOMPARE(wave.pendingBuffers(), 0);
        QCOMPARE(wave.positionMs(), 0);
        QVERIFY(waitUntil([&] { return log.users.size() == 5; }, 1000));
        QCOMPARE(log.users, (QVector<quintptr>{1, 2, 3, 4, 5}));
        QVERIFY(waitOutput(out, 200));
        audio::close();

        const auto segs = segments(leftChannel(out), {{'A', 300}, {'C', 700}});
        QCOMPARE(labels(segs), QByteArray("sCAs"));
        QVERIFY2(qAbs(segs[1].lengthMs - 400) <= 40, qPrintable(describe(segs)));
        // The first 300 ms buffer is heard whole before its report; the reset cuts the rest.
        QVERIFY2(segs[2].lengthMs >= 280, qPrintable(describe(segs)));
        QVERIFY2(followsMark(segs[2].startMs + segs[2].lengthMs, markReset),
                 qPrintable(describe(segs) + QString::number(markReset)));
        QVERIFY2(segs[0].lengthMs >= 240, qPrintable(describe(segs)));   // silent while paused
    }

    // A paused queue does not hold the device; across its release the queue, the position and
    // the reports stay, and after restart() the output goes on exactly where it stopped.
    void pausedQueueOutlastsARelease()
    {
        const QString out = path("paused.raw");
        audio::setReleaseDelay(300);
        QVERIFY(openDisk(out));
        WaveOut wave;
        DoneLog log;
        QVERIFY(wave.open({audio::kRate, 2, 16}, this, log.handler()));
        quint32 seed = 11;
        QByteArray sent;
        for (int i = 1; i <= 6; ++i) {
            const QByteArray b = noise(audio::kRate / 10, seed);   // 100 ms each
            sent += b;
            QVERIFY(wave.write(b, quintptr(i)));
        }
        QZ_TRY_VERIFY(log.users.size() >= 2);
        wave.pause();
        const qint64 pausedAt = wave.positionMs();
        const int pending = wave.pendingBuffers();
        QVERIFY(pending > 0);
        QZ_TRY_VERIFY(!audio::detail::deviceHeld());
        QCOMPARE(wave.positionMs(), pausedAt);
        QCOMPARE(wave.pendingBuffers(), pending);
        QCOMPARE(log.users.size(), 6 - pending);
        const QByteArray before = sentPart(out);   // the file is written anew

        wave.restart();
        QVERIFY(audio::detail::deviceHeld());
        QZ_TRY_VERIFY(log.users.size() == 6);
        QCOMPARE(log.users, (QVector<quintptr>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(wave.positionMs(), 600);
        QZ_TRY_VERIFY(!audio::detail::deviceHeld());   // ran dry: released again
        const QByteArray after = sentPart(out);
        QVERIFY2(!before.isEmpty() && !after.isEmpty() && before + after == sent,
                 qPrintable(QStringLiteral("%1 + %2 bytes of %3").arg(before.size()).arg(after.size()).arg(sent.size())));
    }

    // Reports reach the handler of the open they were written under, also after a new open;
    // a destroyed context drops them; the device's release resets the queue.
    void reportsFollowTheirOpen()
    {
        QVERIFY(openDisk(path("reports.raw")));
        WaveOut wave;
        DoneLog first, second, third;
        QVERIFY(wave.open({22050, 1, 8}, this, first.handler()));
        QVERIFY(wave.write(sinePcm(22050, 1, 8, 300, 2000), 1));
        QVERIFY(wave.write(sinePcm(22050, 1, 8, 300, 2000), 2));
        QVERIFY(wave.open({11025, 1, 8}, this, second.handler()));   // closes the first open
        QVERIFY(wave.write(sinePcm(11025, 1, 8, 300, 50), 10));
        QVERIFY(waitUntil([&] { return first.users.size() == 2 && second.users.size() == 1; }, 3000));
        QCOMPARE(first.users, (QVector<quintptr>{1, 2}));
        QCOMPARE(second.users, (QVector<quintptr>{10}));

        auto* context = new QObject;
        QVERIFY(wave.open({22050, 1, 8}, context, third.handler()));
        QVERIFY(wave.write(sinePcm(22050, 1, 8, 300, 2000), 20));
        wave.close();
        delete context;   // its queued reports go with it
        processMessages();
        QVERIFY(third.users.isEmpty());

        QVERIFY(wave.open({22050, 1, 8}, this, third.handler()));
        QVERIFY(wave.write(sinePcm(22050, 1, 8, 300, 2000), 30));
        audio::close();
        QVERIFY(waitUntil([&] { return third.users.size() == 1; }, 1000));
        QCOMPARE(third.users.first(), quintptr(30));
        QVERIFY(!wave.write(sinePcm(22050, 1, 8, 300, 50), 31));
        QVERIFY(openDisk(path("reports2.raw")));
        QVERIFY(wave.write(sinePcm(22050, 1, 8, 300, 50), 32));
        QVERIFY(waitUntil([&] { return third.users.size() == 2; }, 3000));
        QCOMPARE(third.users.last(), quintptr(32));
    }
};

QZ_TEST_MAIN(TestAudioWaveOut)
#include "test_audio_waveout.moc"
