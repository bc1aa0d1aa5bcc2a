// The colouring fill store: record decoding, fills bounded by the outline, replay, compaction,
// and the stored records of a picture (save, load, damaged values).
#include "StoreLock.h"
#include "games/colouring/OmalujFills.h"
#include "platform/Registry.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"

#include <QPainter>

using namespace omaluj;

namespace {

// The three messages DecodeFill reports, one for each field that fails, in field order X, Y,
// colour; the tests compare recorded message texts against these.
const QString kErrX = QStringLiteral("Chyba dekodovani vyplne SX");
const QString kErrY = QStringLiteral("Chyba dekodovani vyplne SY");
const QString kErrC = QStringLiteral("Chyba dekodovani vyplne SBarva");

// An outline of 640 x 424: a frame, a circle and an ellipse drawn with one-pixel lines (whose
// diagonal steps touch only at corners), a diagonal line across the lower part, a filled black
// blot.
QImage outline()
{
    QImage img(640, 424, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // With antialiasing off every line pixel is pure black and the rest stays pure white, so the
    // pixel counts below depend only on what a fill paints.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    // The frame runs along the picture's very edge, so (0, 0) is itself black and a fill started
    // there paints nothing.
    p.drawRect(0, 0, 639, 423);
    p.drawEllipse(QPoint(100, 100), 60, 60);
    p.drawEllipse(QPoint(400, 120), 120, 50);
    // At x = 5 this diagonal passes near y = 300, so (5, 5) lies in the sky above it and (5, 400)
    // in the ground below it; the two areas are sealed from each other.
    p.drawLine(0, 300, 639, 380);
    // The blot covers x 300..319 and y 250..269; (305, 255), used below as a point on black, lies
    // inside it.
    p.fillRect(300, 250, 20, 20, Qt::black);
    return img;
}

// Counts pixels whose RGB differs, masking off the top byte so only colour counts; both images are
// expected to be the same size, since only the first one's bounds are walked.
int differing(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

// A fresh outline with the records replayed over it, so two record lists can be compared by the
// pictures they give.
QImage replayed(const QStringList& records)
{
    QImage img = outline();
    ReplayFills(img, records);
    return img;
}

// Series 1, picture 5; the exact key text is checked in namesAndRecords.
const QString kKey = FillsKey(1, 5);

// The values of picture 5's key, one "name=value" line each, in name order.
QString keyText()
{
    platform::TRegistry reg;
    // A key that cannot be opened gives an empty string, so "no key" and "empty key" compare
    // alike.
    if (!reg.OpenKey(kKey, false))
        return QString();
    QStringList names = reg.GetValueNames();
    // Sorted so the text does not depend on the order the store lists its values in.
    names.sort();
    QString out;
    // String values are shown as they stand and any other type as its integer, so a count stored
    // as text and one stored as a number give different text.
    for (const QString& n : names)
        out += n + QLatin1Char('=')
               + (reg.GetDataType(n) == platform::RegType::String ? reg.ReadString(n)
                                                                   : QString::number(reg.ReadInteger(n)))
               + QLatin1Char('\n');
    return out;
}

}  // namespace

class TestOmalujFills : public QObject {
    Q_OBJECT
private slots:
    void init();
    void namesAndRecords();
    void decodesRecords_data();
    void decodesRecords();
    void fillStaysInsideItsArea();
    void replayIsTheSameAsFillingInTurn();
    void compactionKeepsThePictureAndDropsOverwrittenFills();
    void compactionOfWhiteAndBlackPoints();
    void saveAndLoadRoundTrip();
    void saveReplacesTheWholeSet();
    void tenThousandRecords();
    void damagedRecordsAreSkippedOthersLoad();
    void storedCountRule_data();
    void storedCountRule();
    void neverColouredPictureLeavesNoKey();
    void writerKeepsEachFillWithItsPicture();
};

// Runs before every test and removes the whole fills tree, so no test sees records left by
// another.
void TestOmalujFills::init()
{
    platform::TRegistry reg;
    reg.DeleteKey(QStringLiteral("Software\\Torq Team\\QZ4\\Vyplne - Omalovanky"));
}

void TestOmalujFills::namesAndRecords()
{
    QCOMPARE(FillsKey(1, 5), QStringLiteral("Software\\Torq Team\\QZ4\\Vyplne - Omalovanky\\Serie1\\Obr_05"));
    QCOMPARE(FillsKey(12, 18), QStringLiteral("Software\\Torq Team\\QZ4\\Vyplne - Omalovanky\\Serie12\\Obr_18"));
    // Record numbers are padded to four digits, and wider numbers are written in full rather than
    // cut.
    QCOMPARE(RecordValueName(1), QStringLiteral("Vyp0001"));
    QCOMPARE(RecordValueName(999), QStringLiteral("Vyp0999"));
    QCOMPARE(RecordValueName(9999), QStringLiteral("Vyp9999"));
    QCOMPARE(RecordValueName(10000), QStringLiteral("Vyp10000"));
    QCOMPARE(FillRecord(120, 45, 255), QStringLiteral("120,45,255"));
    QCOMPARE(FillRecord(-3, 4, -1), QStringLiteral("-3,4,-1"));
    // Stored colour values have the red and blue bytes swapped against QRgb: value 255 (0x0000FF)
    // is red 0xFF0000, and RgbToValue swaps them back.
    QCOMPARE(ValueToRgb(255), QRgb(0xFF0000));
    QCOMPARE(RgbToValue(0x0000FF), 0xFF0000u);
}

void TestOmalujFills::decodesRecords_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QStringList>("messages");
    // In the failing rows the colour always comes back 0, while x and y keep whatever their own
    // field decoded to; blanks and a sign are accepted only before a number, and hex may be
    // written with $, 0x or x.
    QTest::newRow("good") << "120,45,255" << true << 120 << 45 << 255 << QStringList{};
    QTest::newRow("negative") << "-5,-7,-1" << true << -5 << -7 << -1 << QStringList{};
    QTest::newRow("blanks, sign, hex") << "  12,+3,$FF" << true << 12 << 3 << 255 << QStringList{};
    QTest::newRow("0x and x") << "0x10,X1f,16" << true << 16 << 31 << 16 << QStringList{};
    QTest::newRow("fourth field") << "1,2,3,4" << true << 1 << 2 << 3 << QStringList{};
    QTest::newRow("int32 bounds") << "-2147483648,2147483647,1" << true << int(-2147483647 - 1) << 2147483647 << 1
                                  << QStringList{};
    QTest::newRow("empty") << "" << false << 0 << 0 << 0 << QStringList{kErrX, kErrY, kErrC};
    QTest::newRow("bad x") << "a,2,3" << false << 0 << 2 << 0 << QStringList{kErrX};
    QTest::newRow("empty y") << "1,,3" << false << 1 << 0 << 0 << QStringList{kErrY};
    QTest::newRow("trailing text") << "1,2,3x" << false << 1 << 2 << 0 << QStringList{kErrC};
    QTest::newRow("trailing blank") << "1 ,2,3" << false << 0 << 2 << 0 << QStringList{kErrX};
    QTest::newRow("two fields") << "1,2" << false << 1 << 2 << 0 << QStringList{kErrC};
    QTest::newRow("overflow") << "2147483648,1,5" << false << 0 << 1 << 0 << QStringList{kErrX};
    QTest::newRow("sign only") << "-,1,5" << false << 0 << 1 << 0 << QStringList{kErrX};
}

void TestOmalujFills::decodesRecords()
{
    QFETCH(QString, record);
    QFETCH(bool, ok);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, colour);
    QFETCH(QStringList, messages);
    // Collects the messages DecodeFill would show, so their texts can be compared and nothing
    // waits on a dialog.
    qztest::ScopedDialogRecorder rec;
    // Started at -99 so the checks also prove DecodeFill writes every output, on failure too.
    int X = -99, Y = -99;
    std::int32_t C = -99;
    QCOMPARE(DecodeFill(record, X, Y, C), ok);
    QCOMPARE(X, x);
    QCOMPARE(Y, y);
    QCOMPARE(int(C), colour);
    QCOMPARE(rec->messageTexts(), messages);
}

