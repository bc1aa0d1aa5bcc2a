// Frame pacing of the AVI player: jitter of the frames shown and CPU use for a 15 fps clip.
#include "aviplay/AviPlay.h"
#include "aviwriter/AviWriter.h"
#include "platform/Wait.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Draws diagonal stripes that move 3 pixels to the right per frame and also shift by one palette
// index per frame. Indices wrap at pal.size(), which is 64 here.
QImage frame(int i, QSize size, const QVector<QRgb>& pal)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, pal[((x + i * 3) / 6 + y / 9 + i) % pal.size()]);
    return img;
}

// Takes the value at rank p·(n−1), rounded to the nearest rank, in a sorted copy. With 100 values,
// p = 0.99 picks index 98 and p = 1.0 picks the maximum; an empty list gives 0.
double percentile(QVector<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv)
{
    // An overwrite flag of 0 keeps any platform or audio driver already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    // The playing time is at least 2 s and defaults to 8 s; with the default, frames is 121.
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 8;

    QTemporaryDir dir;
    QVector<QRgb> pal;
    for (int i = 0; i < 64; ++i)
        pal.append(qRgb((i * 37) & 0xff, (i * 91 + 17) & 0xff, (i * 53 + 101) & 0xff));
    aviwriter::Clip clip;
    clip.format = aviwriter::VideoFormat::Pal8;
    clip.rate = 15;
    clip.palette = pal;
    const int frames = 15 * seconds + 1;
    for (int i = 0; i < frames; ++i)
        clip.frames.append(frame(i, QSize(100, 90), pal));
    const QString path = dir.filePath("bench15.avi");
    if (!aviwriter::write(path, clip)) {
        std::fprintf(stderr, "cannot write the clip\n");
        return 1;
    }

    QWidget form;
    form.resize(640, 480);
    form.show();
    auto* player = new TAviPlayer(&form);
    player->setTransparent(false);
    player->setPlaySound(false);
    player->show();
    player->setFileName(path);
    player->setRepetitions(1);
    const int period = player->FramePeriodMs();

    QElapsedTimer clock;
    QVector<QPair<qint64, int>> shown;  // (us since start, frame)
    // Each composed frame is logged with its time in µs since clock started.
    QObject::connect(player, &TAviPlayer::frameComposed, player,
                     [&](int f) { shown.append({clock.nsecsElapsed() / 1000, f}); });
    const double cpu0 = qztest::processCpuSeconds();
    clock.start();
    player->setActive(true);
    // The wait ends when the player stops or after (frames + 10) periods plus 2 s. For example,
    // 121 frames with a 66 ms period give 131 × 66 + 2000 = 10646 ms.
    platform::waitUntil([&] { return !player->Active(); }, (frames + 10) * period + 2000);
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = qztest::processCpuSeconds() - cpu0;

    // Lateness of each frame against its tick (start + frame * period), and the spread of the
    // intervals between frames shown one tick apart.
    QVector<double> late, interval;
    int skipped = 0;
    // Lateness for frame f is its time minus f·period. For example, frame 3 at 205000 µs with a 66
    // ms period is 205 − 198 = 7 ms late.
    for (int i = 0; i < shown.size(); ++i) {
        const auto [us, f] = shown[i];
        if (f == 0 || (i > 0 && shown[i - 1].second == f))
            continue;  // the start's own redraw, the stop's redraw of the last frame
        late.append(double(us) / 1000.0 - double(f) * period);
        if (i > 0 && shown[i - 1].second > 0) {
            // A step of 1 adds an interval sample. A larger step counts the frames in between as
            // skipped; for example, frame 4 right after frame 1 adds 2.
            const int step = f - shown[i - 1].second;
            if (step == 1)
                interval.append(std::abs(double(us - shown[i - 1].first) / 1000.0 - period));
            else if (step > 1)
                skipped += step - 1;
        }
    }
    std::printf("clip: 15 fps (period %d ms), 100x90 pal8, %d frames, %.1f s played\n", period, frames, wall);
    std::printf("frames shown: %lld, skipped: %d\n", (long long)late.size(), skipped);
    std::printf("lateness vs tick (ms): median %.2f  p99 %.2f  max %.2f\n", percentile(late, 0.5),
                percentile(late, 0.99), percentile(late, 1.0));
    std::printf("interval jitter |dt - period| (ms): median %.2f  p99 %.2f\n", percentile(interval, 0.5),
                percentile(interval, 0.99));
    // CPU time divided by wall time, so 0.4 s over 8 s prints 5.00 %.
    std::printf("CPU: %.3f s over %.1f s = %.2f %% of one core\n", cpu, wall, 100.0 * cpu / wall);
    delete player;
    return 0;
}
