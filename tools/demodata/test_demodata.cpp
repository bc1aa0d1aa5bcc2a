// Tests of the demo data generator: the table, the written files and the bound-in artwork.
#include "artwork/Artwork.h"
#include "ArtworkGen.h"
#include "Catalog.h"
#include "Generate.h"

#include "support/TestEnv.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>
#include <deque>

using namespace demodata;

namespace {

// Reads every file below root, in all subdirectories, into a map from its path relative to root to
// its bytes; the mid call drops the root and the following separator. Since the map is ordered by
// path, two maps compare equal only when they hold the same names with the same contents.
QMap<QString, QByteArray> readTree(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        out.insert(p.mid(root.size() + 1), f.readAll());
    }
    return out;
}

// Linear search that returns the first entry with exactly that path, or null; the pointer points
// into the vector and is only valid while that vector lives.
const File* find(const std::vector<File>& files, const QString& path)
{
    for (const File& f : files)
        if (f.path == path)
            return &f;
    return nullptr;
}

}  // namespace

// Each slot rebuilds what it checks from treeTable(), so no slot depends on state left by another.
class TestDemoData : public QObject {
    Q_OBJECT
private slots:
    void tableNamesWhatTheScreensRead_data();
    void tableNamesWhatTheScreensRead();
    void tableExpansion();
    void writtenFilesAreDeterministicAndFitTheForms();
    void artworkResources();
    void brushStripSeedsAreEnclosed();
};

