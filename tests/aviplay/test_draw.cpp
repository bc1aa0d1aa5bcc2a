// Frame drawing: placement, margins, stretching and the key colour over a patterned parent.
#include "AviPlayFixtures.h"
#include "support/TestEnv.h"

#include <QPainter>
#include <QTemporaryDir>
#include <memory>

namespace {

// The backdrop's two halves: with the 200-wide backdrop the split falls at x 100, so a see-through
// pixel reads back green left of it and blue from it on.
const QRgb kGreen = qRgb(0, 200, 0);
const QRgb kBlue = qRgb(0, 0, 200);
// Set as the backdrop's Window colour but never painted by it; a plain player shows it as its
// Color, in its margins and while closed.
const QRgb kColor = qRgb(64, 160, 224);

// A parent painted half green (left), half blue (right); the colours can change.
class Backdrop : public QWidget {
public:
    // Tests may change these and call update() to check that see-through pixels pick up the new
    // picture.
    QRgb left = kGreen, right = kBlue;
    // Counts paintEvent calls; noRepaintStorm zeroes it after things settle and reads it after an
    // idle second.
    int paints = 0;
    Backdrop()
    {
        resize(200, 100);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(kColor));
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter p(this);
        p.fillRect(0, 0, width() / 2, height(), QColor(left));
        // The right half starts at width() / 2 and takes the odd pixel, so the two fills cover
        // every column.
        p.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(right));
    }
};

// Frame pixel (x, y) tells where it came from; no magenta anywhere.
QImage gradientFrame(QSize size)
{
    // Red x * 4 and green y * 6 stay below 256 up to the 60x40 frame (236, 234), so no two pixels
    // share a colour and a wrong offset shows as a mismatch; blue 77 keeps every pixel off
    // magenta.
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb(x * 4, y * 6, 77));
    return img;
}

// Four quadrants of flat colour.
QImage quadrantFrame(QSize size, QRgb tl, QRgb tr, QRgb bl, QRgb br)
{
    QImage img(size, QImage::Format_RGB32);
    // With odd sizes the halves truncate and the right and bottom quadrants take the extra row or
    // column.
    const int w = size.width() / 2, h = size.height() / 2;
    QPainter p(&img);
    p.fillRect(0, 0, w, h, QColor(tl));
    p.fillRect(w, 0, size.width() - w, h, QColor(tr));
    p.fillRect(0, h, w, size.height() - h, QColor(bl));
    p.fillRect(w, h, size.width() - w, size.height() - h, QColor(br));
    return img;
}

}  // namespace

class TestDraw : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<Backdrop> parent_;

    // Writes a one-frame clip; Rgb24 clips are written without a palette, Pal8 keeps the palette
    // clipOf gives, which the key-colour tests use.
    QString clip(const QString& name, const QImage& frame, aviwriter::VideoFormat fmt = aviwriter::VideoFormat::Rgb24)
    {
        aviwriter::Clip c = avitest::clipOf({frame});
        c.format = fmt;
        if (fmt == aviwriter::VideoFormat::Rgb24)
            c.palette.clear();
        return avitest::writeClip(dir_.filePath(name), c);
    }

    // An invalid size leaves AutoSize on, so the control takes the frame size; a valid one turns
    // AutoSize off first so the resize holds. The file opens after show(); with an empty name the
    // test sets Center or Stretch first and opens the clip itself.
    TAviPlayer* player(bool transparent, const QString& file, QSize size = QSize(), QPoint at = QPoint(10, 10))
    {
        auto* p = new TAviPlayer(parent_.get());
        p->setTransparent(transparent);
        p->move(at);
        if (size.isValid()) {
            p->setAutoSize(false);
            p->resize(size);
        }
        p->show();
        if (!file.isEmpty())
            p->setFileName(file);
        return p;
    }

    // Grabbing the parent takes its child players with it, so see-through pixels read back as the
    // backdrop beneath.
    QImage shot() { return parent_->grab().toImage(); }

