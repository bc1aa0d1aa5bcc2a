// The animation control: opening, the run of Active, restart rules, drawing options.
#include "aviwriter/AviWriter.h"
#include "platform/MediaAnimate.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

using platform::TAnimate;

namespace {

// The red and green channels wrap modulo 256, and blue falls by 9 per frame, so blue alone tells
// frames 0 to 28 apart. For example, frame 0 is (0, 40, 255) and frame 23 is (83, 85, 48).
QRgb colourOf(int i)  // colour of frame i (0-based), all distinct
{
    return qRgb((i * 37) % 256, (i * 91 + 40) % 256, 255 - i * 9);
}

// A clip whose frame i is filled with colourOf(i); with keyed, the top-left quarter of every
// frame is the key colour (navy).
aviwriter::Clip solidClip(int frames, int rate, QSize size = QSize(32, 24), bool keyed = false)
{
    aviwriter::Clip c;
    c.format = aviwriter::VideoFormat::Pal8;
    c.rate = quint32(rate);
    // Palette entry 0 is the navy key, and frame i's fill goes in at entry i + 1. Every colour
    // drawn therefore has an exact palette entry in the Pal8 clip.
    c.palette.append(qRgb(0, 0, 128));
    for (int i = 0; i < frames; ++i) {
        c.palette.append(colourOf(i));
        QImage img(size, QImage::Format_RGB32);
        img.fill(colourOf(i));
        if (keyed) {
            QPainter p(&img);
            // For the default 32x24 size, this paints the 16x12 block at the origin.
            p.fillRect(0, 0, size.width() / 2, size.height() / 2, QColor(0, 0, 128));
        }
        c.frames.append(img);
    }
    return c;
}

// Counts the paints and the frames they showed.
class Probe : public TAnimate {
public:
    using TAnimate::TAnimate;
    // Each entry is the frame number current when a paint began, recorded before the base class
    // draws.
    QList<int> painted;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        painted.append(CurrentFrame());
        TAnimate::paintEvent(e);
    }
};

QRgb centre(QWidget& w)
{
    // Setting the alpha bits makes the grabbed pixel comparable with qRgb values, which always
    // carry full alpha.
    return w.grab().toImage().pixel(w.width() / 2, w.height() / 2) | 0xff000000u;
}

}  // namespace