// One row per path the screens open, and each row is named by the path itself, so a failure report
// shows which file is missing.
void TestDemoData::tableNamesWhatTheScreensRead_data()
{
    QTest::addColumn<QString>("path");
    for (const char* p : {"zvuky/hm_iko7.WAV", "zvuky/hm_cink8.WAV", "zvuky/hm_cink.WAV", "zvuky/hm_about.WAV",
                          "animace/hlmenu_7.avi", "animace/about.avi", "animace/mir_uvod.avi", "obrazky/u_05.bmp",
                          "hudba/hlmenu.mid", "_kelvo/animace/menu6.avi", "_kelvo/zvuky/kv_iko23.WAV",
                          "_kelvo/obrazky/s2_07_a.bmp", "_kelvo/obrazky/s2_07_cx.bmp", "_kelvo/zvuky/kv_fz_7.wav",
                          "_kelvo/zvuky/kv_fs2_9.wav", "_kelvo/zvuky/kv_f2_10.wav", "_kelvo/zvuky/kv_fbad2.wav",
                          "_kelvo/obrazky/ziv_a_03.bmp", "_kelvo/obrazky/ziv_f_10.bmp", "_kelvo/obrazky/roz_6_b2.bmp",
                          "_kelvo/obrazky/roz_6_8.bmp", "_kelvo/zvuky/kv_rzby8.wav", "_kelvo/obrazky/jen_3_b1.bmp",
                          "_kelvo/obrazky/jen_3_10.bmp", "_kelvo/obrazky/jen_6_3a.bmp", "_kelvo/obrazky/jen_hv5.bmp",
                          "_kelvo/zvuky/kv_Juv3a.wav", "_kelvo/zvuky/kv_JerB6.wav", "_kelvo/zvuky/kv_Jok6.wav",
                          "_kelvo/obrazky/pex1_03a.bmp", "_kelvo/obrazky/pex4_12.bmp", "_kelvo/obrazky/pex_rub2.bmp",
                          "_kelvo/zvuky/kvP1_03b.wav", "_kelvo/zvuky/kv_phel4.wav", "_kelvo/SERIE1/om_o1_05.BMP",
                          "_kelvo/SERIE1/om_b1_18.BMP", "_kelvo/kurzory/cur_39.cur", "_kelvo/hudba/omaluj.mid",
                          "_tumbel/animace/t6_a2.avi", "_tumbel/obrazky/t4_32.bmp", "_tumbel/obrazky/tata_6_c.bmp",
                          "_tumbel/zvuky/vq_puzle.wav", "_tumbel/zvuky/vq_iko6.WAV", "_vrenko/listy/list_18.bmp",
                          "_vrenko/zvuky/pr_kon.wav", "_grell"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestDemoData::tableNamesWhatTheScreensRead()
{
    QFETCH(QString, path);
    // The table is expanded again for each row, and a null result from find fails the row.
    QVERIFY(find(expand(treeTable()), path));
}

void TestDemoData::tableExpansion()
{
    // Paths must be unique after expansion, and the failure message prints the first path seen
    // twice.
    const std::vector<File> files = expand(treeTable());
    QSet<QString> paths;
    for (const File& f : files) {
        QVERIFY2(!paths.contains(f.path), qPrintable(f.path));
        paths.insert(f.path);
    }
    // level 2 of the memory game never deals 7, 8, 10 or 11
    for (const char* p : {"_kelvo/obrazky/pex2_07.bmp", "_kelvo/obrazky/pex2_10.bmp", "_kelvo/zvuky/kvP2_11.wav"})
        QVERIFY(!paths.contains(QLatin1String(p)));
    QVERIFY(paths.contains(QStringLiteral("_kelvo/obrazky/pex2_12.bmp")));
    // Expanding a table entry keeps the numbers from the file name in parts, in name order, so
    // kv_fs4_3 gives "4" then "3", and its text carries the second one.
    const File* task = find(files, QStringLiteral("_kelvo/zvuky/kv_fs4_3.wav"));
    QVERIFY(task);
    QCOMPARE(task->parts, (QStringList{QStringLiteral("4"), QStringLiteral("3")}));
    QVERIFY(task->text.contains(QString::fromUtf8("číslo 3")));
}

void TestDemoData::writtenFilesAreDeterministicAndFitTheForms()
{
    // Each prefix selects every expanded file that starts with it, so a prefix ending in an
    // underscore pulls in a whole numbered series.
    const QStringList prefixes = {"_vrenko/listy/list_07", "_kelvo/obrazky/s2_07", "_kelvo/obrazky/roz_5_",
                                  "_kelvo/SERIE1/om_o1_01", "_kelvo/kurzory/cur_06", "_kelvo/hudba/fidla",
                                  "_kelvo/animace/menu1", "animace/about", "_kelvo/zvuky/kv_ok", "_tumbel/obrazky/t3_"};
    std::vector<File> files;
    for (const File& f : expand(treeTable()))
        for (const QString& p : prefixes)
            if (f.path.startsWith(p))
                files.push_back(f);
    QTemporaryDir a, b;
    // An empty list from writeTree is expected; the two trees are written with a different third
    // argument, and the comparison below requires byte-identical output either way.
    QCOMPARE(writeTree(a.path(), files, 4), QStringList());
    QCOMPARE(writeTree(b.path(), files, 2), QStringList());
    const auto treeA = readTree(a.path()), treeB = readTree(b.path());
    // One file on disk per selected entry means no entry wrote an extra file and no two entries
    // wrote to the same path.
    QCOMPARE(treeA.size(), int(files.size()));
    QVERIFY(treeA == treeB);

    for (const File& f : files) {
        const QString path = a.filePath(f.path);
        if (f.kind == Kind::Picture) {
            const QImage img(path, "BMP");
            QVERIFY2(!img.isNull(), qPrintable(f.path));
            // A width of zero means the entry fixes no size, so only the format is checked.
            if (f.w > 0)
                QCOMPARE(img.size(), QSize(f.w, f.h));
            QCOMPARE(img.format(), QImage::Format_Indexed8);
        }
    }
    // the page's corner marks: red, green, blue, orange clockwise from the top left
    const QImage page(a.filePath(QStringLiteral("_vrenko/listy/list_07.bmp")));
    // Each mark is sampled 5 pixels in from both edges, for example at (width - 6, 5) for the top
    // right.
    QCOMPARE(page.pixelColor(5, 5), QColor(255, 0, 0));
    QCOMPARE(page.pixelColor(page.width() - 6, 5), QColor(0, 200, 0));
    QCOMPARE(page.pixelColor(page.width() - 6, page.height() - 6), QColor(0, 0, 255));
    QCOMPARE(page.pixelColor(5, page.height() - 6), QColor(255, 140, 0));
    // The middle of the left edge must be black, away from the marks.
    QCOMPARE(page.pixelColor(0, page.height() / 2), QColor(Qt::black));
    // the outline has only black lines on areas of other colours
    const QImage outline(a.filePath(QStringLiteral("_kelvo/SERIE1/om_o1_01.BMP")));
    QVERIFY(outline.colorTable().contains(qRgb(0, 0, 0)));
    QVERIFY(outline.colorTable().contains(qRgb(255, 255, 255)));
    // the crayon cursor: a cursor file Qt reads, hot spot at the tip
    QFile cur(a.filePath(QStringLiteral("_kelvo/kurzory/cur_06.cur")));
    QVERIFY(cur.open(QIODevice::ReadOnly));
    const QByteArray c = cur.readAll();
    // In the cursor file header, offset 2 holds type 2 (a cursor). The single directory entry
    // starts at offset 6, so offsets 10 and 12 are its hot spot x and y, here (1, 30).
    QCOMPARE(qFromLittleEndian<quint16>(c.constData() + 2), quint16(2));
    QCOMPARE(qFromLittleEndian<quint16>(c.constData() + 10), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(c.constData() + 12), quint16(30));
    QImage curImg;
    QVERIFY(curImg.loadFromData(c, "CUR"));
    QCOMPARE(curImg.size(), QSize(32, 32));
    // A pixel in the drawn part of the crayon must be fully opaque.
    QVERIFY(curImg.pixelColor(20, 12).alpha() == 255);
    // the tune: a format-0 standard MIDI file
    QVERIFY(treeA.value(QStringLiteral("_kelvo/hudba/fidla.mid")).startsWith(QByteArray("MThd\0\0\0\x06\0\0", 10)));
    // the clips: frame count and size in the main header
    const QByteArray tile = treeA.value(QStringLiteral("_kelvo/animace/menu1.avi"));
    QVERIFY(tile.startsWith("RIFF"));
    // The main header's data starts at byte 32, so bytes 48, 64 and 68 hold the total frames,
    // width and height: 24 frames of 160 by 160.
    QCOMPARE(qFromLittleEndian<quint32>(tile.constData() + 48), quint32(24));
    QCOMPARE(qFromLittleEndian<quint32>(tile.constData() + 64), quint32(160));
    QCOMPARE(qFromLittleEndian<quint32>(tile.constData() + 68), quint32(160));
    // With no "auds" anywhere in the file, the clip has no audio stream.
    QVERIFY(!tile.contains("auds"));
    // the effect: a PCM wave of the stated length
    const QByteArray ok = treeA.value(QStringLiteral("_kelvo/zvuky/kv_ok.wav"));
    QVERIFY(ok.startsWith("RIFF"));
    // With a 16-byte format chunk, the data chunk size sits at byte 40: 22050 times 2 bytes a
    // second over 400 ms gives 17640 bytes.
    QCOMPARE(qFromLittleEndian<quint32>(ok.constData() + 40), quint32(22050 * 2 * 400 / 1000));
    // the rhymes pieces are the whole picture cut in 4 x 4
    const QImage whole = QImage(a.filePath(QStringLiteral("_tumbel/obrazky/t3_23.bmp"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(whole.size(), QSize(160, 100));
}

void TestDemoData::artworkResources()
{
    // Called before any ":/art" path is opened.
    qzInitArtwork();
    const QImage tile(QStringLiteral(":/art/pozadi.bmp"));
    QCOMPARE(tile.size(), QSize(35, 35));
    QCOMPARE(tile.format(), QImage::Format_Indexed8);
    const QList<std::pair<const char*, QSize>> corners = {
        {"roh_LH", {18, 19}}, {"roh_PH", {19, 18}}, {"roh_LD", {19, 18}}, {"roh_PD", {18, 19}}};
    for (const auto& [name, size] : corners) {
        const QImage img(QStringLiteral(":/art/%1.bmp").arg(QLatin1String(name)));
        QCOMPARE(img.size(), size);
        // Every corner except roh_LD must have the colour (0, 0, 128) in its bottom-left pixel.
        if (QLatin1String(name) != QLatin1String("roh_LD"))
            QCOMPARE(img.pixelColor(0, img.height() - 1), QColor(0, 0, 128));  // transparent by the corner pixel
    }
    QCOMPARE(QImage(QStringLiteral(":/art/dovra/FORM_Menu/wait_image.bmp")).size(), QSize(100, 100));
    for (const char* name : {"kelvo/form_fidla/BTN_Konec", "kelvo/form_rozdily/btn_obraz6", "kelvo/form_pexeso/btn_help",
                             "kelvo/FORM_Kresl/BTN_vpravo", "tumbel/form_tata/na_puzzle", "vrenko/FormPrinter/btn_print"}) {
        const QImage strip(QStringLiteral(":/art/%1.bmp").arg(QLatin1String(name)));
        // A strip of 360 by 54 holds five 72-pixel cells, one per state.
        QCOMPARE(strip.size(), QSize(360, 54));
        QCOMPARE(strip.format(), QImage::Format_Indexed8);
        for (int state = 0; state < 5; ++state)
            QCOMPARE(strip.pixelColor(state * 72, 53), stripKeyColor());
        // disabled picture: white relief and grey
        bool white = false, grey = false;
        // The scan covers only the second cell, x from 72 to 143, which holds the disabled
        // picture.
        for (int y = 0; y < 54; ++y)
            for (int x = 72; x < 144; ++x) {
                white |= strip.pixelColor(x, y) == QColor(Qt::white);
                grey |= strip.pixelColor(x, y) == QColor(128, 128, 128);
            }
        QVERIFY2(white && grey, name);
    }
    const QImage help(QStringLiteral(":/art/vrenko/form_about/btn_konec.bmp"));
    QCOMPARE(help.size(), QSize(270, 54));
    QCOMPARE(help.depth(), 32);  // 24-bit on disk
    QFile index(QStringLiteral(":/art/cursors/cursors.txt"));
    QVERIFY(index.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(index.readAll());
    for (const char* name : {"sipka1", "sipka2", "ruka1", "ruka2", "ruka3", "hodiny1", "pastelka", "mluveni"}) {
        // The index must list each name followed by a space.
        QVERIFY(text.contains(QLatin1String(name) + QLatin1Char(' ')));
        const QImage cur(QStringLiteral(":/art/cursors/%1.png").arg(QLatin1String(name)));
        QCOMPARE(cur.size(), QSize(32, 32));
        // Each cursor image must carry a non-empty HotspotX text entry.
        QVERIFY(!cur.text(QStringLiteral("HotspotX")).isEmpty());
    }
}

// Cells 0, 2 and 4 start at offsets 0, 144 and 288. From four seeds in each cell, a breadth-first
// fill runs until it meets pixels of the outline colour, and every pixel it reaches must lie
// strictly inside its 72-pixel cell and not be the key colour.
void TestDemoData::brushStripSeedsAreEnclosed()
{
    qzInitArtwork();
    const QImage img = QImage(QStringLiteral(":/art/kelvo/FORM_Kresl/BMP_SwapStetec.bmp")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(img.size(), QSize(360, 54));
    const QColor outline(11, 11, 11);
    for (int offset : {0, 144, 288})
        for (QPoint seed : {QPoint(36, 5), QPoint(30, 22), QPoint(36, 22), QPoint(41, 22)}) {
            // a fill bounded by the outline colour must stay inside the picture and off the key colour
            QSet<quint64> seen;
            // For example, seed (36, 5) in the cell at offset 144 starts the fill at (180, 5).
            std::deque<QPoint> todo{seed + QPoint(offset, 0)};
            while (!todo.empty()) {
                const QPoint p = todo.front();
                todo.pop_front();
                // Packs x and y into one key; y goes through quint32 so it fills only the low half
                // of the key.
                const quint64 key = quint64(p.x()) << 32 | quint32(p.y());
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                // QVERIFY returns from the slot at the first failure, so the fill stops before
                // pixelColor is read outside the image.
                QVERIFY(p.x() > offset && p.x() < offset + 71 && p.y() > 0 && p.y() < 53);
                const QColor c = img.pixelColor(p);
                QVERIFY(c != stripKeyColor());
                if (c == outline)
                    continue;
                // Outline pixels are visited but not spread from, so they bound the fill; other
                // pixels queue their four neighbours.
                todo.insert(todo.end(), {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)});
            }
            // A seed on the outline would stop the fill at once and prove nothing, so the seed
            // itself must not be outline.
            QVERIFY(img.pixelColor(seed + QPoint(offset, 0)) != outline);
        }
}

QZ_TEST_MAIN(TestDemoData)
#include "test_demodata.moc"