void TestOmalujFills::fillStaysInsideItsArea()
{
    const QImage before = outline();
    // Inside the circle: exactly the circle's inside changes.
    QImage img = before;
    const int painted = FillArea(img, 100, 100, 255);
    // The circle has radius 60, so its inside is roughly pi * 58 * 58, about 10,570 pixels; the
    // bound 3.0 * 58 * 58 = 10,092 sits just below that.
    QVERIFY(painted > 3.0 * 58 * 58);
    // Every pixel the fill reports as painted is one that changed, and no other pixel changed.
    QCOMPARE(differing(before, img), painted);
    // Value 255 shows as red on the canvas, matching ValueToRgb.
    QCOMPARE(img.pixel(100, 100) & 0xFFFFFF, 0xFF0000u);
    // (100, 170) is 70 pixels below the centre, outside the radius of 60.
    QCOMPARE(img.pixel(100, 170) & 0xFFFFFF, 0xFFFFFFu);  // just outside the circle
    // Outside: the sky does not leak into the circle or the ellipse, nor below the diagonal.
    img = before;
    FillArea(img, 5, 5, 0x00FF00);
    QCOMPARE(img.pixel(100, 100) & 0xFFFFFF, 0xFFFFFFu);
    QCOMPARE(img.pixel(400, 120) & 0xFFFFFF, 0xFFFFFFu);
    // (5, 400) lies under the diagonal, so the sky fill must stop at that line.
    QCOMPARE(img.pixel(5, 400) & 0xFFFFFF, 0xFFFFFFu);
    QCOMPARE(img.pixel(630, 5) & 0xFFFFFF, 0x00FF00u);
    // On a black pixel or outside the picture nothing changes.
    img = before;
    QCOMPARE(FillArea(img, 305, 255, 255), 0);
    QCOMPARE(FillArea(img, 0, 0, 255), 0);
    // x = -1 and x = 640 fall just outside the 0..639 columns.
    QCOMPARE(FillArea(img, -1, 10, 255), 0);
    QCOMPARE(FillArea(img, 640, 10, 255), 0);
    QCOMPARE(differing(before, img), 0);
}

