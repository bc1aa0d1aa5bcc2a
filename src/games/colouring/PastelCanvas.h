// PastelCanvas: pen-and-brush drawing on a QImage, pixel for pixel: rectangles, lines, pixels and
// flood fills bounded by a border colour (the crayon pictures, the brush glyph, the colouring canvas).
#pragma once
#include <QImage>

namespace pastel {

// Fills with fill, from (x, y), every pixel reachable through its four neighbours without
// crossing a pixel of the border colour (colours compared as RGB). Started on a border pixel or
// outside the image it changes nothing. Pixels that already hold the fill colour are passed
// through like any other. Returns the number of pixels painted. The image must be RGB32 or ARGB32.
int floodFillBorder(QImage& img, int x, int y, QRgb border, QRgb fill);

// A drawing surface with a pen and a brush. Rectangles are outlined with the pen and filled with
// the brush, the outline running from the first corner to one pixel short of the second; lines
// stop one pixel short of their end point. With penNot the pen inverts what it covers.
class TCanvas {
public:
    explicit TCanvas(QImage& img) : img_(img) {}

    QRgb penColor = 0xFF000000;
    QRgb brushColor = 0xFFFFFFFF;
    bool penNot = false;

    void rectangle(int x1, int y1, int x2, int y2);
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void setPixel(int x, int y, QRgb c);
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < img_.width() && y < img_.height(); }
    QRgb pixel(int x, int y) const;  // RGB without alpha; only inside the image
    // Flood fill with the brush up to pixels of the border colour.
    int floodFill(int x, int y, QRgb border);

private:
    void plotPen(int x, int y);
    QImage& img_;
    int penX_ = 0, penY_ = 0;
};

}  // namespace pastel
