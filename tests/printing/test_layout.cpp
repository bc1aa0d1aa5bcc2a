// The printed page: geometry table and a page rendered on an image.
#include "printing/pr1_32.h"
#include "support/TestEnv.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {

// Builds a 40×10 picture (4:1, far from any page's aspect) split into four 20×5 quadrants: red
// top-left, green top-right, blue bottom-left, yellow bottom-right; the corner and centre checks
// in renderedPage rely on this layout.
QImage cornerPicture()
{
    // Four quadrants of distinct colours, far from the page's aspect.
    QImage img(40, 10, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Halves use integer division, so x 0–19 and y 0–4 fall in the left and top quadrants.
            const bool right = x >= img.width() / 2, bottom = y >= img.height() / 2;
            img.setPixel(x, y, !right && !bottom ? qRgb(255, 0, 0)
                               : right && !bottom ? qRgb(0, 255, 0)
                               : !right && bottom ? qRgb(0, 0, 255)
                                                  : qRgb(255, 255, 0));
        }
    return img;
}

// White page whose dots-per-metre match the dpi, so QPainter and QFontMetrics on it use the
// requested logical resolution; e.g. 96 dpi gives qRound(3779.5) = 3780 dpm, which reads back as
// 96.
QImage pageImage(int w, int h, int dpi)
{
    QImage page(w, h, QImage::Format_RGB32);
    page.fill(Qt::white);
    const int dpm = qRound(dpi / 0.0254);
    page.setDotsPerMeterX(dpm);
    page.setDotsPerMeterY(dpm);
    return page;
}

// Any pixel darker than mid-grey counts as ink, so anti-aliased edges of the frame and text still
// register.
bool isInk(QRgb c) { return qGray(c) < 128; }

}  // namespace

