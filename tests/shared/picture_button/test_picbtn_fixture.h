// Synthetic glyph strips for the picture button tests.
#pragma once
#include <QImage>
#include <QPainter>

namespace picbtn_fixture {

constexpr QRgb K = 0xFF00FF;  // key colour, background of every picture
constexpr QRgb C[5] = {0xE00000, 0x00A000, 0x0000E0, 0xE0E000, 0x00E0E0};
constexpr QRgb White = 0xFFFFFF, Grey = 0x808080, Dark = 0x0A0A0A;

// Block of picture i: x 20..49, y 10..39 inside the cell.
constexpr int BlockX = 20, BlockY = 10, BlockW = 30, BlockH = 30;

inline void fill(QImage& img, int x, int y, int w, int h, QRgb c)
{
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            img.setPixel(xx, yy, 0xFF000000u | c);
}

// n pictures of cellW x h side by side on the key colour; picture 1 also has white, grey
// and dark blocks (white at 2..7/2..7, grey at 10..15/44..49, dark at 60..65/44..49).
inline QImage strip(int cellW = 72, int h = 54, int n = 5)
{
    QImage img(cellW * n, h, QImage::Format_RGB32);
    img.fill(0xFF000000u | K);
    for (int i = 0; i < n; ++i)
        fill(img, i * cellW + BlockX, BlockY, BlockW, BlockH, C[i % 5]);
    if (n > 1) {
        fill(img, cellW + 2, 2, 6, 6, White);
        fill(img, cellW + 10, 44, 6, 6, Grey);
        fill(img, cellW + 60, 44, 6, 6, Dark);
    }
    return img;
}

// The same strip as an 8-bit indexed image, as the form resources hold it.
inline QImage strip8(int cellW = 72, int h = 54, int n = 5)
{
    return strip(cellW, h, n).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

inline QRgb rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; }

}  // namespace picbtn_fixture