void TestOmalujFills::replayIsTheSameAsFillingInTurn()
{
    QStringList records;
    const QPoint points[] = {{100, 100}, {5, 5}, {400, 120}, {5, 400}, {100, 100}, {305, 255},
                             {-4, 7},    {639, 10}, {400, 130}, {50, 350}, {700, 900}};
    // The step of 7 through 11 points reaches every point, including those on black, off the
    // picture and repeats; the colour formula stays within 1..0xFFFFFF, so no record has colour 0.
    for (int i = 0; i < 120; ++i) {
        const QPoint p = points[(i * 7) % std::size(points)];
        records << FillRecord(p.x(), p.y(), std::int32_t(0x010203 * (i + 1) % 0xFFFFFF + 1));
    }
    QImage inTurn = outline();
    for (const QString& r : records) {
        int x, y;
        std::int32_t c;
        // The result is not checked because every record here was made by FillRecord and decodes.
        DecodeFill(r, x, y, c);
        FillArea(inTurn, x, y, std::uint32_t(c));
    }
    QCOMPARE(differing(replayed(records), inTurn), 0);
}

void TestOmalujFills::compactionKeepsThePictureAndDropsOverwrittenFills()
{
    // Areas A (circle), B (ellipse), C (ground); A again at another point of it.
    const QString a1 = FillRecord(100, 100, 255), b = FillRecord(400, 120, 0xFF0000), c = FillRecord(5, 400, 0x00FF00);
    // (80, 120) is about 28 pixels from the circle's centre, so a2 repaints the whole area a1
    // painted.
    const QString a2 = FillRecord(80, 120, 0x00FFFF);
    const QStringList records{a1, b, c, a2};
    const QImage shown = replayed(records);
    const QStringList kept = CompactFills(shown, records);
    // a1 is dropped because a2 covers it, and the surviving records keep their order.
    QCOMPARE(kept, (QStringList{b, c, a2}));
    QCOMPARE(differing(replayed(kept), shown), 0);
    // Comparing the canvas with a fresh replay shows CompactFills left the image it was given as
    // it was.
    QCOMPARE(differing(shown, replayed(records)), 0);  // the canvas itself is left as it was
    // Red, blue, green in one area: the green one only.
    const QStringList rgb{FillRecord(100, 100, 255), FillRecord(90, 90, 0xFF0000), FillRecord(110, 80, 0x00FF00)};
    QCOMPARE(CompactFills(replayed(rgb), rgb), QStringList{rgb.last()});
    // Compacting twice gives the same list.
    QCOMPARE(CompactFills(shown, kept), kept);
}