class TestLayout : public QObject {
    Q_OBJECT
private slots:
    // Expected results of a*15/1000: halves go away from zero (4.5 to 5, -4.5 to -5), not to even,
    // unlike the layout insets below.
    void mulDiv_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("expected");
        QTest::newRow("2300 -> 34.5 up") << 2300 << 35;
        QTest::newRow("4760 -> 71.4") << 4760 << 71;
        QTest::newRow("300 -> 4.5 up, not to even") << 300 << 5;
        QTest::newRow("1766 -> 26.49") << 1766 << 26;
        QTest::newRow("-300 -> -4.5 away from zero") << -300 << -5;
    }
    void mulDiv()
    {
        QFETCH(int, a);
        QFETCH(int, expected);
        QCOMPARE(MulDiv(a, 15, 1000), expected);
    }

    void layout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("insetLeftTop");
        QTest::addColumn<int>("insetRightBottom");
        QTest::addColumn<int>("footer");
        // Left/top inset is dpi/10 rounded, with halves to even as the row names say; in every row
        // the two insets add up to dpi/5 rounded, e.g. 96 dpi: 10 + 9 = 19. The footer equals
        // MulDiv(height, 15, 1000), e.g. 2300 gives 34.5, so 35.
        QTest::newRow("300 dpi") << 3300 << 2300 << 300 << 30 << 30 << 35;
        QTest::newRow("600 dpi A4") << 6814 << 4760 << 600 << 60 << 60 << 71;
        QTest::newRow("96 dpi") << 1056 << 768 << 96 << 10 << 9 << 12;
        QTest::newRow("75 dpi: 7.5 to even 8") << 825 << 600 << 75 << 8 << 7 << 9;
        QTest::newRow("125 dpi: 12.5 to even 12") << 1375 << 1000 << 125 << 12 << 13 << 15;
        QTest::newRow("25 dpi: 2.5 to even 2") << 275 << 200 << 25 << 2 << 3 << 3;
    }
    void layout()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, dpi);
        QFETCH(int, insetLeftTop);
        QFETCH(int, insetRightBottom);
        QFETCH(int, footer);
        const PrintLayout l = ComputePrintLayout(width, height, dpi, dpi);
        QCOMPARE(l.frame(), QRect(0, 0, width, height));
        QCOMPARE(l.left, insetLeftTop);
        QCOMPARE(l.top, insetLeftTop);
        QCOMPARE(width - l.right, insetRightBottom);
        QCOMPARE(height - l.bottom, insetRightBottom);
        // The picture rectangle is the frame less the insets, with right and bottom as exclusive
        // edges.
        QCOMPARE(l.picture(), QRect(l.left, l.top, l.right - l.left, l.bottom - l.top));
        QCOMPARE(l.footerHeight, footer);
    }

    void layoutDifferentResolutions()
    {
        // Horizontal insets follow the first dpi (300: 30 + 30) and vertical ones the second (96:
        // 10 + 9 = 19), so the two axes are computed independently.
        const PrintLayout l = ComputePrintLayout(3000, 2000, 300, 96);
        QCOMPARE(l.left, 30);
        QCOMPARE(l.top, 10);
        QCOMPARE(l.right, 30 + 3000 - 60);
        QCOMPARE(l.bottom, 10 + 2000 - 19);
    }

    void footerOrigin()
    {
        // Expected x is (first − third) / 2 with truncation, 699 / 2 = 349, and y is second −
        // fourth, 700 − 12 = 688.
        QCOMPARE(FooterOrigin(1000, 700, 301, 12), QPoint(349, 688));  // 699 / 2 truncates
        QCOMPARE(FooterOrigin(1000, 700, 300, 12), QPoint(350, 688));
    }

    // The footer's font height is the full cell height, not the em size.
    void footerFontIsCellHeight_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("dpi");
        QTest::newRow("12 px at 96 dpi") << 12 << 96;
        QTest::newRow("35 px at 300 dpi") << 35 << 300;
        QTest::newRow("71 px at 600 dpi") << 71 << 600;
    }
    void footerFontIsCellHeight()
    {
        QFETCH(int, cell);
        QFETCH(int, dpi);
        QImage device = pageImage(8, 8, dpi);
        // The font must be the largest pixel size whose full line height fits the cell: this size
        // fits, and one pixel more does not.
        const QFont f = FooterFont(cell, &device);
        QVERIFY(f.pixelSize() > 0);
        QVERIFY2(QFontMetrics(f, &device).height() <= cell, "the cell is taller than asked");
        QFont bigger = f;
        bigger.setPixelSize(f.pixelSize() + 1);
        QVERIFY2(QFontMetrics(bigger, &device).height() > cell, "a larger font would still fit");
        // The line height includes ascent and descent, so the em size ends up below the cell
        // height.
        QVERIFY(f.pixelSize() < cell);  // em smaller than the cell
    }

    // The whole page on an image: frame, footer cell cut into the frame's bottom line,
    // picture stretched into its rectangle.
    void renderedPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("dpi");
        QTest::newRow("96 dpi letter") << 1056 << 816 << 96;
        QTest::newRow("300 dpi A4") << 3407 << 2380 << 300;
    }
    void renderedPage()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, dpi);
        QImage page = pageImage(width, height, dpi);
        // Confirms pageImage's dots-per-metre round trip, since the layout and font checks below
        // assume this logical dpi.
        QCOMPARE(page.logicalDpiX(), dpi);
        const PrintLayout l = ComputePrintLayout(width, height, dpi, dpi);
        const QImage picture = cornerPicture();
        {
            QPainter p(&page);
            DrawPageFrame(p, l);
            DrawPageFooter(p, l);
            DrawPagePicture(p, l.picture(), picture);
        }

        // Frame on all four edges; the bottom line is cut only by the footer cell.
        for (int x = 0; x < width; ++x)
            QVERIFY2(isInk(page.pixel(x, 0)), qPrintable(QString("top edge at %1").arg(x)));
        for (int y = 0; y < height; ++y) {
            QVERIFY2(isInk(page.pixel(0, y)), qPrintable(QString("left edge at %1").arg(y)));
            QVERIFY2(isInk(page.pixel(width - 1, y)), qPrintable(QString("right edge at %1").arg(y)));
        }
        // Scans the bottom row for pure-white pixels, the gap the footer cell cuts into the frame
        // line; gapEnd is one past the last white pixel.
        int gapStart = -1, gapEnd = -1;
        for (int x = 0; x < width; ++x) {
            if (!isInk(page.pixel(x, height - 1)) && page.pixel(x, height - 1) == qRgb(255, 255, 255)) {
                if (gapStart < 0)
                    gapStart = x;
                gapEnd = x + 1;
            }
        }
        // The footer cell is white where the text leaves no ink on the bottom row.
        QVERIFY(gapStart > 0);
        QImage probe = pageImage(8, 8, dpi);
        const QFontMetrics fm(FooterFont(l.footerHeight, &probe), &probe);
        const int tw = fm.horizontalAdvance(FooterText());
        // The gap must lie within the text's horizontal span, centred at (width − tw) / 2,
        // computed with the same font and dpi as the page.
        QVERIFY(gapStart >= (width - tw) / 2 && gapEnd <= (width - tw) / 2 + tw);
        // The margins on the two sides of the gap may differ by at most 2 px, which allows for
        // truncation and glyph side bearings.
        QVERIFY2(qAbs(gapStart - (width - gapEnd)) <= 2, "footer not centred");
        QVERIFY(fm.height() <= l.footerHeight);

        // Ink of the footer: inside its cell, lowest row at the page bottom less the descent.
        const int cellTop = height - fm.height();
        int lowestInk = -1, highestInk = height;
        // Rows from the picture's bottom edge down to just above the bottom frame row, limited to
        // the text span, so frame ink on the last row is not counted.
        for (int y = l.bottom; y < height - 1; ++y)
            for (int x = (width - tw) / 2; x < (width - tw) / 2 + tw; ++x)
                if (isInk(page.pixel(x, y))) {
                    lowestInk = std::max(lowestInk, y);
                    highestInk = std::min(highestInk, y);
                }
        QVERIFY2(lowestInk >= 0, "no footer text below the picture");
        QVERIFY(highestInk >= cellTop);
        // The lowest glyph ink must sit at most the descent (plus 2 px slack) above the bottom
        // row, so the baseline lies a descent above the page bottom.
        QVERIFY(lowestInk <= height - 1 && lowestInk >= height - 1 - fm.descent() - 2);

        // With the cell-height font the picture, drawn after the footer, covers none of its ink.
        QImage footerOnly = pageImage(width, height, dpi);
        {
            QPainter p(&footerOnly);
            DrawPageFooter(p, l);
        }
        int footerTop = height;
        // The outer loop stops as soon as a row with ink sets footerTop; the break only leaves the
        // inner loop.
        for (int y = 0; y < height && footerTop == height; ++y)
            for (int x = 0; x < width; ++x)
                if (isInk(footerOnly.pixel(x, y))) {
                    footerTop = y;
                    break;
                }
        // If the footer's ink reached above l.bottom, the picture drawn later would paint over
        // part of it.
        QVERIFY2(footerTop >= l.bottom, qPrintable(QString("ink from %1, picture to %2").arg(footerTop).arg(l.bottom)));

        // The picture, stretched: each corner of its rectangle carries its own colour,
        // and the pixels just outside it are the page's white.
        const QRect r = l.picture();
        // Each corner pixel of the rectangle (right() and bottom() are inclusive) must carry its
        // quadrant's colour, so the whole picture is stretched to the rectangle.
        QCOMPARE(page.pixel(r.left(), r.top()), qRgb(255, 0, 0));
        QCOMPARE(page.pixel(r.right(), r.top()), qRgb(0, 255, 0));
        QCOMPARE(page.pixel(r.left(), r.bottom()), qRgb(0, 0, 255));
        QCOMPARE(page.pixel(r.right(), r.bottom()), qRgb(255, 255, 0));
        QCOMPARE(page.pixel(r.left() - 1, r.center().y()), qRgb(255, 255, 255));
        QCOMPARE(page.pixel(r.center().x(), r.top() - 1), qRgb(255, 255, 255));
        QCOMPARE(page.pixel(r.right() + 1, r.center().y()), qRgb(255, 255, 255));
        // Quadrant borders where stretching without the aspect puts them.
        QCOMPARE(page.pixel(r.left() + r.width() / 2 - 2, r.top() + r.height() / 2 - 2), qRgb(255, 0, 0));
        QCOMPARE(page.pixel(r.left() + r.width() / 2 + 2, r.top() + r.height() / 2 + 2), qRgb(255, 255, 0));
    }

    void nullPictureFails()
    {
        QImage page = pageImage(100, 80, 96);
        QPainter p(&page);
        // Drawing an empty QImage must raise EPrintError.
        QVERIFY_THROWS_EXCEPTION(EPrintError, DrawPagePicture(p, QRect(10, 10, 50, 40), QImage()));
    }
};

QZ_TEST_MAIN(TestLayout)
#include "test_layout.moc"
