// Benchmark: CPU used by seven looping 160 x 200 menu tiles, and decode time per tile frame.
#include "aviwriter/AviWriter.h"
#include "platform/AviClip.h"
#include "shared/AVI_delp.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

namespace {

// A 160 x 200 clip of 24 frames at 10 a second: a ball crossing a striped background.
aviwriter::Clip tileClip(aviwriter::VideoFormat format)
{
    aviwriter::Clip c;
    c.format = format;
    c.rate = 10;
    c.palette = {qRgb(64, 160, 224), qRgb(250, 220, 40), qRgb(200, 40, 40), qRgb(20, 20, 90)};
    for (int i = 0; i < 24; ++i) {
        QImage img(160, 200, QImage::Format_RGB32);
        img.fill(c.palette[0]);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Stripes 6 px tall start every 20 px, so rows 0-5, 20-25 and so on down to 180-185: ten
        // stripes per frame.
        for (int y = 0; y < 200; y += 20)
            p.fillRect(0, y, 160, 6, QColor(c.palette[3]));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(c.palette[1]));
        // The ball's centre moves 5 px right and down per frame, from (20,40) in frame 0 to
        // (135,155) in frame 23. With radius 18 it stays inside the 160 x 200 frame.
        p.drawEllipse(QPoint(20 + i * 5, 40 + i * 5), 18, 18);
        p.setBrush(QColor(c.palette[2]));
        // The square moves only across, 3 px per frame: its left edge runs from x 10 to x 79 over
        // the 24 frames.
        p.drawRect(10 + i * 3, 150, 30, 30);
        c.frames.append(img);
    }
    return c;
}

double decodeMsPerFrame(const QString& path)
{
    platform::AviClip clip;
    // A clip that cannot be opened gives -1, which the caller prints as the decode time.
    if (!clip.open(path, 0))
        return -1;
    QElapsedTimer t;
    t.start();
    int frames = 0;
    // Twenty passes over every frame from startFrame: a 24-frame clip makes 480 decodes. The total
    // time is divided by that count to give the average per frame.
    for (int pass = 0; pass < 20; ++pass)
        for (int n = clip.startFrame(); n < clip.startFrame() + clip.frameCount(); ++n, ++frames)
            clip.frame(n);
    return double(t.nsecsElapsed()) / 1e6 / frames;
}

}  // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps a QT_QPA_PLATFORM already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;

    struct Kind {
        const char* name;
        aviwriter::VideoFormat format;
    } kinds[] = {{"rle8", aviwriter::VideoFormat::Rle8}, {"pal8", aviwriter::VideoFormat::Pal8}};

    for (const Kind& k : kinds) {
        const QString path = dir.filePath(QString("tile_%1.avi").arg(k.name));
        if (!aviwriter::write(path, tileClip(k.format))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s 160x200: decode %.3f ms per frame (sequential, looping)\n", k.name, decodeMsPerFrame(path));

        QWidget menu;
        menu.resize(640, 480);
        QList<TAVI_torq1*> tiles;
        for (int i = 0; i < 7; ++i) {
            auto* tile = new TAVI_torq1(&menu);
            tile->setAutoSize(false);
            tile->setCenter(false);
            tile->setTransparent(false);
            tile->setColor(QColor(64, 160, 224));
            // Four tiles per row across the 640 px menu. The second row starts at y 245 and holds
            // the three remaining tiles, ending at y 445.
            tile->setGeometry((i % 4) * 160, 20 + (i / 4) * 225, 160, 200);
            tile->setFileName(path);
            tile->setRepetitions(0);
            tile->setActive(true);
            tiles.append(tile);
        }
        menu.show();
        if (!QTest::qWaitForWindowExposed(&menu))
            return 1;
        // Frames decoded before the timed wait are counted here and subtracted afterwards. Only
        // frames drawn during the wait are reported.
        int decoded0 = 0;
        for (auto* t : tiles)
            decoded0 += t->framesDecoded();
        const double cpu0 = qztest::processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(seconds * 1000);
        const double cpu = qztest::processCpuSeconds() - cpu0;
        const double secs = double(wall.elapsed()) / 1000;
        int decoded = -decoded0;
        for (auto* t : tiles)
            decoded += t->framesDecoded();
        // CPU time over wall time is the share of one core: 0.25 s of CPU in 5 s prints 5.0 %.
        std::printf("%s: seven looping 160x200 tiles at 10 frames/s: CPU %.1f %% of one core (%.2f s in %.2f s, %d frames drawn)\n",
                    k.name, 100 * cpu / secs, cpu, secs, decoded);
    }
    return 0;
}