class TestMediaAnimate : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString clip24_, clipKeyed_;

    QString write(const QString& name, const aviwriter::Clip& c)
    {
        const QString path = dir_.filePath(name);
        QString err;
        if (!aviwriter::write(path, c, &err))
            qFatal("fixture %s: %s", qPrintable(name), qPrintable(err));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        clip24_ = write("c24.avi", solidClip(24, 50));  // 20 ms a frame
        // Two keyed frames at 10 a second; the drawing-option test below reads its pixels.
        clipKeyed_ = write("keyed.avi", solidClip(2, 10, QSize(32, 24), true));
    }

    void openResetsLimitsAndFiresOpenFirst()
    {
        TAnimate a;
        // The limits and transparency are set before any clip is open. This shows that opening
        // replaces the limits, and that the centre pixel is the frame's own colour.
        a.setStartFrame(3);
        a.setStopFrame(8);
        a.setTransparent(false);
        int startSeen = -1, stopSeen = -1, opens = 0;
        a.OnOpen = [&](QObject* sender) {
            QCOMPARE(sender, &a);
            ++opens;
            startSeen = a.StartFrame();
            stopSeen = a.StopFrame();
        };
        a.setFileName(clip24_);
        // OnOpen ran inside setFileName, and at that point the limits already read as the clip's
        // full range.
        QCOMPARE(opens, 1);  // before the setter returned
        // Frame numbers are 1-based: the first frame is 1 and the last is 24, the frame count.
        QCOMPARE(startSeen, 1);
        QCOMPARE(stopSeen, 24);
        QCOMPARE(a.FrameCount(), 24);
        QCOMPARE(a.CurrentFrame(), 1);
        // At 50 frames a second, the period is 1000 / 50 = 20 ms.
        QCOMPARE(a.FramePeriodMs(), 20);
        QCOMPARE(a.size(), QSize(32, 24));  // AutoSize by default
        QCOMPARE(centre(a), colourOf(0));   // the first frame shows at once
        QVERIFY(!a.Active());
    }

    void badClipsThrow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("text") << "text";
        QTest::newRow("no frames") << "empty";
        QTest::newRow("truncated") << "truncated";
    }
    void badClipsThrow()
    {
        QFETCH(QString, kind);
        // For "missing", nothing is written, so the path names no file.
        QString path = dir_.filePath("bad_" + kind + ".avi");
        if (kind == "text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just some text, not a clip\n");
        } else if (kind == "empty") {
            auto c = solidClip(0, 10);
            c.size = QSize(16, 16);
            path = write("bad_empty.avi", c);
        } else if (kind == "truncated") {
            const QByteArray all = aviwriter::build(solidClip(24, 10));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Only the first 300 bytes of a 24-frame clip are kept, so the file ends part way
            // through.
            f.write(all.left(300));
        }

        TAnimate a;
        // The good clip opened first lets the checks below prove that a failed open also drops the
        // clip that was already open.
        a.setFileName(clip24_);  // a good clip first: a failed open leaves none
        int opens = 0;
        a.OnOpen = [&](QObject*) { ++opens; };
        QVERIFY_THROWS_EXCEPTION(platform::EAnimateError, a.setFileName(path));
        QCOMPARE(opens, 0);
        QVERIFY(!a.isOpen());
        QCOMPARE(a.FrameCount(), 0);
        // With no clip, starting the animation throws and Active stays false.
        QVERIFY_THROWS_EXCEPTION(platform::EAnimateError, a.setActive(true));
        QVERIFY(!a.Active());
        a.setActive(false);  // stopping a control without a clip is harmless
    }

    void runPlaysToTheEndAndKeepsTheLastFrame()
    {
        Probe a;
        a.setTransparent(false);
        a.setFileName(clip24_);
        a.setRepetitions(1);
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&a));
        int starts = 0, stops = 0;
        a.OnStart = [&](QObject*) { ++starts; };
        a.OnStop = [&](QObject*) { ++stops; };
        // This discards the paints caused by showing the window, so only the run's own paints are
        // counted.
        a.painted.clear();

        QElapsedTimer t;
        t.start();
        a.setActive(true);
        QVERIFY(a.Active());
        QCOMPARE(a.CurrentFrame(), 1);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!a.Active(), 5000);
        // 24 frames of 20 ms each; a timer tick may come a little early.
        QVERIFY2(t.elapsed() >= 24 * 20 - 24, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(starts, 1);
        QCOMPARE(stops, 1);
        QCOMPARE(a.CurrentFrame(), 24);
        QCOMPARE(centre(a), colourOf(23));
        // The paints followed the clip forward.
        QVERIFY(a.painted.size() > 5);
        // Ascending order means no paint ever showed an earlier frame than the one before it.
        QVERIFY(std::is_sorted(a.painted.begin(), a.painted.end()));
        QCOMPARE(a.painted.last(), 24);

        // Active again starts a new run from the first frame.
        a.setActive(true);
        QVERIFY(a.Active());
        // The frame goes back to 1 and is drawn during the setter itself, before any timer tick.
        QCOMPARE(a.CurrentFrame(), 1);
        QCOMPARE(centre(a), colourOf(0));
        QZ_TRY_VERIFY_WITH_TIMEOUT(!a.Active(), 5000);
        QCOMPARE(starts, 2);
    }

    void activeWhilePlayingChangesNothing()
    {
        TAnimate a;
        a.setFileName(clip24_);
        a.setRepetitions(1);
        int starts = 0;
        a.OnStart = [&](QObject*) { ++starts; };
        a.setActive(true);
        QZ_TRY_VERIFY_WITH_TIMEOUT(a.CurrentFrame() >= 6, 5000);
        const int before = a.CurrentFrame();
        // This second setActive(true) comes mid-run, after frame 6 has been reached.
        a.setActive(true);
        QVERIFY(a.Active());
        QVERIFY(a.CurrentFrame() >= before);  // not taken back to the start
        QCOMPARE(starts, 1);

        // Stopping holds the frame that was showing.
        QZ_TRY_VERIFY_WITH_TIMEOUT(a.CurrentFrame() >= 12, 5000);
        a.setActive(false);
        const int held = a.CurrentFrame();
        QVERIFY(held >= 12 && held < 24);
        // 80 ms is four frame periods; an unchanged frame after this wait shows that the timer
        // really stopped.
        QTest::qWait(80);
        QCOMPARE(a.CurrentFrame(), held);
        QVERIFY(!a.Active());
    }

    void repetitions()
    {
        TAnimate a;
        a.setFileName(clip24_);
        // The run covers frames 20 to 22, three frames of 20 ms each, repeated three times.
        a.setStartFrame(20);
        a.setStopFrame(22);
        a.setRepetitions(3);
        QList<int> seen;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            if (seen.isEmpty() || seen.last() != a.CurrentFrame())
                seen.append(a.CurrentFrame());
        });
        // Sampling every 2 ms is far quicker than the 20 ms frame, and equal neighbours are not
        // appended. So each count of 20 marks one entry into the run's first frame.
        sample.start(2);
        a.setActive(true);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!a.Active(), 5000);
        QCOMPARE(a.CurrentFrame(), 22);
        QCOMPARE(seen.count(20), 3);  // three runs of 20..22
        // Frame 23 never appears, so playback never passed the stop frame.
        QCOMPARE(seen.count(23), 0);

        // 0 plays for ever.
        a.setRepetitions(0);
        a.setActive(true);
        // Three repetitions would end in 3 * 3 * 20 = 180 ms. The 100 ms margin shows that 0 keeps
        // playing beyond that.
        QTest::qWait(3 * 3 * 20 + 100);
        QVERIFY(a.Active());
        a.setActive(false);
        QVERIFY(!a.Active());
    }

    void hiddenControlDecodesNothing()
    {
        QWidget parent;
        parent.resize(100, 100);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        TAnimate a(&parent);
        a.setTransparent(false);
        a.setVisible(false);
        a.setFileName(clip24_);
        a.setRepetitions(1);
        a.setActive(true);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!a.Active(), 5000);
        // While hidden, the whole run advanced the frame number without decoding a single frame.
        QCOMPARE(a.framesDecoded(), 0);
        a.setVisible(true);
        // Once shown, the control decodes and draws the frame the run ended on, frame 24.
        QCOMPARE(centre(a), colourOf(23));
        QVERIFY(a.framesDecoded() >= 1);
    }

    void centreColourAndTransparency()
    {
        QWidget parent;
        parent.resize(100, 80);
        parent.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor(200, 10, 10));
        parent.setPalette(pal);
        TAnimate a(&parent);
        a.setAutoSize(false);
        // The control is 64x48 and the clip is 32x24, so when centred the frame starts at (16,
        // 12).
        a.setGeometry(0, 0, 64, 48);
        a.setTransparent(false);
        a.setCenter(true);
        a.setColor(QColor(64, 160, 224));
        a.setFileName(clipKeyed_);
        // With AutoSize off, opening the clip leaves the set geometry alone.
        QCOMPARE(a.size(), QSize(64, 48));

        QImage img = parent.grab().toImage();
        QCOMPARE(img.pixel(2, 2) | 0xff000000u, qRgb(64, 160, 224));  // around the frame
        // The point (36, 32) lies inside the frame but outside its key quarter, which covers (16,
        // 12) to (31, 23) here.
        QCOMPARE(img.pixel(16 + 20, 12 + 20) | 0xff000000u, colourOf(0));
        // When not transparent, the key colour is drawn as navy, like any other palette colour.
        QCOMPARE(img.pixel(16 + 4, 12 + 4) | 0xff000000u, qRgb(0, 0, 128));  // key drawn as is

        a.setCenter(false);
        img = parent.grab().toImage();
        // The frame now sits at the origin. Its key quarter ends at x = 16, so (20, 20) shows the
        // frame colour.
        QCOMPARE(img.pixel(20, 20) | 0xff000000u, colourOf(0));
        // The point (40, 30) lies beyond the 32x24 frame, so it shows the control's own colour.
        QCOMPARE(img.pixel(40, 30) | 0xff000000u, qRgb(64, 160, 224));

        a.setTransparent(true);
        img = parent.grab().toImage();
        // Transparent mode lets the parent's red show through both the key pixels and the area
        // outside the frame.
        QCOMPARE(img.pixel(4, 4) | 0xff000000u, qRgb(200, 10, 10));   // key shows the parent
        QCOMPARE(img.pixel(40, 30) | 0xff000000u, qRgb(200, 10, 10));  // no background fill
        QCOMPARE(img.pixel(20, 20) | 0xff000000u, colourOf(0));
    }

    void emptyNameCloses()
    {
        TAnimate a;
        a.setFileName(clip24_);
        int closes = 0;
        a.OnClose = [&](QObject*) { ++closes; };
        // An empty file name closes the clip, fires OnClose once, and resets the current frame to
        // 0.
        a.setFileName(QString());
        QVERIFY(!a.isOpen());
        QCOMPARE(closes, 1);
        QCOMPARE(a.CurrentFrame(), 0);
    }
};

QZ_TEST_MAIN(TestMediaAnimate)
#include "test_media_animate.moc"
