// Picture button drawing: grabs of buttons built from synthetic strips.
#include "shared/picture_button/PicBtnCmn.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "support/TestEnv.h"
#include "test_picbtn_fixture.h"

#include <QDir>
#include <QWindow>

using namespace PicBtn;
using namespace picbtn_fixture;

namespace {

constexpr TColor FormColor = 14721088;  // RGB(64, 160, 224)
// The same colour as FormColor in QRgb order; grabs are compared against this.
constexpr QRgb FormRGB = 0x40A0E0;

// Shows the button at once, so a grab reflects it; by default the five-picture strip, glyph only,
// no border.
TPictureButton* makeButton(QWidget* parent, QRect geo, const QImage& s = strip8(), int num = 5)
{
    auto* b = new TPictureButton(parent);
    b->setGeometry(geo);
    b->setGlyph(s);
    b->setNumGlyphs(num);
    b->setDisplayMode(dmGlyphOnly);
    b->setButtonLayout(blGlyphTop);
    b->setSpacing(0);
    b->setNoBorder(true);
    b->setColor(FormColor);
    b->show();
    return b;
}

// Converting to RGB32 keeps rgb() reads comparable across the grab formats.
QImage grabOf(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Every pixel of the grab against the strip drawn at glyph position g (the key showing Color).
QString compareWithStrip(const QImage& got, const QImage& s, QPoint g, QRgb color)
{
    const QImage src = s.convertToFormat(QImage::Format_RGB32);
    // The strip's bottom-left pixel is its key colour; every pixel equal to it counts as
    // transparent and must show color.
    const QRgb key = rgb(src, 0, src.height() - 1);
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            // Maps a grab pixel to the strip drawn at g; with g = (1,1), grab pixel (1,1) compares
            // with strip pixel (0,0), and row 0 and column 0 of the grab fall outside the strip
            // and expect color.
            const int sx = x - g.x(), sy = y - g.y();
            QRgb want = color;
            if (sx >= 0 && sy >= 0 && sx < src.width() && sy < src.height() && rgb(src, sx, sy) != key)
                want = rgb(src, sx, sy);
            if (rgb(got, x, y) != want)
                return QString("(%1,%2): %3 instead of %4").arg(x).arg(y).arg(rgb(got, x, y), 6, 16).arg(want, 6, 16);
        }
    return QString();
}

}  // namespace

// Each slot gets a plain 640 x 300 host window, active before the test starts, with the cursor
// probe reporting the last position moveTo sent.
class TestPicBtnPaint : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> host;
    QPoint cursor;

    void moveTo(QWidget* w, QPoint p)
    {
        const QPoint f = w->mapTo(host.get(), p);
        cursor = host->mapToGlobal(f);
        QTest::mouseMove(host->windowHandle(), f);
    }