void TestOmalujFills::compactionOfWhiteAndBlackPoints()
{
    // A white fill over the only coloured area leaves nothing to store.
    const QStringList white{FillRecord(100, 100, 255), FillRecord(100, 100, 16777215)};
    QVERIFY(CompactFills(replayed(white), white).isEmpty());
    // Points on black or outside paint nothing; they stay and do not hide older fills.
    const QStringList odd{FillRecord(400, 120, 0xFF0000), FillRecord(305, 255, 77), FillRecord(-5, 3, 88)};
    QCOMPARE(CompactFills(replayed(odd), odd), odd);
}

void TestOmalujFills::saveAndLoadRoundTrip()
{
    const QStringList records{FillRecord(1, 2, 255), FillRecord(100, 100, 0xFF00), FillRecord(3, 4, 0x123456)};
    QVERIFY(SaveFills(1, 5, records));
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, false));
        // The count is stored as an integer beside the records Vyp0001 onward.
        QCOMPARE(reg.ReadInteger(QStringLiteral("_Pocet_Vyplni")), 3);
        QCOMPARE(reg.ReadString(QStringLiteral("Vyp0001")), records[0]);
        QCOMPARE(reg.ReadString(QStringLiteral("Vyp0003")), records[2]);
    }
    qztest::ScopedDialogRecorder rec;
    QCOMPARE(LoadFills(1, 5), records);
    QVERIFY(rec->calls.isEmpty());
    // A "new run": the store read afresh from another file holding the same text.
    const QString copy = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("copy.reg"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(platform::TRegistry::storeFilePath(), copy));
    platform::TRegistry::setStoreFile(copy);
    const QStringList again = LoadFills(1, 5);
    platform::TRegistry::setStoreFile(QString());
    QCOMPARE(again, records);
    // An empty list removes the key.
    QVERIFY(SaveFills(1, 5, {}));
    QVERIFY(!platform::TRegistry().KeyExists(kKey));
    QVERIFY(LoadFills(1, 5).isEmpty());
}

void TestOmalujFills::saveReplacesTheWholeSet()
{
    QVERIFY(SaveFills(1, 5, {FillRecord(1, 1, 1), FillRecord(2, 2, 2), FillRecord(3, 3, 3)}));
    {
        platform::TRegistry reg;
        reg.OpenKey(kKey, false);
        reg.WriteString(QStringLiteral("stray"), QStringLiteral("x"));
    }
    // The second save removes the stray value and the old Vyp0002 and Vyp0003, keeping only the
    // new record and the count.
    QVERIFY(SaveFills(1, 5, {FillRecord(9, 9, 9)}));
    platform::TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, false));
    QStringList names = reg.GetValueNames();
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Vyp0001"), QStringLiteral("_Pocet_Vyplni")}));
    QCOMPARE(reg.ReadInteger(QStringLiteral("_Pocet_Vyplni")), 1);
    QCOMPARE(reg.ReadString(QStringLiteral("Vyp0001")), FillRecord(9, 9, 9));
}

void TestOmalujFills::tenThousandRecords()
{
    QStringList records;
    for (int i = 0; i < 10000; ++i)
        records << FillRecord(i % 640, i / 640, 0x100 + i);
    QVERIFY(SaveFills(1, 5, records));
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, false));
        QCOMPARE(reg.ReadString(QStringLiteral("Vyp9999")), records[9998]);
        QCOMPARE(reg.ReadString(QStringLiteral("Vyp10000")), records[9999]);
        // 10,000 records plus the count value make 10,001 values.
        QCOMPARE(reg.GetValueNames().size(), 10001);
    }
    QCOMPARE(LoadFills(1, 5), records);
}

