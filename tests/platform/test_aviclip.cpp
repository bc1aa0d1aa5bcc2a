// Clip reader tests on clips written by the AVI writer (and one re-encoded by the ffmpeg CLI).
#include "aviwriter/AviWriter.h"
#include "platform/AviClip.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using platform::AviClip;

namespace {

// Sixteen colours; the key colour magenta sits beside near twins that must stay apart.
QVector<QRgb> palette()
{
    QVector<QRgb> p;
    // Thirteen spread colours come first, and each component stays within 0..255: at i = 12, 12 *
    // 19 = 228 and 250 - 12 * 17 = 46, and the blue term is masked.
    for (int i = 0; i < 13; ++i)
        p.append(qRgb(i * 19, 250 - i * 17, (i * 53) & 0xff));
    // Indices 13 to 15 hold the key colour and two twins that differ from it by one, in blue or in
    // red. Frames cycle the corner through all three, so a decoder that merges near colours fails
    // the pixel compare.
    p.append(qRgb(255, 0, 255));
    p.append(qRgb(255, 0, 254));
    p.append(qRgb(254, 0, 255));
    return p;
}

// Frame i: background, a moving block, a key-colour corner at the bottom left, a row of stripes.
QImage paletteFrame(int i, QSize size)
{
    const QVector<QRgb> pal = palette();
    QImage img(size, QImage::Format_RGB32);
    // Background and block use only indices below 13. The stripe row at y 1 uses all sixteen
    // through (x + i) % 16 and covers every even x, which with the odd width of 33 also reaches
    // the last column, 32.
    img.fill(pal[i % 13]);
    QPainter p(&img);
    p.fillRect((i * 3) % size.width(), 4, 6, 5, QColor(pal[(i + 5) % 13]));
    p.fillRect(0, size.height() - 3, 4, 3, QColor(pal[13 + i % 3]));
    for (int x = 0; x < size.width(); x += 2)
        img.setPixel(x, 1, pal[(x + i) % 16]);
    return img;
}

// Frame i for run-length deltas: a still background with a block that travels past x 255,
// lone pixels at row ends, a key-colour corner, and long unchanged runs between them.
QImage rleFrame(int i, QSize size)
{
    const QVector<QRgb> pal = palette();
    QImage img(size, QImage::Format_RGB32);
    img.fill(pal[0]);
    QPainter p(&img);
    // The block starts at x 10 + 25 * i, so frame 11 puts it at 285..293, beyond 255. Its palette
    // index cycles through 1..5.
    p.fillRect(10 + 25 * i, 5, 9, 8, QColor(pal[1 + i % 5]));
    p.fillRect(0, size.height() - 3, 4, 3, QColor(pal[13 + i % 3]));
    p.end();
    // The lone pixel in the last column alternates between indices 6 and 7 from frame to frame.
    // The one at 270,35 is index 9 except in frame 2, where it is index 8, so frames 2 and 3
    // differ there.
    img.setPixel(size.width() - 1, 30, pal[6 + i % 2]);
    img.setPixel(270, 35, pal[i == 2 ? 8 : 9]);
    return img;
}

// Each channel depends on the frame number, and the red term moves by 11 per frame, so every pixel
// changes from one frame to the next.
QImage trueColourFrame(int i, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + i * 11) & 0xff, (y * 13 + i) & 0xff, (x * y + i * 29) & 0xff));
    return img;
}

// Byte i is (7i + i/13 + seed) mod 256. The i/13 term shifts the sequence so it does not repeat
// every 256 bytes, and the seed tells the buffers apart.
QByteArray pattern(int bytes, int seed)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 7 + i / 13 + seed) & 0xff);
    return b;
}

