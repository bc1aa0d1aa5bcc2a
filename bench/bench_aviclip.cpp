// Decode time of the clip reader: a 640x480 clip and a 160x200 menu tile clip, per format and access mode.
#include "aviwriter/AviWriter.h"
#include "platform/AviClip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

namespace {

// Each of the 256 entries comes from three linear formulas taken modulo 256; for example, index 1
// gives (37, 108, 154).
QVector<QRgb> palette256()
{
    QVector<QRgb> p;
    for (int i = 0; i < 256; ++i)
        p.append(qRgb((i * 37) & 0xff, (i * 91 + 17) & 0xff, (i * 53 + 101) & 0xff));
    return p;
}

// A moving scene: stripes that scroll, a block that travels, a still border (the part RLE deltas skip).
QImage scene(int i, QSize size, const QVector<QRgb>& pal)
{
    // The frame has three regions, which the branches below choose in order, so the border wins
    // over the block.
    QImage img(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int c;
            // For 640x480 the border is x < 80 or y < 60. It uses indices 0..7 in 16-pixel cells
            // and does not depend on i, so it is the same in every frame.
            if (x < w / 8 || y < h / 8)
                c = ((x / 16 + y / 16) & 7);
            else if (x > w / 3 + i * 4 && x < w / 3 + i * 4 + w / 5 && y > h / 3 && y < h / 3 + h / 4)
                c = 200 + (i & 15);
            else
                c = 16 + (((x + i * 3) / 6 + y / 9) % 160);
            // Every c lies in 0..215: the border uses 0..7, the block 200..215 and the stripes
            // 16..175. All of these are within the 256-entry palette.
            row[x] = pal[c];
        }
    }
    return img;
}

// openMs is the time open() takes. forwardUs and randomUs are average microseconds per frame()
// call. preDecoded records which access mode open() chose under the given cap.
struct Result {
    double openMs = 0;
    double forwardUs = 0;
    double randomUs = 0;
    int frames = 0;
    bool preDecoded = false;
};

// Opens one clip under the byte cap `cap` and fills r. Frames are numbered from startFrame(), not
// from 0.
bool measure(const QString& path, qint64 cap, Result& r)
{
    platform::AviClip clip;
    QElapsedTimer t;
    t.start();
    if (!clip.open(path, cap)) {
        std::printf("  cannot open %s: %s\n", qPrintable(path), qPrintable(clip.errorString()));
        return false;
    }
    r.openMs = t.nsecsElapsed() / 1e6;
    r.frames = clip.frameCount();
    r.preDecoded = clip.isPreDecoded();
    const int s = clip.startFrame(), n = clip.frameCount();
    // Each frame's width is added to sum, and the result is true only if sum > 0. A clip whose
    // frames all come back with zero width counts as a failure.
    qint64 sum = 0;
    const int passes = 3;
    t.restart();
    for (int p = 0; p < passes; ++p)
        for (int i = 0; i < n; ++i)
            sum += clip.frame(s + i).width();
    // The total is divided over 3 × n calls. For example, 30 frames and 90 ms in all give 90000 µs
    // / 90 = 1000 µs per frame.
    r.forwardUs = t.nsecsElapsed() / 1e3 / (passes * n);
    // A fixed seed of 7 makes every clip and mode draw the same sequence of offsets.
    std::mt19937 rng(7);
    const int jumps = 3 * n;
    t.restart();
    for (int k = 0; k < jumps; ++k)
        sum += clip.frame(s + int(rng() % unsigned(n))).width();
    r.randomUs = t.nsecsElapsed() / 1e3 / jumps;
    return sum > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // All clips are written into this folder and are removed with it when main returns.
    QTemporaryDir dir;
    const QVector<QRgb> pal = palette256();

    struct Case {
        const char* name;
        QSize size;
        int frames;
        aviwriter::VideoFormat format;
    };
    const Case cases[] = {
        {"640x480 8-bit", {640, 480}, 30, aviwriter::VideoFormat::Pal8},
        {"640x480 24-bit", {640, 480}, 30, aviwriter::VideoFormat::Rgb24},
        {"640x480 RLE8", {640, 480}, 30, aviwriter::VideoFormat::Rle8},
        {"160x200 8-bit (tile)", {160, 200}, 24, aviwriter::VideoFormat::Pal8},
        {"160x200 RLE8 (tile)", {160, 200}, 24, aviwriter::VideoFormat::Rle8},
    };
    QList<QPair<QString, QString>> clips;
    for (const Case& s : cases) {
        aviwriter::Clip c;
        c.format = s.format;
        c.palette = pal;
        c.rate = 12;
        for (int i = 0; i < s.frames; ++i)
            c.frames.append(scene(i, s.size, pal));
        // Files are named by their position in the list, so clips[4] is the fifth case, the
        // 160x200 RLE8 tile, which the nine-tile timing below opens.
        const QString path = dir.filePath(QString::number(clips.size()) + ".avi");
        QString error;
        if (!aviwriter::write(path, c, &error)) {
            std::printf("cannot write %s: %s\n", s.name, qPrintable(error));
            return 1;
        }
        clips.append({QString::fromLatin1(s.name), path});
    }
    // Without ffmpeg, or when ffmpeg fails or runs longer than 60 s, the compressed clips are
    // simply left out of the table.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!ffmpeg.isEmpty()) {
        // What the intro is likely to be: a compressed clip of the panel's size.
        const QString out = dir.filePath("mjpeg.avi");
        QProcess p;
        p.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=232x182:rate=15:duration=10", "-c:v",
                         "mjpeg", "-q:v", "4", out});
        if (p.waitForFinished(60000) && p.exitCode() == 0)
            clips.append({QStringLiteral("232x182 MJPEG, 150 frames"), out});
        const QString big = dir.filePath("mpeg4.avi");
        // At 15 fps for 4 s this gives 60 frames. The -g 15 option places a keyframe every 15
        // frames.
        p.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=15:duration=4", "-c:v",
                         "mpeg4", "-g", "15", "-q:v", "4", big});
        if (p.waitForFinished(60000) && p.exitCode() == 0)
            clips.append({QStringLiteral("640x480 MPEG-4, 60 frames"), big});
    }

    std::printf("%-28s %-10s %7s %10s %14s %14s\n", "clip", "mode", "frames", "open ms", "forward us/fr",
                "random us/fr");
    for (const auto& [name, path] : clips) {
        // Each clip is measured twice: once with the default memory cap and once with a cap of 0.
        // The "mode" column comes from isPreDecoded().
        for (qint64 cap : {platform::AviClip::kDefaultMemoryCap, qint64(0)}) {
            Result r;
            if (!measure(path, cap, r))
                continue;
            std::printf("%-28s %-10s %7d %10.2f %14.1f %14.1f\n", qPrintable(name),
                        r.preDecoded ? "at open" : "on demand", r.frames, r.openMs, r.forwardUs, r.randomUs);
        }
    }

    // The main menu opens its tiles one after another in its creation.
    QElapsedTimer t;
    t.start();
    {
        // The clips are destroyed at the end of this block, before the elapsed time is read, so
        // the printed time includes both opening and closing all nine.
        std::vector<std::unique_ptr<platform::AviClip>> tiles;
        for (int i = 0; i < 9; ++i) {
            tiles.push_back(std::make_unique<platform::AviClip>());
            // The open() result is not checked, and no cap is passed here.
            tiles.back()->open(clips[4].second);
        }
    }
    std::printf("open nine 160x200 RLE8 tile clips: %.2f ms\n", t.nsecsElapsed() / 1e6);
    return 0;
}