void TestOmalujFills::damagedRecordsAreSkippedOthersLoad()
{
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        reg.WriteInteger(QStringLiteral("_Pocet_Vyplni"), 7);
        reg.WriteString(QStringLiteral("Vyp0001"), QStringLiteral("10,10,255"));
        // "12,x,5" fails at its Y field, which is where the single kErrY message comes from.
        reg.WriteString(QStringLiteral("Vyp0002"), QStringLiteral("12,x,5"));  // malformed
        // A record stored as an integer is skipped without any message, like the black, white and
        // negative colours below.
        reg.WriteInteger(QStringLiteral("Vyp0003"), 5);                         // not a string
        reg.WriteString(QStringLiteral("Vyp0004"), QStringLiteral("20,20,0"));  // black
        reg.WriteString(QStringLiteral("Vyp0005"), QStringLiteral("30,30,16777215"));  // white
        reg.WriteString(QStringLiteral("Vyp0006"), QStringLiteral("40,40,-5"));  // no colour
        reg.WriteString(QStringLiteral("Vyp0007"), QStringLiteral("50,50,65280"));
    }
    qztest::ScopedDialogRecorder rec;
    QCOMPARE(LoadFills(1, 5), (QStringList{QStringLiteral("10,10,255"), QStringLiteral("50,50,65280")}));
    QCOMPARE(rec->messageTexts(), QStringList{kErrY});  // one message for the whole load
}

// The count of a stored set against the records the key holds, one rule for every case.
void TestOmalujFills::storedCountRule_data()
{
    QTest::addColumn<QVariant>("count");     // invalid: none stored; a string: stored as text
    QTest::addColumn<QList<int>>("present");  // record numbers the key holds
    QTest::addColumn<QList<int>>("loaded");
    QTest::addColumn<bool>("reported");      // one message for the load
    QTest::addColumn<int>("stored");         // TStoredSet
    // Only a positive count that matches gives Same; a missing, textual or zero count gives
    // Differs but still loads every record, and a negative count leaves the key untouched and
    // loads nothing.
    const int same = int(TStoredSet::Same), differs = int(TStoredSet::Differs), left = int(TStoredSet::Left);
    using L = QList<int>;
    QTest::newRow("count matches") << QVariant(2) << L{1, 2} << L{1, 2} << false << same;
    QTest::newRow("no count") << QVariant() << L{1, 2} << L{1, 2} << false << differs;
    QTest::newRow("count of another type") << QVariant(QStringLiteral("2")) << L{1, 2} << L{1, 2} << false << differs;
    QTest::newRow("zero count") << QVariant(0) << L{1, 2} << L{1, 2} << false << differs;
    QTest::newRow("negative count") << QVariant(-3) << L{1, 2} << L{} << false << left;
    QTest::newRow("count 0xffffffff") << QVariant(-1) << L{1} << L{} << false << left;
    QTest::newRow("gap between records") << QVariant(7) << L{1, 3, 7} << L{1, 3, 7} << true << differs;
    QTest::newRow("gap after the last record") << QVariant(9) << L{1, 2, 3} << L{1, 2, 3} << true << differs;
    QTest::newRow("only the last record missing") << QVariant(3) << L{1, 2} << L{1, 2} << true << differs;
    QTest::newRow("gap before the first record") << QVariant(3) << L{2, 3} << L{2, 3} << true << differs;
    QTest::newRow("count without records") << QVariant(4) << L{} << L{} << true << differs;
    // Records above a plausible count are dropped silently, yet with the largest count or no count
    // at all every present record loads, and a gap is reported once.
    QTest::newRow("records above the count are stale") << QVariant(2) << L{1, 2, 3, 20000} << L{1, 2} << false
                                                        << differs;
    QTest::newRow("stale record after a gap") << QVariant(5) << L{1, 20000} << L{1} << true << differs;
    QTest::newRow("largest count") << QVariant(2147483647) << L{1, 20000} << L{1, 20000} << true << differs;
    QTest::newRow("no count, numbers far apart") << QVariant() << L{1, 20000} << L{1, 20000} << true << differs;
}