// Reads the four bytes from at as a little-endian unsigned value, which is the byte order of RIFF
// fields. The caller keeps at + 4 within the array.
quint32 le32At(const QByteArray& b, int at)
{
    const uchar* u = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// First differing pixel, or an empty string when the images are equal.
QString difference(const QImage& got, const QImage& want)
{
    // Checks run from coarse to fine, so a null, wrongly formatted or wrongly sized frame is
    // reported before any pixel. Pixels are compared row by row, and the message shows both values
    // in hex.
    if (got.isNull())
        return QStringLiteral("null frame");
    if (got.format() != QImage::Format_RGB32)
        return QStringLiteral("format %1").arg(int(got.format()));
    if (got.size() != want.size())
        return QStringLiteral("size %1x%2").arg(got.width()).arg(got.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                return QStringLiteral("pixel %1,%2 is %3, want %4")
                    .arg(x).arg(y).arg(got.pixel(x, y), 8, 16).arg(want.pixel(x, y), 8, 16);
    return QString();
}

// Holds where a clip was written and the description used to write it. frames[i] is the picture
// expected at the clip's startFrame plus i.
struct Fixture {
    QString path;
    aviwriter::Clip clip;  // what was written (frames as expected by position)
};

}  // namespace

class TestAviClip : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Filled by initTestCase and keyed by clip name. The zmbv entry exists only when ffmpeg was
    // found, and readsClip checks for it before running that row.
    QMap<QString, Fixture> clips_;
    QString ffmpeg_;

    // Writes the clip into the temporary directory and records it. A failed write ends the whole
    // run through qFatal, since every later test reads these files.
    QString writeClip(const QString& name, const aviwriter::Clip& clip)
    {
        const QString path = dir_.filePath(name + ".avi");
        QString error;
        if (!aviwriter::write(path, clip, &error))
            qFatal("cannot write %s: %s", qPrintable(name), qPrintable(error));
        clips_[name] = {path, clip};
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QSize size(33, 21);  // odd sizes: padded DIB rows

        // Twelve frames at 15 fps with 8-bit mono audio of 22050 * 12 / 15 + 77 = 17717 samples.
        // That is 77 more than the 0.8 s of video, so the audio outlasts the last frame.
        aviwriter::Clip pal8;
        pal8.format = aviwriter::VideoFormat::Pal8;
        pal8.palette = palette();
        pal8.rate = 15;
        for (int i = 0; i < 12; ++i)
            pal8.frames.append(paletteFrame(i, size));
        pal8.audio = aviwriter::Audio{22050, 1, 8, pattern(22050 * 12 / 15 + 77, 1)};
        writeClip("pal8", pal8);

        aviwriter::Clip rgb = pal8;
        rgb.format = aviwriter::VideoFormat::Rgb24;
        rgb.palette.clear();
        // Rate over scale is 1000000 / 83333, about 12 frames per second, a period that is not a
        // whole number of milliseconds.
        rgb.rate = 1000000;
        rgb.scale = 83333;
        rgb.frames.clear();
        for (int i = 0; i < 10; ++i)
            rgb.frames.append(trueColourFrame(i, size));
        rgb.audio = aviwriter::Audio{11025, 2, 16, pattern(11025 * 4, 3)};
        writeClip("rgb24", rgb);

        // RLE8: delta frames, a repeated frame (a zero-length chunk) in the middle and at the end.
        aviwriter::Clip rle = pal8;
        rle.format = aviwriter::VideoFormat::Rle8;
        rle.rate = 10;
        rle.audio.reset();
        rle.frames.clear();
        for (int i : {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11})
            rle.frames.append(rleFrame(i, QSize(300, 40)));  // rows wider than one delta step
        writeClip("rle8", rle);

        // Keeps pal8's first seven frames but numbers them from 5. readsClip therefore asks for
        // frames 5 to 11, and frames 4 and 12 must come back null.
        aviwriter::Clip start = pal8;
        start.startFrame = 5;
        start.audio.reset();
        start.frames = pal8.frames.mid(0, 7);
        writeClip("start5", start);

        ffmpeg_ = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (!ffmpeg_.isEmpty()) {
            // A key frame every four frames, so seeks land before the wanted frame.
            const QString out = dir_.filePath("zmbv.avi");
            QProcess p;
            // -c:a copy keeps the audio bytes, and the expectation stays the pal8 clip, so the
            // re-encoded frames must match the originals pixel for pixel.
            p.start(ffmpeg_, {"-v", "error", "-y", "-i", clips_["pal8"].path, "-c:v", "zmbv", "-g", "4", "-c:a",
                              "copy", out});
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            clips_["zmbv"] = {out, pal8};
        }
    }

    void writerIsDeterministicAndStrict()
    {
        const aviwriter::Clip& c = clips_["rle8"].clip;
        const QByteArray a = aviwriter::build(c);
        QCOMPARE(aviwriter::build(c), a);
        QVERIFY(a.contains(QByteArray("00dc\0\0\0\0", 8)));  // the repeated frame

        // One changed pixel far right: the delta frame skips to it instead of repeating the picture.
        aviwriter::Clip one = c;
        one.frames = {rleFrame(0, QSize(300, 40)), rleFrame(0, QSize(300, 40))};
        one.frames[1].setPixel(290, 20, palette()[3]);
        const QByteArray b = aviwriter::build(one);
        // Finds the movi list, then the first frame chunk after it, then searches past that
        // chunk's 8-byte header for the next 00dc id. The four bytes after that id are the second
        // chunk's size.
        const int second = b.indexOf("00dc", b.indexOf("00dc", b.indexOf("movi")) + 8);
        QVERIFY(second > 0);
        // A size of at most 16 bytes is reachable only when the unchanged picture is skipped
        // rather than encoded again.
        QVERIFY2(le32At(b, second + 4) <= 16, qPrintable(QString::number(le32At(b, second + 4))));

        aviwriter::Clip bad = c;
        // qRgb(1, 2, 3) is not among the sixteen palette entries, so build must return an empty
        // result and name the palette in its error.
        bad.frames[3].setPixel(2, 2, qRgb(1, 2, 3));
        QString error;
        QVERIFY(aviwriter::build(bad, &error).isEmpty());
        QVERIFY(error.contains("palette"));
    }

    void readsClip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("cap");
        // Each clip is read twice. With the default memory cap all frames are decoded at open;
        // with a cap of 0 they are decoded on demand, which isPreDecoded must reflect.
        for (const char* name : {"pal8", "rgb24", "rle8", "start5", "zmbv"}) {
            QTest::addRow("%s decoded at open", name) << QString(name) << AviClip::kDefaultMemoryCap;
            QTest::addRow("%s on demand", name) << QString(name) << qint64(0);
        }
    }

    void readsClip()
    {
        QFETCH(QString, name);
        QFETCH(qint64, cap);
        if (!clips_.contains(name))
            QZ_CANNOT_RUN("the ffmpeg program is not installed");
        const Fixture& fx = clips_[name];
        const aviwriter::Clip& src = fx.clip;
        QFile file(fx.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        AviClip clip;
        QVERIFY2(clip.open(fx.path, cap), qPrintable(clip.errorString()));
        QCOMPARE(clip.isPreDecoded(), cap > 0);
        // Offsets 32 and 48 are the main AVI header's microseconds-per-frame and total-frames
        // fields when the header list comes first. The 12-byte RIFF header and 12-byte LIST header
        // are followed by the avih id and size, ending at 32; four 4-byte fields then reach 48.
        QCOMPARE(quint32(clip.microSecPerFrame()), le32At(bytes, 32));
        QCOMPARE(quint32(clip.totalFrames()), le32At(bytes, 48));
        QCOMPARE(clip.totalFrames(), int(src.frames.size()));
        QCOMPARE(clip.frameCount(), int(src.frames.size()));
        QCOMPARE(clip.startFrame(), int(src.startFrame));
        QCOMPARE(clip.frameSize(), src.frames.first().size());
        // The period rounds to the nearest millisecond: for rgb24, (83333 * 1000 + 500000) /
        // 1000000 = 83.
        QCOMPARE(clip.framePeriodMs(), int((src.scale * 1000 + src.rate / 2) / src.rate));

        // Forward, then backward, then far jumps.
        const int n = int(src.frames.size());
        const int s = clip.startFrame();
        QList<int> order;
        for (int i = 0; i < n; ++i)
            order << i;
        for (int i = n - 1; i >= 0; --i)
            order << i;
        // For pal8, n is 12, so after the forward and backward sweeps the jumps visit 6, 0, 11, 1
        // and 10.
        order << n / 2 << 0 << n - 1 << 1 << n - 2;
        for (int i : order) {
            const QString diff = difference(clip.frame(s + i), src.frames[i]);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(diff)));
        }
        QVERIFY(clip.frame(s - 1).isNull());
        QVERIFY(clip.frame(s + n).isNull());

        QCOMPARE(clip.hasAudio(), src.audio.has_value());
        if (src.audio) {
            const aviwriter::Audio& a = *src.audio;
            const int block = a.channels * a.bitsPerSample / 8;
            const platform::AviAudioFormat f = clip.audioFormat();
            QCOMPARE(f.formatTag, 1);
            QCOMPARE(f.sampleRate, a.sampleRate);
            QCOMPARE(f.channels, a.channels);
            QCOMPARE(f.bitsPerSample, a.bitsPerSample);
            QCOMPARE(f.blockAlign, block);
            QCOMPARE(clip.audioStart(), 0);
            // rgb24 holds 44100 bytes in 4-byte blocks, so its length is 11025 samples. Positions
            // and lengths here count blocks, not bytes.
            QCOMPARE(clip.audioLength(), a.samples.size() / block);
            QCOMPARE(clip.audioSamples(0, clip.audioLength()), a.samples);
            QCOMPARE(clip.audioSamples(1000, 333), a.samples.mid(1000 * block, 333 * block));
            // A request running past the end is cut short: asking for 100 samples from five before
            // the end yields only the last five blocks.
            QCOMPARE(clip.audioSamples(clip.audioLength() - 5, 100), a.samples.right(5 * block));
            QVERIFY(clip.audioSamples(clip.audioLength(), 10).isEmpty());
            // Frame 3 starts at 3 periods; the sample then playing follows from the rate.
            const qint64 ms = clip.frameToMs(3);
            // frameToMs rounds up: for rgb24, (3 * 1000 * 83333 + 999999) / 1000000 = 250.
            // audioMsToSample then truncates 250 * 11025 / 1000 to 2756.
            QCOMPARE(ms, (3 * 1000 * qint64(src.scale) + src.rate - 1) / src.rate);
            QCOMPARE(clip.audioMsToSample(ms), ms * a.sampleRate / 1000);
            QCOMPARE(clip.audioSampleToMs(a.sampleRate / 2), 500);
            QCOMPARE(clip.msToFrame(clip.frameToMs(7)), 7);
        }
    }

    void exactPaletteColours()
    {
        AviClip clip;
        QVERIFY(clip.open(clips_["rle8"].path));
        const QImage f = clip.frame(2);
        // Frame 2 of rle8 is rleFrame(2), whose corner is index 15, (254, 0, 255). Frames 1 and 0
        // below give indices 14 and 13.
        QCOMPARE(f.pixel(0, f.height() - 1), qRgb(254, 0, 255));  // the key colour's twin stays itself
        // Reopening with a cap of 0 decodes on demand, so the same colours are checked through
        // that path. f's height still applies because every rle8 frame has 40 rows.
        QVERIFY(clip.open(clips_["rle8"].path, 0));
        QCOMPARE(clip.frame(1).pixel(1, f.height() - 1), qRgb(255, 0, 254));
        QCOMPARE(clip.frame(0).pixel(0, f.height() - 1), qRgb(255, 0, 255));
    }

    void brokenClips_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // empty with missing = the file does not exist
        QTest::addColumn<bool>("missing");
        QTest::addColumn<int>("error");
        const QByteArray good = aviwriter::build(clips_["pal8"].clip);
        const QByteArray rle = aviwriter::build(clips_["rle8"].clip);
        using E = AviClip::Error;
        QTest::newRow("missing") << QByteArray() << true << int(E::NotFound);
        QTest::newRow("empty file") << QByteArray() << false << int(E::NotAvi);
        QTest::newRow("text file") << QByteArray("RIFF is a file format.\nAVI too.\n") << false << int(E::NotAvi);
        QTest::newRow("cut in the header") << good.left(100) << false << int(E::Damaged);
        QTest::newRow("cut in the frames") << good.left(good.size() * 6 / 10) << false << int(E::Damaged);
        QTest::newRow("rle cut in the frames") << rle.left(rle.size() / 2) << false << int(E::Damaged);
        // The file ends right before the idx1 chunk, so the frame data is whole but the index is
        // absent.
        QTest::newRow("cut before the index") << good.left(good.indexOf("idx1")) << false << int(E::Damaged);

        aviwriter::Clip none = clips_["pal8"].clip;
        // With no frames left, the size must be given directly, since no frame can supply it.
        none.size = none.frames.first().size();
        none.frames.clear();
        QTest::newRow("zero frames") << aviwriter::build(none) << false << int(E::NoFrames);

        QByteArray codec = good;
        const int strf = codec.indexOf("strf");
        // biCompression sits 16 bytes into the bitmap header, after biSize, biWidth, biHeight,
        // biPlanes and biBitCount. That header starts after strf's 8-byte id and size.
        codec.replace(strf + 8 + 16, 4, "XQZ9");  // biCompression
        QTest::newRow("unknown codec") << codec << false << int(E::Unsupported);

        // Everything up to the movi id is kept, and the rest is replaced by pattern bytes of equal
        // length. Header sizes therefore still fit the file, but the frame and index contents are
        // meaningless.
        QByteArray noise = good.left(good.indexOf("movi") + 4);
        noise += pattern(good.size() - noise.size(), 9);
        QTest::newRow("noise for frames and index") << noise << false << int(E::Damaged);
    }

    void brokenClips()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, missing);
        QFETCH(int, error);
        const QString path = dir_.filePath(QString("broken-%1.avi").arg(QTest::currentDataTag()));
        if (!missing) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // Each cap is tried on a reader that first opened pal8, so the failed open must also drop
        // the earlier clip: no frames, no audio and isOpen false.
        for (qint64 cap : {AviClip::kDefaultMemoryCap, qint64(0)}) {
            AviClip clip;
            QVERIFY(clip.open(clips_["pal8"].path));
            QVERIFY(!clip.open(path, cap));
            QCOMPARE(int(clip.error()), error);
            QVERIFY(!clip.errorString().isEmpty());
            QVERIFY(!clip.isOpen());
            QCOMPARE(clip.frameCount(), 0);
            QVERIFY(clip.frame(0).isNull());
            QVERIFY(clip.audioSamples(0, 10).isEmpty());
        }
    }
};

QZ_TEST_MAIN(TestAviClip)
#include "test_aviclip.moc"
