// PastelCanvas: pen-and-brush drawing on a QImage, pixel for pixel.
#include "games/colouring/PastelCanvas.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace pastel {

int floodFillBorder(QImage& img, int x, int y, QRgb border, QRgb fill)
{
    // Rejected before any format conversion, so a bad start point leaves the image untouched.
    if (img.isNull() || x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return 0;
    if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32)
        img = img.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    border &= 0xFFFFFF;
    // Borders are compared as RGB only; the fill is always written opaque.
    fill = 0xFF000000u | (fill & 0xFFFFFF);
    auto row = [&img](int yy) { return reinterpret_cast<QRgb*>(img.scanLine(yy)); };
    if ((row(y)[x] & 0xFFFFFF) == border)
        return 0;

    // Scanline fill: a span is painted whole, then one seed per open run of the rows around it.
    std::vector<std::uint8_t> seen(std::size_t(w) * std::size_t(h), 0);
    // The `seen` bitmap marks finished pixels rather than colour. This matters because the fill
    // colour may equal the area's current colour, so colour alone could not tell done from not
    // done, and each pixel is painted once.
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(x, y);
    int painted = 0;
    while (!stack.empty()) {
        const auto [sx, sy] = stack.back();
        stack.pop_back();
        QRgb* line = row(sy);
        std::uint8_t* s = &seen[std::size_t(sy) * std::size_t(w)];
        // Seeds that an earlier span already covered are dropped here.
        if (s[sx] || (line[sx] & 0xFFFFFF) == border)
            continue;
        int l = sx, r = sx;
        while (l > 0 && !s[l - 1] && (line[l - 1] & 0xFFFFFF) != border)
            --l;
        while (r < w - 1 && !s[r + 1] && (line[r + 1] & 0xFFFFFF) != border)
            ++r;
        for (int i = l; i <= r; ++i) {
            s[i] = 1;
            line[i] = fill;
        }
        painted += r - l + 1;
        // One seed per run of open pixels within [l, r] of the rows above and below. A span 2..9
        // whose upper row is open at 3..5 and 8..9 pushes seeds (3, y-1) and (8, y-1); runs
        // reaching beyond the span are widened when their seed is popped.
        for (const int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const QRgb* nl = row(ny);
            const std::uint8_t* ns = &seen[std::size_t(ny) * std::size_t(w)];
            bool inRun = false;
            for (int i = l; i <= r; ++i) {
                const bool open = !ns[i] && (nl[i] & 0xFFFFFF) != border;
                if (open && !inRun)
                    stack.emplace_back(i, ny);
                inRun = open;
            }
        }
    }
    return painted;
}

QRgb TCanvas::pixel(int x, int y) const
{
    return img_.pixel(x, y) & 0xFFFFFF;
}

void TCanvas::setPixel(int x, int y, QRgb c)
{
    // Points outside are ignored, and the pixel is made opaque.
    if (contains(x, y))
        img_.setPixel(x, y, 0xFF000000u | (c & 0xFFFFFF));
}

void TCanvas::plotPen(int x, int y)
{
    if (!contains(x, y))
        return;
    if (penNot)
        img_.setPixel(x, y, 0xFF000000u | (~img_.pixel(x, y) & 0xFFFFFF));
    else
        img_.setPixel(x, y, 0xFF000000u | (penColor & 0xFFFFFF));
}

void TCanvas::rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    // A rectangle with no width or height after ordering draws nothing.
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    const QRgb b = 0xFF000000u | (brushColor & 0xFFFFFF);
    // The brush covers x1+1..x2-2 by y1+1..y2-2. For (0, 0, 4, 3) that is x 1..2 on row 1, inside
    // an outline over columns 0..3 and rows 0..2.
    for (int y = y1 + 1; y < y2 - 1; ++y)
        for (int x = x1 + 1; x < x2 - 1; ++x)
            if (contains(x, y))
                img_.setPixel(x, y, b);
    // The outline: each pixel once (an inverting pen must not undo itself at the corners).
    for (int x = x1; x < x2; ++x) {
        plotPen(x, y1);
        // With a height of 1 the bottom edge is the top edge; drawing it twice would undo an
        // inverting pen.
        if (y2 - 1 != y1)
            plotPen(x, y2 - 1);
    }
    // The sides skip the corner rows that the top and bottom already drew.
    for (int y = y1 + 1; y < y2 - 1; ++y) {
        plotPen(x1, y);
        if (x2 - 1 != x1)
            plotPen(x2 - 1, y);
    }
}

void TCanvas::moveTo(int x, int y)
{
    penX_ = x;
    penY_ = y;
}

void TCanvas::lineTo(int x, int y)
{
    // Bresenham from the pen position; the end point is left out.
    int x0 = penX_, y0 = penY_;
    const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    // From (0, 0) to (3, 1) this plots (0, 0), (1, 0) and (2, 1), then stops at the end point
    // without drawing it. The pen ends there either way.
    while (x0 != x || y0 != y) {
        plotPen(x0, y0);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    penX_ = x;
    penY_ = y;
}

int TCanvas::floodFill(int x, int y, QRgb border)
{
    // Fills with the brush and returns the painted count; a start on a border pixel paints
    // nothing.
    return floodFillBorder(img_, x, y, border, brushColor);
}

}  // namespace pastel