void TestOmalujFills::storedCountRule()
{
    QFETCH(QVariant, count);
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, loaded);
    QFETCH(bool, reported);
    QFETCH(int, stored);
    // Each record number maps to a distinct valid fill inside the picture: i = 20000 gives x =
    // 201, y = 1 and colour 0x100 + 20000 = 20256.
    auto record = [](int i) { return FillRecord(i % 600 + 1, i % 400 + 1, 0x100 + i); };
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        // A string count is written as text and an invalid QVariant writes no count at all, giving
        // the "no count" rows.
        if (count.typeId() == QMetaType::QString)
            reg.WriteString(QStringLiteral("_Pocet_Vyplni"), count.toString());
        else if (count.isValid())
            reg.WriteInteger(QStringLiteral("_Pocet_Vyplni"), count.toInt());
        for (const int i : present)
            reg.WriteString(RecordValueName(i), record(i));
    }
    // Taken before the load so a Left result can be checked against the key value for value.
    const QString before = keyText();
    qztest::ScopedDialogRecorder rec;
    // Started at Same so any Differs or Left has to come from LoadFills.
    TStoredSet set = TStoredSet::Same;
    QStringList expected;
    for (const int i : loaded)
        expected << record(i);
    QCOMPARE(LoadFills(1, 5, &set), expected);
    // Every reported row is reported with the X message, once for the whole load.
    QCOMPARE(rec->messageTexts(), reported ? QStringList{kErrX} : QStringList{});
    QCOMPARE(int(set), stored);
    if (set == TStoredSet::Left)
        QCOMPARE(keyText(), before);  // left alone, value for value
}

void TestOmalujFills::neverColouredPictureLeavesNoKey()
{
    // Loading a picture that was never coloured must not create a key for it.
    QVERIFY(LoadFills(1, 7).isEmpty());
    QVERIFY(!platform::TRegistry().KeyExists(FillsKey(1, 7)));
    // A stored key without records (count 0) is removed.
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(FillsKey(1, 7), true));
        reg.WriteInteger(QStringLiteral("_Pocet_Vyplni"), 0);
    }
    QVERIFY(platform::TRegistry().KeyExists(FillsKey(1, 7)));
    QVERIFY(LoadFills(1, 7).isEmpty());
    QVERIFY(!platform::TRegistry().KeyExists(FillsKey(1, 7)));
}

// Fills posted while the writer has not yet taken the opening or the clearing of their picture
// (the store's lock holds every write back, so all of it queues) are stored with that picture.
void TestOmalujFills::writerKeepsEachFillWithItsPicture()
{
    const QString a1 = FillRecord(100, 100, 255), a2 = FillRecord(400, 120, 0xFF00);
    const QString b1 = FillRecord(5, 5, 0x123456), b2 = FillRecord(100, 100, 0xFF0000), b3 = FillRecord(5, 400, 77);
    const QString c1 = FillRecord(400, 120, 0x00FFFF);
    QVERIFY(SaveFills(1, 1, {a1}));
    QVERIFY(SaveFills(1, 3, {a1, a2}));
    TFillWriter w;
    // Begin opens picture 1 of series 1 with the record already stored for it.
    w.Begin(1, 1, {a1});
    {
        // While this lock is held the writer cannot write, so every post, opening and clearing
        // below only queues.
        StoreLock lock;
        QVERIFY(lock.held());
        w.Post({a1, a2}, replayed({a1, a2}));  // its write waits for the lock
        w.Begin(1, 2, {});                     // picture 2 opened, fills at once
        w.Post({b1}, replayed({b1}));
        w.Post({b1, b2, b3}, replayed({b1, b2, b3}));
        w.Begin(1, 3, {a1, a2});  // picture 3 opened and cleared, a fill at once
        // Picture 3 is cleared after being opened, so its stored a1 and a2 must not come back.
        w.Replace(1, 3, {});
        w.Post({c1}, replayed({c1}));
        QCOMPARE(LoadFills(1, 1), QStringList{a1});  // nothing written yet
    }
    // Flush runs after the lock is released, once the queued writes can reach the store.
    w.Flush();
    QCOMPARE(LoadFills(1, 1), (QStringList{a1, a2}));
    // b1, b2 and b3 fill the sky, the circle and the ground, three separate areas, so none is
    // dropped when the set is stored.
    QCOMPARE(LoadFills(1, 2), (QStringList{b1, b2, b3}));
    // Only c1 remains, because the clearing was queued before it was posted.
    QCOMPARE(LoadFills(1, 3), QStringList{c1});
}

QZ_TEST_MAIN(TestOmalujFills)
#include "test_omaluj_fills.moc"
