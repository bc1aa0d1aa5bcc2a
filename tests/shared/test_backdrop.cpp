// Tiled picture and backdrop form.
#include "support/TestEnv.h"

#include "platform/Cursors.h"
#include "shared/TileImage.h"
#include "shared/pozadi.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {

// 35x35 picture: each quadrant its own colour, so tile seams are visible.
QImage tilePicture(int w = 35, int h = 35)
{
    // Builds the picture pixel by pixel: red grows with x, green with y, and blue is 40 left of
    // the middle column and 200 from it on. For w = 35 the middle is 35 / 2 = 17, so x = 20 gives
    // red 140 and blue 200.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 7 % 256, y * 7 % 256, (x < w / 2) ? 40 : 200));
    return img;
}

// Counts the Paint events reaching the filtered object; returning false lets each event go on to
// the widget, so painting still happens.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A parent of a known colour holding one tile image.
struct Host {
    // The parent fills itself with the odd colour (1, 2, 3), so any pixel the tile leaves
    // unpainted reads back as exactly that colour.
    QWidget parent;
    TTileImage* tile;
    explicit Host(QSize size)
    {
        parent.resize(size);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, QColor(1, 2, 3));
        parent.setPalette(pal);
        parent.setAutoFillBackground(true);
        tile = new TTileImage(&parent);
        // The tile covers the parent from its origin, so parent coordinates in a grab equal tile
        // coordinates.
        tile->setGeometry(QRect(QPoint(0, 0), size));
    }
    // Converting to RGB32 lets grabbed pixels be compared directly with qRgb values, whatever
    // format the grab comes in.
    QImage grab() { return parent.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

}  // namespace

class TestBackdrop : public QObject {
    Q_OBJECT
private slots:
    void defaultsOfTileImage()
    {
        TTileImage t;
        QCOMPARE(t.size(), QSize(105, 105));
        QVERIFY(!t.TileImage());
        QVERIFY(t.Picture().isNull());
    }

    // "tiled, last cut": 100 x 90 is no multiple of 35, so the last column is 100 - 70 = 30 pixels
    // wide and the last row 90 - 70 = 20 pixels high. "larger than control" shows only the
    // picture's top-left 100 x 90.
    void tiling_data()
    {
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QSize>("controlSize");
        QTest::addColumn<bool>("tiled");
        QTest::newRow("tiled 3x3") << QSize(35, 35) << QSize(105, 105) << true;
        QTest::newRow("tiled, last cut") << QSize(35, 35) << QSize(100, 90) << true;
        QTest::newRow("once") << QSize(35, 35) << QSize(105, 105) << false;
        QTest::newRow("larger than control, tiled") << QSize(150, 120) << QSize(100, 90) << true;
        QTest::newRow("no picture") << QSize(0, 0) << QSize(60, 60) << true;
    }
    void tiling()
    {
        QFETCH(QSize, pictureSize);
        QFETCH(QSize, controlSize);
        QFETCH(bool, tiled);
        Host host(controlSize);
        // An empty size stands for no picture; that row expects the parent colour everywhere.
        const QImage pic = pictureSize.isEmpty() ? QImage() : tilePicture(pictureSize.width(), pictureSize.height());
        host.tile->SetPicture(pic);
        host.tile->SetTileImage(tiled);
        const QImage shot = host.grab();
        const QRgb background = qRgb(1, 2, 3);
        // Samples every seventh pixel; with tiling a point maps into the picture modulo its size,
        // e.g. (77, 42) on a 35 x 35 picture expects pixel (7, 7).
        for (int y = 0; y < controlSize.height(); y += 7)
            for (int x = 0; x < controlSize.width(); x += 7) {
                QRgb expected = background;
                if (!pic.isNull()) {
                    if (tiled)
                        expected = pic.pixel(x % pic.width(), y % pic.height());
                    else if (x < pic.width() && y < pic.height())
                        expected = pic.pixel(x, y);
                }
                QCOMPARE(shot.pixel(x, y), expected);
            }
    }

    // A picture of width 0 with tiling on: the grab has to return, and the parent colour shows
    // where the tile would have drawn.
    void zeroSizedPictureDoesNotHang()
    {
        Host host(QSize(50, 50));
        host.tile->SetTileImage(true);
        host.tile->SetPicture(QImage(0, 10, QImage::Format_RGB32));
        const QImage shot = host.grab();  // returns: nothing drawn
        QCOMPARE(shot.pixel(10, 10), qRgb(1, 2, 3));
    }

    // The window has to be shown, or no paints are delivered at all. Setting the value the tile
    // already has must queue no paint; processEvents flushes anything queued before the count is
    // read.
    void repaintsOnlyOnChange()
    {
        Host host(QSize(70, 70));
        host.parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.parent));
        PaintCounter counter;
        host.tile->installEventFilter(&counter);
        host.tile->SetTileImage(false);  // the value it has
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);
        host.tile->SetPicture(tilePicture());
        QZ_TRY_VERIFY(counter.paints >= 1);
        const int after = counter.paints;
        host.tile->SetTileImage(true);
        QZ_TRY_VERIFY(counter.paints > after);
    }

    // The form is kept in the global FORMPozadi, spans the primary screen, stays disabled yet
    // visible, and sets the hourglass screen cursor.
    void backdropCoversScreenDisabled()
    {
        QImage tile = tilePicture();
        TFORMPozadi* form = CreateBackdrop(QString::fromUtf8(BackdropCaptionParts));
        QVERIFY(form);
        QCOMPARE(FORMPozadi.data(), form);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(form->geometry(), screen);
        QVERIFY(!form->isEnabled());
        QVERIFY(form->isVisible());
        QCOMPARE(form->windowTitle(), QString::fromUtf8("Pimbala - pozadí aplikace"));
        QCOMPARE(platform::screenCursor(), int(platform::crHourGlass));
        QVERIFY(form->TileImage1->TileImage());
        QCOMPARE(form->TileImage1->geometry(), QRect(QPoint(0, 0), screen.size()));

        // The tile repeats over the whole screen, the last column and row cut.
        form->TileImage1->SetPicture(tile);
        // Samples every 13th row and 17th column, then checks the bottom-right pixel on its own so
        // the cut last tile is also covered.
        const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), screen.size());
        for (int y = 0; y < shot.height(); y += 13)
            for (int x = 0; x < shot.width(); x += 17)
                QCOMPARE(shot.pixel(x, y), tile.pixel(x % 35, y % 35));
        QCOMPARE(shot.pixel(shot.width() - 1, shot.height() - 1),
                 tile.pixel((shot.width() - 1) % 35, (shot.height() - 1) % 35));

        // The first release clears FORMPozadi and the second still returns true. The cursor is
        // reset afterwards, since creating the backdrop set the hourglass.
        QVERIFY(ReleaseBackdrop(QString()));
        QVERIFY(FORMPozadi.isNull());
        QVERIFY(ReleaseBackdrop(QString()));  // a second release is harmless
        platform::setScreenCursor(platform::crDefault);
    }
};

QZ_TEST_MAIN(TestBackdrop)
#include "test_backdrop.moc"
