// Colouring fills: time of a flood fill, of the replay and compaction of a picture with many fills,
// and of saving and loading them, on a 640 x 424 outline.
//
// Built against platform_core alone: the fill code is compiled in here.
#include "games/colouring/OmalujFills.cpp"
#include "games/colouring/PastelCanvas.cpp"
#include "platform/Registry.h"
#include "OmalujOutline.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    platform::TRegistry::setStoreFile(dir.filePath(QStringLiteral("registry.reg")));
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;

    const QImage base = benchOutline();
    std::srand(7);
    QStringList list;
    for (int i = 0; i < records; ++i)
        list << omaluj::FillRecord(std::rand() % 640, std::rand() % 424, 1 + std::rand() % 0xFFFFFE);

    QElapsedTimer t;
    // One flood fill of the largest area (the background around the circles), repeated.
    QImage img = base;
    t.start();
    int painted = 0;
    for (int i = 0; i < 100; ++i)
        painted = omaluj::FillArea(img, 1, 1, 0x100 + i);
    std::printf("flood fill of the largest area (%d px): %.3f ms each\n", painted, ms(t) / 100);
    QImage blank(640, 424, QImage::Format_RGB32);
    blank.fill(Qt::white);
    t.restart();
    for (int i = 0; i < 100; ++i)
        painted = omaluj::FillArea(blank, 320, 200, 0x100 + i);
    std::printf("flood fill of a whole blank picture (%d px): %.3f ms each\n", painted, ms(t) / 100);

    // Filling the records one after another, as the clicks did.
    img = base;
    t.restart();
    for (const QString& r : list) {
        int x, y;
        std::int32_t c;
        omaluj::DecodeFill(r, x, y, c);
        omaluj::FillArea(img, x, y, std::uint32_t(c));
    }
    std::printf("%d fills one after another: %.1f ms\n", records, ms(t));
    const QImage inTurn = img;

    img = base;
    t.restart();
    omaluj::ReplayFills(img, list);
    std::printf("replay of %d fills: %.1f ms (same picture: %s)\n", records, ms(t), img == inTurn ? "yes" : "NO");

    t.restart();
    const QStringList kept = omaluj::CompactFills(img, list);
    std::printf("compaction of %d fills: %.1f ms, %lld kept\n", records, ms(t), (long long)kept.size());

    t.restart();
    omaluj::SaveFills(1, 1, list);
    std::printf("save of %d records: %.1f ms\n", records, ms(t));
    t.restart();
    const QStringList loaded = omaluj::LoadFills(1, 1);
    std::printf("load of %d records: %.1f ms (%s)\n", records, ms(t), loaded == list ? "same" : "DIFFERENT");
    t.restart();
    omaluj::SaveFills(1, 1, kept);
    std::printf("save of the %lld compacted records: %.1f ms\n", (long long)kept.size(), ms(t));
    return 0;
}
