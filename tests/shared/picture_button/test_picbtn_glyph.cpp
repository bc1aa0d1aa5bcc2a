// Glyph lists, glyph cache and the button glyph: state pictures, recolouring, layout.
#include "shared/picture_button/PicBtnGlyph.h"
#include "support/TestEnv.h"
#include "test_picbtn_fixture.h"

#include <QFontMetrics>

using namespace PicBtn;
using namespace picbtn_fixture;

// Exercises the glyph list, the shared glyph cache and TButtonGlyph through their public calls;
// the cache checks expect no TButtonGlyph to outlive the test that made it.
class TestPicBtnGlyph : public QObject {
    Q_OBJECT

private:
    // Pixels that matched a picture's key colour come out with alpha 0, so transparency is judged
    // by alpha alone and the RGB part is ignored.
    static bool transparentAt(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)) == 0; }

private slots:
    // Two tests change system colours 20 and 16; resetting after every test keeps those values out
    // of the following ones.
    void cleanup() { ResetSystemColors(); }

    void glyphListSlots()
    {
        // AllocIndex hands out a slot and, with no free slot left, grows Count by one image, so
        // two calls on a new list give 0 then 1 and Count 2.
        TGlyphList list(16, 16);
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(Qt::red);
        QCOMPARE(list.AllocIndex(), 0);  // a new list grows one image at a time
        QCOMPARE(list.Count(), 1);
        QCOMPARE(list.UsedBits(), 1);
        QCOMPARE(list.AllocIndex(), 1);
        QCOMPARE(list.Count(), 2);

        TGlyphList l2(16, 16);
        // AddMaskedColor takes a slot the same way, so a and b are two distinct used slots of a 16
        // x 16 list.
        const int a = l2.AddMaskedColor(img, clDefault);
        const int b = l2.AddMaskedColor(img, clDefault);
        QCOMPARE(l2.UsedCount(), 2);
        l2.FreeIndex(a);
        QCOMPARE(l2.UsedCount(), 1);
        l2.FreeIndex(a);  // not in use: unchanged
        QCOMPARE(l2.UsedCount(), 1);
        QCOMPARE(l2.AddMaskedColor(img, clDefault), a);  // the lowest freed slot, no growth
        QCOMPARE(l2.Count(), 2);
        QVERIFY(b != a);

        // One pixel narrower than the list's 16 x 16 size, so ReplaceMasked must throw
        // EInvalidOperation with "Invalid image size" rather than store it.
        QImage narrow(15, 16, QImage::Format_RGB32);
        narrow.fill(Qt::blue);
        try {
            l2.ReplaceMasked(a, narrow, clDefault);
            QFAIL("no error");
        } catch (const EInvalidOperation& e) {
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("Invalid image size"));
        }
    }

    void maskedColorMakesBottomLeftColourTransparent()
    {
        QImage img(4, 3, QImage::Format_RGB32);
        // The fill also covers the bottom-left pixel (0, 2), which makes it the key: 10 of the 12
        // pixels match it exactly and turn transparent, leaving only the two pixels set below.
        img.fill(0xFF112233);
        img.setPixel(1, 1, 0xFF445566);
        img.setPixel(3, 0, 0xFF112234);  // one step off the key: stays
        TGlyphList list(4, 3);
        const int s = list.AddMaskedColor(img, clDefault);
        const QImage& out = list.Image(s);
        int transparent = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                transparent += transparentAt(out, x, y);
        QCOMPARE(transparent, 10);
        QCOMPARE(rgb(out, 1, 1), QRgb(0x445566));
        QCOMPARE(rgb(out, 3, 0), QRgb(0x112234));
    }

    void glyphCacheListsBySize()
    {
        // The cache lives only while some TButtonGlyph exists, so it must still be null here.
        QVERIFY(GlyphCache() == nullptr);
        {
            TButtonGlyph g;  // the first glyph object makes the cache
            TGlyphCache* c = GlyphCache();
            QVERIFY(c);
            // GetList returns the same list for the same width and height, and a separate one when
            // only the height differs.
            auto a = c->GetList(16, 16);
            QCOMPARE(c->GetList(16, 16), a);
            auto b = c->GetList(16, 17);
            QVERIFY(b != a);
            QImage img(16, 16, QImage::Format_RGB32);
            img.fill(Qt::red);
            const int s = a->AddMaskedColor(img, clDefault);
            c->ReturnList(a);  // in use: kept
            // Both lists, 16 x 16 and 16 x 17, are still held.
            QCOMPARE(c->ListCount(), 2);
            a->FreeIndex(s);
            // ReturnList drops a list only once it has no used slot, so after FreeIndex this
            // second return removes a, and b, never used, goes at once.
            c->ReturnList(a);
            c->ReturnList(b);
            QVERIFY(c->IsEmpty());
        }
        QVERIFY(GlyphCache() == nullptr);  // the last glyph object freed the empty cache
    }

    // NumGlyphs follows from width and height: 270 / 54 = 5 and 108 / 54 = 2 are kept, while 360 /
    // 54 is not whole and 378 / 54 = 7 exceeds five, so both give 1, as does an empty image.
    void recountTable_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("expected");
        QTest::newRow("360x54") << 360 << 54 << 1;
        QTest::newRow("270x54") << 270 << 54 << 5;
        QTest::newRow("378x54") << 378 << 54 << 1;
        QTest::newRow("108x54") << 108 << 54 << 2;
        QTest::newRow("empty") << 0 << 0 << 1;
    }
    void recountTable()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, expected);
        TButtonGlyph g;
        // A default QImage is null, which is how the empty row reaches SetGlyph.
        QImage img;
        if (w > 0) {
            img = QImage(w, h, QImage::Format_RGB32);
            img.fill(Qt::white);
        }
        g.SetGlyph(img);
        QCOMPARE(g.NumGlyphs(), expected);
    }

    void setNumGlyphsOutOfRangeGivesOne()
    {
        TButtonGlyph g;
        g.SetNumGlyphs(3);
        QCOMPARE(g.NumGlyphs(), 3);
        // Counts outside the accepted range, here 0 and 6, raise no error but reset the count to
        // 1.
        g.SetNumGlyphs(0);
        QCOMPARE(g.NumGlyphs(), 1);
        g.SetNumGlyphs(6);
        QCOMPARE(g.NumGlyphs(), 1);
    }

    // With five pictures each state takes its own cell 0 to 4; where a state's cell is missing,
    // such as mouse-in with four pictures or down, exclusive and mouse-in with two, cell 0 is
    // used, while disabled keeps cell 1.
    void pictureForEachState_data()
    {
        QTest::addColumn<int>("numGlyphs");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("picture");
        QTest::newRow("5 up") << 5 << int(StateUp) << 0;
        QTest::newRow("5 disabled") << 5 << int(StateDisabled) << 1;
        QTest::newRow("5 down") << 5 << int(StateDown) << 2;
        QTest::newRow("5 exclusive") << 5 << int(StateExclusive) << 3;
        QTest::newRow("5 mouse in") << 5 << int(StateMouseIn) << 4;
        QTest::newRow("4 mouse in") << 4 << int(StateMouseIn) << 0;
        QTest::newRow("4 down") << 4 << int(StateDown) << 2;
        QTest::newRow("2 down") << 2 << int(StateDown) << 0;
        QTest::newRow("2 exclusive") << 2 << int(StateExclusive) << 0;
        QTest::newRow("2 mouse in") << 2 << int(StateMouseIn) << 0;
        QTest::newRow("2 disabled") << 2 << int(StateDisabled) << 1;
    }
    void pictureForEachState()
    {
        QFETCH(int, numGlyphs);
        QFETCH(int, state);
        QFETCH(int, picture);
        TButtonGlyph g;
        // For every count used here the width 72 * numGlyphs is not a whole multiple of 54, so
        // SetGlyph alone would count one picture and SetNumGlyphs must follow.
        g.SetGlyph(strip8(72, 54, numGlyphs));
        g.SetNumGlyphs(numGlyphs);
        const QImage img = g.StateImageFor(state);
        // The disabled picture is one pixel wider and taller than the 72 x 54 cell.
        const int grow = state == StateDisabled ? 1 : 0;
        QCOMPARE(img.size(), QSize(72 + grow, 54 + grow));
        // (25, 15) lies inside the 30 x 30 block, whose colour shows which cell was cut out.
        QCOMPARE(rgb(img, BlockX + 5, BlockY + 5), C[picture]);
        // Both corners hold the key colour and come out transparent, while the block's top-left
        // edge stays fully opaque.
        QVERIFY(transparentAt(img, 0, 0));
        QVERIFY(transparentAt(img, 71, 53));
        QCOMPARE(qAlpha(img.pixel(BlockX, BlockY)), 255);
    }

    void eachPictureUsesItsOwnCornerAsKey()
    {
        const QRgb K2 = 0x123456;
        QImage s = strip(72, 54, 5);
        // Cell 2 starts at x 144; its bottom-left pixel (144, 53) becomes K2, so K2 rather than K
        // is the key for the down picture.
        fill(s, 2 * 72, 53, 1, 1, K2);        // picture 2's bottom-left pixel
        fill(s, 2 * 72 + 5, 5, 4, 4, K2);     // and a block of it
        fill(s, 1 * 72, 53, 1, 1, 0x00FF00);  // picture 1's own corner: not used for the disabled one
        TButtonGlyph g;
        g.SetGlyph(s);
        g.SetNumGlyphs(5);
        const QImage down = g.StateImageFor(StateDown);
        // (6, 6) lies in the K2 block at 5..8, so it turns transparent with the corner, while this
        // cell's K background stays opaque.
        QVERIFY(transparentAt(down, 6, 6));
        QVERIFY(transparentAt(down, 0, 53));
        QCOMPARE(qAlpha(down.pixel(0, 0)), 255);  // K is an ordinary colour in picture 2
        QCOMPARE(rgb(down, 0, 0), K);
        // The disabled picture takes its key from the strip's corner (0, 53), still K, so cell 1's
        // green corner survives as an opaque pixel.
        const QImage dis = g.StateImageFor(StateDisabled);
        QVERIFY(transparentAt(dis, 0, 0));  // K = the strip's corner
        QCOMPARE(rgb(dis, 0, 53), QRgb(0x00FF00));
        QVERIFY(transparentAt(dis, 72, 10));  // the extra column
        QVERIFY(transparentAt(dis, 10, 54));  // and row
    }

    void disabledPictureRecolouredWithSystemColours()
    {
        SetSystemColor(20, 0x010203);
        SetSystemColor(16, 0x040506);
        TButtonGlyph g;
        g.SetGlyph(strip8());
        g.SetNumGlyphs(5);
        QImage dis = g.StateImageFor(StateDisabled);
        // Cell 1's white block at 2..7 and grey block at 10..15 / 44..49 take the colours set for
        // 20 and 16; the dark block at 60..65 and the coloured block keep theirs.
        QCOMPARE(rgb(dis, 4, 4), QRgb(0x010203));    // white
        QCOMPARE(rgb(dis, 12, 46), QRgb(0x040506));  // grey
        QCOMPARE(rgb(dis, 62, 46), Dark);            // other colours unchanged
        QCOMPARE(rgb(dis, BlockX + 1, BlockY + 1), C[1]);

        ResetSystemColors();
        // The recoloured picture is kept from the first call, so ReleaseImages is needed before
        // the restored colours show in a fresh one.
        g.ReleaseImages();
        dis = g.StateImageFor(StateDisabled);
        QCOMPARE(rgb(dis, 4, 4), White);
        QCOMPARE(rgb(dis, 12, 46), Grey);
    }

    void madeUpDisabledPicture()
    {
        SetSystemColor(20, 0x010203);
        SetSystemColor(16, 0x040506);
        // One 30 x 30 white picture with a black and a silver pixel; white and silver count as
        // background, so the made-up disabled picture has exactly two opaque pixels.
        QImage s(30, 30, QImage::Format_RGB32);
        s.fill(Qt::white);
        s.setPixel(10, 10, 0xFF000000);
        s.setPixel(20, 20, 0xFFC0C0C0);  // silver counts as background
        for (bool old : {false, true}) {
            TButtonGlyph g;
            g.SetGlyph(s);
            QCOMPARE(g.NumGlyphs(), 1);
            g.SetOldDisabledStyle(old);
            // Both styles draw the black pixel at (10, 10) in colour 16 and a copy shifted by one
            // to (11, 11) in colour 20, hence the 31 x 31 size.
            const QImage dis = g.StateImageFor(StateDisabled);
            QCOMPARE(dis.size(), QSize(31, 31));
            QCOMPARE(rgb(dis, 10, 10), QRgb(0x040506));
            QCOMPARE(rgb(dis, 11, 11), QRgb(0x010203));
            int opaque = 0;
            for (int y = 0; y < 31; ++y)
                for (int x = 0; x < 31; ++x)
                    opaque += !transparentAt(dis, x, y);
            QCOMPARE(opaque, 2);
        }
        // New style embosses every colour that is not background-like; old style only black.
        QImage t(30, 30, QImage::Format_RGB32);
        t.fill(0xFFFF00FF);
        // A single green pixel on a field of K: the new style embosses it in colour 16, the old
        // style treats it as background and leaves it transparent.
        t.setPixel(5, 5, 0xFF00FF00);
        TButtonGlyph g;
        g.SetGlyph(t);
        QCOMPARE(rgb(g.StateImageFor(StateDisabled), 5, 5), QRgb(0x040506));
        g.SetOldDisabledStyle(true);
        QVERIFY(transparentAt(g.StateImageFor(StateDisabled), 5, 5));
    }

    void twoGlyphsShareListsAndSurviveEachOther()
    {
        // a is on the heap so it can be destroyed mid-test while b still uses the shared lists.
        auto a = std::make_unique<TButtonGlyph>();
        TButtonGlyph b;
        a->SetGlyph(strip());
        a->SetNumGlyphs(5);
        b.SetGlyph(strip());
        b.SetNumGlyphs(5);
        a->MakeStateImage(StateUp);
        a->MakeStateImage(StateDisabled);
        b.MakeStateImage(StateMouseIn);
        b.MakeStateImage(StateDisabled);
        // Glyphs with equal strips and counts get the same list objects from the cache; List(0)
        // measures 73 x 55, one more than a cell each way, and with the 72 x 54 list that makes
        // two cache entries.
        QCOMPARE(a->List(1), b.List(1));
        QCOMPARE(a->List(0), b.List(0));
        QCOMPARE(b.List(0)->Width(), 73);
        QCOMPARE(b.List(0)->Height(), 55);
        QCOMPARE(GlyphCache()->ListCount(), 2);
        // Destroying a must not take b's pictures with it: b's mouse-in picture, cell 4, still
        // shows C[4].
        a.reset();
        QCOMPARE(rgb(b.StateImageFor(StateMouseIn), BlockX, BlockY), C[4]);
        b.ReleaseImages();
        // Once b releases its slots both lists are empty and the cache holds none.
        QVERIFY(GlyphCache()->IsEmpty());
    }

    void newStripReplacesCachedPictures()
    {
        TButtonGlyph g;
        int changes = 0;
        // OnChange is counted so the test can see that replacing the strip reports a change.
        g.OnChange = [&] { ++changes; };
        g.SetGlyph(strip());
        g.SetNumGlyphs(5);
        QCOMPARE(rgb(g.StateImageFor(StateUp), BlockX, BlockY), C[0]);
        QImage recoloured = strip();
        fill(recoloured, BlockX, BlockY, BlockW, BlockH, 0x336699);
        const int before = changes;
        // Cell 0's block now has a new colour; StateUp must show it rather than a picture kept
        // from the old strip.
        g.SetGlyph(recoloured);
        QCOMPARE(g.NumGlyphs(), 1);  // a 360 x 54 strip alone counts as one picture
        g.SetNumGlyphs(5);
        QVERIFY(changes > before);
        QCOMPARE(rgb(g.StateImageFor(StateUp), BlockX, BlockY), QRgb(0x336699));
    }

    void layoutTable_data()
    {
        QTest::addColumn<int>("stripW");
        QTest::addColumn<int>("stripH");
        QTest::addColumn<int>("num");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QPoint>("glyph");
        // Without a caption the glyph is centred on each axis as (free + 1) / 2 truncated toward
        // zero: 60 - 72 gives -5, 60 - 54 gives 3, and a single 360-wide picture gives (60 - 360 +
        // 1) / 2 = -149.
        QTest::newRow("choice 60x60 top") << 360 << 54 << 5 << QSize(60, 60) << int(blGlyphTop) << 0 << QPoint(-5, 3);
        QTest::newRow("marked 60x60 top") << 360 << 54 << 1 << QSize(60, 60) << int(blGlyphTop) << 0
                                          << QPoint(-149, 3);
        QTest::newRow("end 64x60 left") << 360 << 54 << 5 << QSize(64, 60) << int(blGlyphLeft) << 4 << QPoint(-3, 3);
        QTest::newRow("level 80x56") << 360 << 54 << 5 << QSize(80, 56) << int(blGlyphLeft) << 4 << QPoint(4, 1);
        QTest::newRow("colour 75x54") << 360 << 54 << 5 << QSize(75, 54) << int(blGlyphLeft) << 4 << QPoint(2, 0);
        QTest::newRow("model 75x52 top") << 360 << 54 << 5 << QSize(75, 52) << int(blGlyphTop) << 4 << QPoint(2, 0);
        QTest::newRow("model 75x52 left") << 360 << 54 << 5 << QSize(75, 52) << int(blGlyphLeft) << 4
                                          << QPoint(2, 0);
        // Side and spacing do not move a caption-less glyph: 32 x 32 in 72 x 40 gives (41 / 2, 9 /
        // 2) = (20, 4) for left and right alike.
        QTest::newRow("32 in 72") << 32 << 32 << 1 << QSize(72, 40) << int(blGlyphLeft) << 4 << QPoint(20, 4);
        QTest::newRow("right") << 32 << 32 << 1 << QSize(72, 40) << int(blGlyphRight) << 4 << QPoint(20, 4);
        QTest::newRow("bottom") << 32 << 32 << 1 << QSize(40, 72) << int(blGlyphBottom) << 4 << QPoint(4, 20);
    }
    void layoutTable()
    {
        QFETCH(int, stripW);
        QFETCH(int, stripH);
        QFETCH(int, num);
        QFETCH(QSize, client);
        QFETCH(int, layout);
        QFETCH(int, spacing);
        QFETCH(QPoint, glyph);
        TButtonGlyph g;
        QImage s(stripW, stripH, QImage::Format_RGB32);
        s.fill(Qt::white);
        g.SetGlyph(s);
        g.SetNumGlyphs(num);
        const QFont f;
        const auto r = g.CalcLayout(f, QRect(QPoint(0, 0), client), 9, false, spacing, -1, TButtonLayout(layout),
                                    false, QString(), false, true, QPoint(0, 0));
        QCOMPARE(r.glyphPos, glyph);
        // The last argument is an offset added to glyph, arrow and caption alike, so the two
        // results must differ by exactly (1, 1).
        const auto moved = g.CalcLayout(f, QRect(QPoint(0, 0), client), 9, true, spacing, -1,
                                        TButtonLayout(layout), false, QStringLiteral("&Ab"), true, true,
                                        QPoint(1, 1));
        const auto still = g.CalcLayout(f, QRect(QPoint(0, 0), client), 9, true, spacing, -1,
                                        TButtonLayout(layout), false, QStringLiteral("&Ab"), true, true,
                                        QPoint(0, 0));
        QCOMPARE(moved.glyphPos, still.glyphPos + QPoint(1, 1));
        QCOMPARE(moved.arrowPos, still.arrowPos + QPoint(1, 1));
        QCOMPARE(moved.textRect, still.textRect.translated(1, 1));
    }

    void layoutWithCaption()
    {
        TButtonGlyph g;
        QImage s(16, 16, QImage::Format_RGB32);
        s.fill(Qt::white);
        g.SetGlyph(s);
        QFont f;
        f.setPixelSize(13);
        const QString cap = QStringLiteral("&Tlač");
        const int tw = QFontMetrics(f).boundingRect(QRect(), Qt::TextShowMnemonic, cap).width();
        QVERIFY(tw > 0);
        // Margin and spacing both automatic: a third of the free width each.
        auto r = g.CalcLayout(f, QRect(0, 0, 76, 30), 9, false, -1, -1, blGlyphLeft, false, cap, true, true, {});
        // Say tw were 30: the free 76 - 46 = 30 splits into margin, spacing and rest of 10 each,
        // putting the glyph at 10 and the caption at 16 + 20 = 36.
        const int m = (76 - (16 + tw)) / 3;
        QCOMPARE(r.glyphPos.x(), m);
        QCOMPARE(r.textRect.left(), 16 + 2 * m);
        QCOMPARE(r.textRect.width(), tw);
        // Glyph above the caption with spacing 0.
        r = g.CalcLayout(f, QRect(0, 0, 80, 60), 9, false, 0, -1, blGlyphTop, false, cap, true, true, {});
        QCOMPARE(r.textRect.top(), r.glyphPos.y() + 16);
        // The caption is centred like a glyph, (80 - tw + 1) / 2.
        QCOMPARE(r.textRect.left(), (80 - tw + 1) / 2);
        // Top layout without a glyph lays the caption out from the left.
        r = g.CalcLayout(f, QRect(0, 0, 80, 60), 9, false, 4, 3, blGlyphTop, false, cap, true, false, {});
        // With a margin of 3 passed and no glyph drawn, the caption starts at that margin and is
        // centred vertically.
        QCOMPARE(r.textRect.left(), 3);
        QCOMPARE(r.textRect.top(), (60 - r.textRect.height() + 1) / 2);
    }
};

QZ_TEST_MAIN(TestPicBtnGlyph)
#include "test_picbtn_glyph.moc"