private slots:
    void init()
    {
        parent_ = std::make_unique<Backdrop>();
        parent_->show();
    }
    void cleanup() { parent_.reset(); }

    void placement_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<bool>("center");
        QTest::addColumn<QPoint>("offset");
        // Centred offset is (40 - 16) / 2 = 12 and (30 - 8) / 2 = 11; a larger frame gives (40 -
        // 60) / 2 = -10 and (30 - 40) / 2 = -5, cropping both sides evenly.
        QTest::newRow("centred") << QSize(16, 8) << true << QPoint(12, 11);
        QTest::newRow("top-left") << QSize(16, 8) << false << QPoint(0, 0);
        QTest::newRow("larger, cut evenly") << QSize(60, 40) << true << QPoint(-10, -5);
        QTest::newRow("larger, top-left") << QSize(60, 40) << false << QPoint(0, 0);
    }

    // A plain player shows frame pixel (x - offset) at control pixel x and Color elsewhere.
    void placement()
    {
        QFETCH(QSize, frame);
        QFETCH(bool, center);
        QFETCH(QPoint, offset);
        const QImage f = gradientFrame(frame);
        TAviPlayer* p = player(false, QString(), QSize(40, 30));
        p->setCenter(center);
        p->setFileName(clip("g.avi", f));
        QVERIFY(p->isOpen());
        QCOMPARE(p->size(), QSize(40, 30));
        const QImage img = p->grab().toImage();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const QPoint s = QPoint(x, y) - offset;
                const QRgb want = QRect(QPoint(), frame).contains(s) ? f.pixel(s) : kColor;
                // Alpha is masked off so only the colour channels are compared.
                if ((img.pixel(x, y) & RGB_MASK) != (want & RGB_MASK))
                    QFAIL(qPrintable(QString("pixel %1,%2 is %3, not %4")
                                         .arg(x).arg(y).arg(img.pixel(x, y), 0, 16).arg(want, 0, 16)));
            }
    }

    void stretchedPlain()
    {
        // The 16x8 frame stretched to 64x32 scales by 4 both ways; control (20, 10) maps to frame
        // (5, 2.5), inside the 8x4 top-left quadrant.
        const QRgb tl = qRgb(200, 0, 0), tr = qRgb(0, 200, 0), bl = qRgb(0, 0, 200), br = qRgb(200, 200, 0);
        TAviPlayer* p = player(false, QString(), QSize(64, 32));
        p->setStretch(true);
        p->setFileName(clip("q.avi", quadrantFrame(QSize(16, 8), tl, tr, bl, br)));
        const QImage img = p->grab().toImage();
        QCOMPARE(img.pixel(0, 0) & RGB_MASK, tl & RGB_MASK);
        QCOMPARE(img.pixel(63, 0) & RGB_MASK, tr & RGB_MASK);
        QCOMPARE(img.pixel(0, 31) & RGB_MASK, bl & RGB_MASK);
        QCOMPARE(img.pixel(63, 31) & RGB_MASK, br & RGB_MASK);
        QCOMPARE(img.pixel(20, 10) & RGB_MASK, tl & RGB_MASK);
    }

    // Every magenta pixel of the frame shows the parent, across the parent's two halves; the
    // margins of a centred transparent player show the parent too.
    void transparentOverPatternedParent()
    {
        QImage f = avitest::colourFrame(3, QSize(16, 8));
        // Key-colour block at frame columns 6 to 9, rows 2 to 4.
        QPainter(&f).fillRect(6, 2, 4, 3, QColor(avitest::kMagenta));
        const QString file = clip("t.avi", f, aviwriter::VideoFormat::Pal8);
        // The control spans x 92 to 111, so its see-through pixels fall on both backdrop halves.
        TAviPlayer* p = player(true, QString(), QSize(20, 10), QPoint(92, 40));  // straddles x 100
        p->setFileName(file);
        const QImage img = shot();
        const QPoint o(92 + 2, 40 + 1);  // centred: (20 - 16) / 2, (10 - 8) / 2
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const QPoint at(92 + x, 40 + y);
                const QPoint s = at - o;
                const bool inFrame = QRect(0, 0, 16, 8).contains(s);
                // The expected see-through colour depends only on which side of x 100 the pixel
                // lies.
                const QRgb parent = at.x() < 100 ? kGreen : kBlue;
                const QRgb want = inFrame && f.pixel(s) != avitest::kMagenta ? f.pixel(s) : parent;
                QCOMPARE(img.pixel(at) & RGB_MASK, want & RGB_MASK);
            }

        // The parent changes: the see-through pixels show the new picture at the next paint.
        parent_->right = qRgb(250, 250, 0);
        parent_->update();
        // Frame (7, 3) lies in the key block at parent x 92 + 2 + 7 = 101, the right half, so it
        // now shows yellow; frame (2, 3) is outside the block and keeps the frame's own colour.
        QCOMPARE(shot().pixel(o + QPoint(7, 3)) & RGB_MASK, qRgb(250, 250, 0) & RGB_MASK);
        QCOMPARE(shot().pixel(o + QPoint(2, 3)) & RGB_MASK, avitest::frameColour(3) & RGB_MASK);
    }

    // A frame whose key colour sits only at the bottom-left shows exactly one parent pixel.
    void keyOnlyAtBottomLeft()
    {
        // AutoSize stays on and the control sits at (20, 20), so frame pixel (0, 7) lands at
        // parent (20, 27), over the green half.
        TAviPlayer* p = player(true, QString(), QSize(), QPoint(20, 20));
        p->setFileName(clip("k.avi", avitest::colourFrame(1, QSize(16, 8)), aviwriter::VideoFormat::Pal8));
        QCOMPARE(p->size(), QSize(16, 8));
        const QImage img = shot();
        int parentPixels = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                parentPixels += (img.pixel(20 + x, 20 + y) & RGB_MASK) == (kGreen & RGB_MASK);
        QCOMPARE(parentPixels, 1);
        QCOMPARE(img.pixel(20, 27) & RGB_MASK, kGreen & RGB_MASK);
    }

    // A sibling beneath the player that changes colour shows through the key-colour pixels.
    void siblingBeneathShowsThrough()
    {
        auto* sibling = new QWidget(parent_.get());
        // The sibling covers x 30 to 69 and y 30 to 59, under the whole 16x8 player at (40, 40).
        sibling->setGeometry(30, 30, 40, 30);
        sibling->setAutoFillBackground(true);
        QPalette pal = sibling->palette();
        pal.setColor(QPalette::Window, QColor(255, 0, 0));
        sibling->setPalette(pal);
        sibling->show();
        TAviPlayer* p = player(true, QString(), QSize(), QPoint(40, 40));
        // Raising puts the player above the sibling, which is what must show through.
        p->raise();
        p->setFileName(clip("s.avi", avitest::colourFrame(2, QSize(16, 8)), aviwriter::VideoFormat::Pal8));
        // Parent (40, 47) is frame pixel (0, 7), the key pixel.
        QCOMPARE(shot().pixel(40, 47) & RGB_MASK, qRgb(255, 0, 0) & RGB_MASK);
        pal.setColor(QPalette::Window, QColor(0, 255, 255));
        sibling->setPalette(pal);
        QCOMPARE(shot().pixel(40, 47) & RGB_MASK, qRgb(0, 255, 255) & RGB_MASK);
        QCOMPARE(shot().pixel(45, 44) & RGB_MASK, avitest::frameColour(2) & RGB_MASK);
    }

    // The key comes from the frame as scaled: blended edge pixels stay visible.
    void stretchedTransparent()
    {
        QImage f(16, 8, QImage::Format_RGB32);
        f.fill(qRgb(200, 0, 0));
        // Left half key colour, right half red; stretched 4 times, control columns 0 to 31 come
        // from key and 32 to 63 from red.
        QPainter(&f).fillRect(0, 0, 8, 8, QColor(avitest::kMagenta));
        TAviPlayer* p = player(true, QString(), QSize(64, 32), QPoint(10, 10));
        p->setStretch(true);
        p->setFileName(clip("st.avi", f, aviwriter::VideoFormat::Pal8));
        const QImage img = shot();
        for (int y = 0; y < 32; y += 4) {
            // Sample columns 4 and 60 sit far from the blended edge at 32; control x 10 puts them
            // over the green half.
            QCOMPARE(img.pixel(10 + 4, 10 + y) & RGB_MASK, kGreen & RGB_MASK);
            QCOMPARE(img.pixel(10 + 60, 10 + y) & RGB_MASK, qRgb(200, 0, 0) & RGB_MASK);
        }
        int halo = 0;
        // Scaling blends key and red around column 32; a key taken from the unscaled frame would
        // leave only green and red there, so at least one other colour must appear.
        for (int x = 24; x < 40; ++x) {
            const QRgb c = img.pixel(10 + x, 20) & RGB_MASK;
            halo += c != (kGreen & RGB_MASK) && c != (qRgb(200, 0, 0) & RGB_MASK);
        }
        QVERIFY(halo > 0);
    }

    void closedPlayers()
    {
        // Both players stay closed: the transparent one shows the green half beneath it, the plain
        // one paints kColor even over the blue half.
        player(true, QString(), QSize(30, 20), QPoint(10, 10));
        player(false, QString(), QSize(30, 20), QPoint(110, 10));
        const QImage img = shot();
        QCOMPARE(img.pixel(20, 20) & RGB_MASK, kGreen & RGB_MASK);   // transparent: invisible
        QCOMPARE(img.pixel(120, 20) & RGB_MASK, kColor & RGB_MASK);  // plain: its Color
    }

    // AutoSize: the control takes the frame size and the uncovered part shows the parent.
    void autoSizeUncoversParent()
    {
        TAviPlayer* p = player(false, QString(), QSize(), QPoint(10, 10));
        // The default 100x50 at (10, 10) covers parent (60, 40); after opening, AutoSize shrinks
        // it to 16x8 and that point shows the green backdrop again.
        QCOMPARE(p->size(), QSize(100, 50));
        QCOMPARE(shot().pixel(60, 40) & RGB_MASK, kColor & RGB_MASK);
        p->setFileName(clip("a.avi", avitest::colourFrame(0, QSize(16, 8)), aviwriter::VideoFormat::Pal8));
        QCOMPARE(p->size(), QSize(16, 8));
        QCOMPARE(shot().pixel(60, 40) & RGB_MASK, kGreen & RGB_MASK);
        // Parent (15, 12) is frame pixel (5, 2).
        QCOMPARE(shot().pixel(15, 12) & RGB_MASK, avitest::frameColour(0) & RGB_MASK);
    }

    // An idle transparent player does not make its parent repaint over and over.
    void noRepaintStorm()
    {
        player(true, clip("n.avi", avitest::colourFrame(0, QSize(16, 8)), aviwriter::VideoFormat::Pal8));
        // The first wait lets the opening paints finish before counting starts.
        QTest::qWait(100);
        parent_->paints = 0;
        QTest::qWait(1000);
        // Two paints are allowed in the idle second; a player that keeps invalidating its parent
        // would push the count well past that.
        QVERIFY2(parent_->paints <= 2, qPrintable(QString("%1 paints").arg(parent_->paints)));
    }
};

QZ_TEST_MAIN(TestDraw)
#include "test_draw.moc"