private slots:
    void init()
    {
        PicBtnCmn::SetCursorProbe([this] { return cursor; });
        host = std::make_unique<QWidget>();
        host->resize(640, 300);
        host->show();
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
    }
    void cleanup()
    {
        host.reset();
        // Undoes SetSystemColor changes, so one test's system colours do not leak into the next.
        ResetSystemColors();
        PicBtnCmn::SetCursorProbe({});
    }

    void defaultsAndClamps()
    {
        TPictureButton b;
        QCOMPARE(b.size(), QSize(22, 23));
        QCOMPARE(b.color(), clBtnFace);
        QCOMPARE(b.alignment(), taCenter);
        QCOMPARE(b.displayMode(), dmBoth);
        QVERIFY(b.flat() && b.opaque() && b.highlightWhenDown() && b.dropdownArrow());
        QCOMPARE(b.spacing(), 4);
        QCOMPARE(b.margin(), -1);
        QCOMPARE(b.buttonLayout(), blGlyphLeft);
        QCOMPARE(b.dropdownArrowWidth(), 9);
        QCOMPARE(b.repeatDelay(), 400);
        QCOMPARE(b.repeatInterval(), 100);
        QCOMPARE(b.numGlyphs(), 1);
        QCOMPARE(b.version(), QStringLiteral("Picture button version 1.0"));
        b.setVersion("x");
        QCOMPARE(b.version(), QStringLiteral("Picture button version 1.0"));
        // NumGlyphs is clamped to 1 to 5: 0 reads back as 1 and 9 as 5.
        b.setNumGlyphs(0);
        QCOMPARE(b.numGlyphs(), 1);
        b.setNumGlyphs(9);
        QCOMPARE(b.numGlyphs(), 5);
        // Margin below -1 is raised to -1.
        b.setMargin(-2);
        QCOMPARE(b.margin(), -1);
        b.setMargin(3);
        QCOMPARE(b.margin(), 3);
        // Arrow width below 7 is raised to 7.
        b.setDropdownArrowWidth(3);
        QCOMPARE(b.dropdownArrowWidth(), 7);
        b.setDropdownCombo(true);
        // DropdownCombo widens the button by the arrow width plus 2: 22 + 7 + 2 = 31; a new arrow
        // width resizes it again, and turning it off restores 22.
        QCOMPARE(b.width(), 22 + 7 + 2);
        b.setDropdownArrowWidth(10);
        QCOMPARE(b.width(), 22 + 10 + 2);
        b.setDropdownCombo(false);
        QCOMPARE(b.width(), 22);
        // Glyph before NumGlyphs: a 360 x 54 strip alone counts as one picture.
        b.setGlyph(strip8());
        QCOMPARE(b.numGlyphs(), 1);
        b.setGlyph(strip8(54, 54, 5));
        QCOMPARE(b.numGlyphs(), 5);
    }

    void pictureOfEachState()
    {
        // Up shows picture 0, the first 72 x 54 of the strip, at (0,0).
        auto* b = makeButton(host.get(), QRect(10, 10, 72, 54));
        QImage g = grabOf(b);
        QCOMPARE(rgb(g, BlockX + 5, BlockY + 5), C[0]);
        QCOMPARE(rgb(g, 0, 0), FormRGB);
        QCOMPARE(rgb(g, 71, 53), FormRGB);
        QVERIFY(compareWithStrip(g, strip8().copy(0, 0, 72, 54), {0, 0}, FormRGB).isEmpty());

        moveTo(b, {5, 5});
        QCOMPARE(b->state(), StateMouseIn);
        // Mouse over shows picture 4, taken from x = 4 * 72.
        QVERIFY(compareWithStrip(grabOf(b), strip8().copy(4 * 72, 0, 72, 54), {0, 0}, FormRGB).isEmpty());

        QTest::mousePress(host->windowHandle(), Qt::LeftButton, {}, b->mapTo(host.get(), QPoint(5, 5)));
        QCOMPARE(b->state(), StateDown);
        g = grabOf(b);
        // Picture 2, drawn one pixel right and down.
        const QString d = compareWithStrip(g, strip8().copy(2 * 72, 0, 72, 54), {1, 1}, FormRGB);
        QVERIFY2(d.isEmpty(), qPrintable(d));
        // The shift leaves column BlockX in the form colour and moves picture 2's block to BlockX
        // + 1.
        QCOMPARE(rgb(g, BlockX, BlockY + 5), FormRGB);
        QCOMPARE(rgb(g, BlockX + 1, BlockY + 5), C[2]);
        QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, {}, b->mapTo(host.get(), QPoint(5, 5)));

        b->setEnabled(false);
        g = grabOf(b);
        // Disabled shows picture 1; enabling again returns to picture 0.
        QCOMPARE(rgb(g, BlockX + 5, BlockY + 5), C[1]);
        QCOMPARE(rgb(g, 4, 4), White);
        QCOMPARE(rgb(g, 62, 46), Dark);
        QCOMPARE(rgb(g, 0, 0), FormRGB);
        b->setEnabled(true);
        QCOMPARE(rgb(grabOf(b), BlockX + 5, BlockY + 5), C[0]);
    }

    void exclusiveStateShowsDither()
    {
        auto* b = makeButton(host.get(), QRect(10, 10, 72, 54));
        b->setGroupIndex(1);
        b->setDown(true);
        QCOMPARE(b->state(), StateExclusive);
        const QImage g = grabOf(b);
        // The pixel one row up, at BlockY + 5, takes the other checkerboard colour, 0xC0C0C0.
        QCOMPARE(rgb(g, BlockX + 6, BlockY + 6), C[3]);  // picture 3, shifted
        QCOMPARE(rgb(g, BlockX, BlockY + 6), White);  // x + y even: highlight
        QCOMPARE(rgb(g, BlockX, BlockY + 5), QRgb(0xC0C0C0));
        b->setHighlightWhenDown(false);
        // With HighlightWhenDown off the dither is gone and the form colour shows there.
        QCOMPARE(rgb(grabOf(b), BlockX, BlockY + 5), FormRGB);
    }

    void keyPixelsShowColor()
    {
        auto* b = makeButton(host.get(), QRect(10, 10, 72, 54));
        b->setColor(RGBToColor(0x123456));
        QCOMPARE(rgb(grabOf(b), 0, 0), QRgb(0x123456));
        QCOMPARE(rgb(grabOf(b), BlockX + 5, BlockY + 5), C[0]);
        b->setColor(clBtnFace);
        // A clBtnFace button's key pixels follow the system colour set here.
        SetSystemColor(15, 0x0F0E0D);
        QCOMPARE(rgb(grabOf(b), 0, 0), QRgb(0x0F0E0D));
    }

    void blinkByDisplayMode()
    {
        auto* b = makeButton(host.get(), QRect(10, 10, 60, 60));
        // Text only with no caption draws nothing but Color over every pixel.
        b->setDisplayMode(dmTextOnly);
        const QImage g = grabOf(b);
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x)
                if (rgb(g, x, y) != FormRGB)
                    QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        b->setDisplayMode(dmGlyphOnly);
        // Glyph only in 60 x 60: the 72 x 54 picture overhangs sideways and sits 3 down, (60 - 54)
        // / 2.
        QVERIFY(compareWithStrip(grabOf(b), strip8().copy(0, 0, 72, 54), {-5, 3}, FormRGB).isEmpty());
    }

    // Each row gives a button size, picture count, layout and the expected top-left of the picture
    // in the grab.
    void screenGeometries_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("choice 60x60") << QSize(60, 60) << 5 << int(blGlyphTop) << QPoint(-5, 3);
        QTest::newRow("marked 60x60") << QSize(60, 60) << 1 << int(blGlyphTop) << QPoint(-149, 3);
        QTest::newRow("end 64x60") << QSize(64, 60) << 5 << int(blGlyphLeft) << QPoint(-3, 3);
        QTest::newRow("level 80x56") << QSize(80, 56) << 5 << int(blGlyphLeft) << QPoint(4, 1);
        QTest::newRow("model 75x52") << QSize(75, 52) << 5 << int(blGlyphLeft) << QPoint(2, 0);
        QTest::newRow("print 135x86") << QSize(135, 86) << 5 << int(blGlyphTop) << QPoint(32, 16);
    }
    void screenGeometries()
    {
        QFETCH(QSize, size);
        QFETCH(int, num);
        QFETCH(int, layout);
        QFETCH(QPoint, pos);
        auto* b = makeButton(host.get(), QRect(QPoint(10, 10), size), strip8(), num);
        b->setButtonLayout(TButtonLayout(layout));
        // With one picture the whole strip is the picture; otherwise only the first 72 x 54.
        const QImage pic = num == 1 ? strip8() : strip8().copy(0, 0, 72, 54);
        const QString d = compareWithStrip(grabOf(b), pic, pos, FormRGB);
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    void glyphReplacedAtRunTime()
    {
        auto* b = makeButton(host.get(), QRect(10, 10, 72, 54));
        QCOMPARE(rgb(grabOf(b), BlockX, BlockY), C[0]);
        // A copy of the strip whose first block is refilled, so the grab can tell the new glyph
        // from the old.
        QImage recoloured = strip();
        fill(recoloured, BlockX, BlockY, BlockW, BlockH, 0x0B0B0B);
        b->setGlyph(recoloured);
        // NumGlyphs is set after the glyph, since setting the glyph alone reads the strip as one
        // picture.
        b->setNumGlyphs(5);
        QCOMPARE(rgb(grabOf(b), BlockX, BlockY), QRgb(0x0B0B0B));
        b->setNumGlyphs(1);  // the chosen picture marked: the whole strip, centred
        QVERIFY(compareWithStrip(grabOf(b), recoloured, {-143, 0}, FormRGB).isEmpty());
        QCOMPARE(rgb(grabOf(b), BlockX + 1, BlockY), C[2]);  // strip column 164 is picture 2's block
    }

    void bordersAndInset()
    {
        // NoBorder: no edge in any look, even when not flat.
        auto* b = makeButton(host.get(), QRect(10, 10, 74, 56));
        // NoBorder keeps the corner in the form colour even when not flat.
        b->setFlat(false);
        QCOMPARE(rgb(grabOf(b), 0, 0), FormRGB);
        b->setNoBorder(false);
        QImage g = grabOf(b);
        // Raised edge: white top-left, black bottom-right.
        QCOMPARE(rgb(g, 0, 0), White);
        QCOMPARE(rgb(g, 73, 55), QRgb(0));
        // Held down, not flat: the soft sunken edge, dark shadow outside, shadow inside.
        b->setGroupIndex(1);
        b->setDown(true);
        g = grabOf(b);
        QCOMPARE(rgb(g, 0, 0), QRgb(0));
        QCOMPARE(rgb(g, 1, 1), QRgb(0x808080));
        QCOMPARE(rgb(g, 73, 55), White);
        QCOMPARE(rgb(g, 72, 54), QRgb(0xC0C0C0));
        b->setAllowAllUp(true);
        b->setDown(false);
        b->setGroupIndex(0);
        // Flat with a border: an edge only while the mouse is over it.
        b->setFlat(true);
        g = grabOf(b);
        QCOMPARE(rgb(g, 0, 0), FormRGB);
        // With a border the picture moves in by one pixel.
        QCOMPARE(rgb(g, 1 + BlockX, 1 + BlockY), C[0]);  // inset by one
        moveTo(b, {30, 30});
        // Flat: the edge appears only once the mouse is over the button.
        g = grabOf(b);
        QCOMPARE(rgb(g, 0, 0), White);
        QCOMPARE(rgb(g, 73, 55), QRgb(0x808080));
    }

    void imageListSource()
    {
        // Two 32x32 images: a red square on magenta (made transparent), then a blue one.
        auto list = std::make_unique<TCustomImageList>(32, 32);
        QImage a(32, 32, QImage::Format_RGB32);
        a.fill(0xFFFF00FFu);
        fill(a, 8, 8, 16, 16, 0xE00000);
        // AddMasked with clDefault makes the magenta transparent.
        list->AddMasked(a, clDefault);
        QImage c = a;
        fill(c, 8, 8, 16, 16, 0x0000E0);
        list->AddMasked(c, clDefault);

        // An empty strip, so every picture comes from the list.
        auto* b = makeButton(host.get(), QRect(10, 10, 72, 54), QImage(), 1);  // no strip
        b->setImageIndex(1);
        b->setImages(list.get());
        QCOMPARE(b->numGlyphs(), 1);  // an image list gives one picture for every state
        b->setNumGlyphs(5);
        QCOMPARE(b->numGlyphs(), 1);
        const QPoint g(20, 11);  // centred 32x32 in 72x54, glyph on top
        QImage shot = grabOf(b);
        // Offset 8 falls inside the 16 x 16 square filled at (8,8); offset 1 lies in the magenta
        // border, which is masked.
        QCOMPARE(rgb(shot, g.x() + 8, g.y() + 8), QRgb(0x0000E0));
        QCOMPARE(rgb(shot, g.x() + 1, g.y() + 1), FormRGB);  // masked: the Color shows
        b->setImageIndex(0);
        QCOMPARE(rgb(grabOf(b), g.x() + 8, g.y() + 8), QRgb(0xE00000));

        // A change of the list drops the cached pictures.
        list->Delete(0);
        // After Delete(0), index 0 is the former blue image, which must show, not a cached red
        // one.
        QCOMPARE(rgb(grabOf(b), g.x() + 8, g.y() + 8), QRgb(0x0000E0));
        b->setImageIndex(5);  // outside the list: nothing drawn
        QCOMPARE(rgb(grabOf(b), g.x() + 8, g.y() + 8), FormRGB);
        b->setImageIndex(0);

        // Disabled: the made-up picture, a shadow silhouette with a highlight copy.
        b->setEnabled(false);
        shot = grabOf(b);
        // The square's last pixel, (23,23), copied one pixel right and down lands at (24,24), a
        // pixel only the highlight copy covers.
        QCOMPARE(rgb(shot, g.x() + 8, g.y() + 8), QRgb(0x808080));
        QCOMPARE(rgb(shot, g.x() + 24, g.y() + 24), White);
        b->setEnabled(true);

        // The list goes first: the button lets go of it and draws no picture.
        list.reset();
        // Destroying the list clears the button's pointer to it.
        QVERIFY(b->images() == nullptr);
        QCOMPARE(rgb(grabOf(b), g.x() + 8, g.y() + 8), FormRGB);
    }

    void transparentButtonShowsParent()
    {
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, QColor(0x11, 0x99, 0x22));
        host->setPalette(pal);
        auto* b = makeButton(host.get(), QRect(10, 10, 72, 54));
        // An opaque button paints its own Color at host (10,10), its top-left.
        QCOMPARE(rgb(host->grab().toImage(), 10, 10), FormRGB);
        // Not opaque: the parent's green shows through key pixels, while the block still shows
        // picture 0.
        b->setOpaque(false);
        const QImage g = host->grab().toImage();
        QCOMPARE(rgb(g, 10, 10), QRgb(0x119922));
        QCOMPARE(rgb(g, 10 + BlockX, 10 + BlockY), C[0]);
    }

    void captionWithAccelerator()
    {
        auto* b = makeButton(host.get(), QRect(10, 10, 135, 86));
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(13);
        f.setBold(true);
        b->setFont(f);
        // The TColor 0xFFFF00 shows in the grab as QRgb 0x00FFFF, as FormColor and FormRGB do in
        // reverse order.
        b->setFontColor(0xFFFF00);  // aqua
        b->setCaption(QStringLiteral("&Tlač vyfarbovačiek"));
        const QImage glyphOnly = grabOf(b);
        b->setDisplayMode(dmBoth);
        const QImage withText = grabOf(b);
        int aqua = 0;
        for (int y = 0; y < withText.height(); ++y)
            for (int x = 0; x < withText.width(); ++x)
                aqua += rgb(withText, x, y) == 0x00FFFF;
        QVERIFY(aqua > 20);
        // With text added, at least some aqua pixels appear and the grab changes.
        QVERIFY(withText != glyphOnly);
        // The accelerator is underlined, not printed.
        b->setCaption(QStringLiteral("Tlač vyfarbovačiek"));
        const QImage plain = grabOf(b);
        QVERIFY(plain != withText);
        // Counts differing pixels and the rows they fall in; removing the ampersand must change at
        // most two rows, the underline, and not shift the text.
        int differing = 0, rows = 0;
        for (int y = 0; y < plain.height(); ++y) {
            int inRow = 0;
            for (int x = 0; x < plain.width(); ++x)
                inRow += rgb(plain, x, y) != rgb(withText, x, y);
            differing += inRow;
            rows += inRow > 0;
        }
        QVERIFY2(rows <= 2, qPrintable(QString::number(rows)));  // only the underline
        QVERIFY(differing > 0);
        // Disabled: shadow text over a highlight copy one pixel right and down.
        SetSystemColor(20, 0x010203);
        SetSystemColor(16, 0x040506);
        b->setEnabled(false);
        const QImage dis = grabOf(b);
        int pairs = 0;
        // A pair is a pixel of one colour with a pixel of the other one down-right of it.
        for (int y = 0; y + 1 < dis.height(); ++y)
            for (int x = 0; x + 1 < dis.width(); ++x)
                pairs += rgb(dis, x, y) == 0x040506 && rgb(dis, x + 1, y + 1) == 0x010203;
        QVERIFY(pairs > 5);
    }

    // Builds one button per look, grabs the form while one is hovered and while another is
    // pressed, and saves the two stacked; nothing is compared, only the save is checked.
    void screenshotOfEveryState()
    {
        QWidget* form = host.get();
        QPalette pal = form->palette();
        pal.setColor(QPalette::Window, QColor(FormRGB));
        form->setPalette(pal);
        form->setAutoFillBackground(true);
        QImage strip5 = strip8();
        auto* up = makeButton(form, QRect(10, 10, 72, 54));
        auto* over = makeButton(form, QRect(90, 10, 72, 54));
        auto* down = makeButton(form, QRect(170, 10, 72, 54));
        auto* disabled = makeButton(form, QRect(250, 10, 72, 54));
        disabled->setEnabled(false);
        auto* exclusive = makeButton(form, QRect(330, 10, 72, 54));
        exclusive->setGroupIndex(1);
        exclusive->setDown(true);
        auto* blink = makeButton(form, QRect(410, 10, 72, 54));
        blink->setDisplayMode(dmTextOnly);
        // Uses the whole strip as one picture, shown centred.
        makeButton(form, QRect(490, 10, 60, 60), strip5, 1);
        auto* caption = makeButton(form, QRect(10, 90, 135, 86));
        caption->setDisplayMode(dmBoth);
        caption->setCaption(QStringLiteral("&Tlač vyfarbovačiek"));
        caption->setFontColor(0xFFFF00);
        auto* capDis = makeButton(form, QRect(160, 90, 118, 86));
        capDis->setDisplayMode(dmBoth);
        capDis->setCaption(QStringLiteral("&Nastav tlačiareň"));
        capDis->setEnabled(false);
        (void)up;

        moveTo(over, {5, 5});
        QCOMPARE(over->state(), StateMouseIn);
        const QImage hoverShot = form->grab().toImage();
        QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, down->mapTo(form, QPoint(5, 5)));
        QCOMPARE(down->state(), StateDown);
        const QImage pressShot = form->grab().toImage();
        QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, down->mapTo(form, QPoint(5, 5)));

        // Twice the form height: hover grab on top, press grab below.
        QImage shot(form->width(), form->height() * 2, QImage::Format_RGB32);
        QPainter p(&shot);
        p.drawImage(0, 0, hoverShot);
        p.drawImage(0, form->height(), pressShot);
        p.end();
        // The folder is taken from QZ_TEST_BIN when set, else the temporary folder.
        const QString dir = qEnvironmentVariable("QZ_TEST_BIN", QDir::tempPath());
        const QString path = dir + "/picbtn_states.png";
        QVERIFY(shot.save(path));
        qInfo("screenshot: %s", qPrintable(path));
    }
};

QZ_TEST_MAIN(TestPicBtnPaint)
#include "test_picbtn_paint.moc"
