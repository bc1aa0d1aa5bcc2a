// Colouring clicks against a full store: 18 pictures of 500 stored fills each. Reports the time
// from a click to the painted drawing, what the store costs per click, clicks that come faster
// than the store writes, and the load and replay of a picture's 500 fills.
//
// Usage: bench_omaluj_click [records per picture] [clicks]
#include "artwork/Artwork.h"
#include "games/colouring/Omaluj.h"
#include "games/colouring/OmalujFills.h"
#include "games/colouring/Pastel.h"
#include "platform/Registry.h"
#include "OmalujOutline.h"
#include "shared/Technic2.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double ms(qint64 ns) { return double(ns) / 1e6; }

struct Stats {
    std::vector<qint64> ns;
    void add(qint64 v) { ns.push_back(v); }
    void print(const char* what)
    {
        if (ns.empty())
            return;
        std::sort(ns.begin(), ns.end());
        std::printf("%-44s median %7.2f ms  p90 %7.2f ms  max %7.2f ms  (%zu)\n", what, ms(ns[ns.size() / 2]),
                    ms(ns[ns.size() * 9 / 10]), ms(ns.back()), ns.size());
    }
};

// Waits for the store to hold every fill made, where the form has such a wait.
template <typename Form>
void flush(Form& f)
{
    if constexpr (requires { f.FlushFills(); })
        f.FlushFills();
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qzInitArtwork();
    const int records = argc > 1 ? std::atoi(argv[1]) : 500;
    const int clicks = argc > 2 ? std::atoi(argv[2]) : 200;

    QTemporaryDir dir;
    platform::TRegistry::setStoreFile(dir.filePath(QStringLiteral("config/qz4/registry.reg")));
    QDir().mkpath(dir.filePath(QStringLiteral("SERIE1")));
    const QImage base = benchOutline();
    for (int n = 1; n <= 18; ++n) {
        const QString nn = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        base.save(dir.filePath(QStringLiteral("SERIE1/om_o1_%1.BMP").arg(nn)), "BMP");
        base.save(dir.filePath(QStringLiteral("SERIE1/om_b1_%1.BMP").arg(nn)), "BMP");
    }
    DataPath = dir.path();
    MusicEnabled = false;
    EffectsEnabled = false;
    SoundAvailable = false;

    std::srand(7);
    for (int n = 1; n <= 18; ++n) {
        QStringList list;
        for (int i = 0; i < records; ++i)
            list << omaluj::FillRecord(1 + std::rand() % 638, 1 + std::rand() % 422, 1 + std::rand() % 0xFFFFFE);
        omaluj::SaveFills(1, n, list);
    }
    std::printf("store: 18 pictures of %d records, %lld bytes\n", records,
                (long long)QFileInfo(platform::TRegistry::storeFilePath()).size());

    QElapsedTimer t;
    {
        t.start();
        const QStringList loaded = omaluj::LoadFills(1, 2);
        const qint64 load = t.nsecsElapsed();
        QImage canvas = base;
        t.restart();
        omaluj::ReplayFills(canvas, loaded);
        std::printf("load of %lld records: %.2f ms, replay: %.2f ms\n", (long long)loaded.size(), ms(load),
                    ms(t.nsecsElapsed()));
    }

    TFORM_Kresl f;
    f.show();
    auto click = [&](int i) {
        f.pastelky1->SetForegroundIndex(1 + i % 39);
        const int x = 1 + (i * 37) % 638, y = 1 + (i * 53) % 422;
        QElapsedTimer c;
        c.start();
        f.BMP_plochaMouseDown(Qt::LeftButton, {}, x, y);
        f.BMP_plocha->repaint();
        return c.nsecsElapsed();
    };

    // Clicks a child makes one by one: each painted, then stored before the next.
    Stats paint, store;
    for (int i = 0; i < clicks; ++i) {
        paint.add(click(i));
        t.restart();
        flush(f);
        store.add(t.nsecsElapsed());
    }
    paint.print("click to paint (one by one)");
    store.print("store after the paint, per click");

    // A burst of clicks faster than the store writes: none may wait for it.
    Stats burst;
    t.restart();
    for (int i = 0; i < clicks; ++i)
        burst.add(click(clicks + i));
    const qint64 burstNs = t.nsecsElapsed();
    t.restart();
    flush(f);
    burst.print("click to paint (burst)");
    std::printf("burst of %d clicks: %.1f ms, then %.1f ms until all are stored\n", clicks, ms(burstNs),
                ms(t.nsecsElapsed()));

    // Turning to the next picture: save of this one, load and replay of the next.
    t.restart();
    f.BTN_vpravoClick();
    std::printf("next picture (save, load and replay of %d): %.2f ms\n", records, ms(t.nsecsElapsed()));
    std::printf("store now: %lld bytes\n", (long long)QFileInfo(platform::TRegistry::storeFilePath()).size());
    return 0;
}
