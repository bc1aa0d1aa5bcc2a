// Drawing of the demo pictures: simple friendly shapes, each picture distinct and labelled.
#include "Draw.h"

#include "Catalog.h"
#include "Sound.h"
#include "Words.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QtEndian>
#include <QtMath>
#include <cstring>
#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

namespace demodata {

// Hashes the UTF-8 bytes of the string by XOR-ing each byte into the running value and then
// multiplying. The result depends only on those bytes, so the same path gives the same seed on
// every run. Multiplication wraps modulo 2^32, which is defined behaviour for the unsigned type.
quint32 stableHash(const QString& s)
{
    quint32 h = 2166136261u;
    for (char c : s.toUtf8()) {
        // Each byte is widened through quint8 so that bytes at or above 0x80 are not sign-extended
        // when char is signed.
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

// Picks one of a fixed ring of 20 colours by n modulo 20. For example, n = 23 and n = 3 give the
// same colour. Any quint32 is accepted.
QColor friendlyColor(quint32 n)
{
    static const QRgb colors[] = {
        0xE8443A, 0xF29A2E, 0xF5D327, 0x7BC043, 0x2FA84F, 0x35B6C9, 0x3F7FD9, 0x6B5BD2, 0xB45BCF, 0xE05A9C,
        0xA0522D, 0xFF8C69, 0x9ACD32, 0x20B2AA, 0x4682B4, 0xDAA520, 0xCD5C5C, 0x8FBC8F, 0xBA55D3, 0x5F9EA0,
    };
    // The element count is computed from the array itself, so adding entries to the table changes
    // the modulus without further edits.
    return QColor(colors[n % (sizeof colors / sizeof colors[0])]);
}

// Returns one of 40 crayon colours. The index is clamped rather than wrapped, so -3 gives entry 0
// and 45 gives entry 39.
QColor crayonColor(int i)
{
    static const int rgb[40][3] = {
        {255, 255, 255}, {245, 185, 81}, {238, 156, 0},  {253, 241, 126}, {245, 242, 0},  {225, 212, 0},
        {247, 183, 149}, {248, 184, 184}, {240, 131, 143}, {230, 59, 101}, {239, 182, 205}, {234, 129, 171},
        {213, 55, 137},  {179, 0, 83},    {141, 19, 111}, {224, 18, 35},   {176, 16, 37},  {129, 20, 27},
        {137, 201, 132}, {96, 153, 43},   {35, 121, 44},  {0, 73, 43},     {173, 211, 241}, {54, 179, 234},
        {0, 137, 201},   {36, 85, 156},   {44, 64, 127},  {141, 105, 167}, {106, 74, 151}, {69, 16, 123},
        {193, 134, 24},  {165, 104, 27},  {136, 77, 24},  {104, 63, 29},   {64, 43, 32},   {217, 217, 217},
        {153, 153, 153}, {102, 102, 102}, {64, 64, 64},   {20, 20, 20},
    };
    i = std::clamp(i, 0, 39);
    return QColor(rgb[i][0], rgb[i][1], rgb[i][2]);
}

// Builds the caption font with antialiasing turned off. Glyph edges are then drawn in the pen
// colour alone, with no blended shades, which keeps the number of distinct colours low for the
// later 8-bit conversion.
QFont plainFont(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QImage canvas(int w, int h, const QColor& fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// Draws text wrapped inside r. The pen, font and painter state are saved and restored, so the
// caller's settings survive the call.
void drawCaption(QPainter& p, const QRect& r, const QString& text, const QColor& color, int pixelSize, int flags)
{
    p.save();
    QFont f = plainFont(pixelSize);
    // Shrink until the text fits.
    for (int px = pixelSize; px > 7; --px) {
        // Tries sizes from pixelSize down to 8 and stops at the first one whose wrapped bounding
        // box fits r. If none fits, the loop ends with 8 px set. If pixelSize is 7 or less, the
        // loop never runs and the font keeps pixelSize.
        f.setPixelSize(px);
        const QRect need = QFontMetrics(f).boundingRect(r, flags | Qt::TextWordWrap, text);
        if (need.width() <= r.width() && need.height() <= r.height())
            break;
    }
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, flags | Qt::TextWordWrap, text);
    p.restore();
}

namespace {

// Builds a regular star centred in r, with 2 × points vertices that alternate between the outer
// radius and inner × outer radius. The first vertex is straight up at -90°. With points = 5, the
// vertices are 36° apart. The radius comes from the shorter side, so a wide rect still gives an
// undistorted star.
QPainterPath starPath(const QRectF& r, int points = 5, qreal inner = 0.45)
{
    QPainterPath path;
    const QPointF c = r.center();
    const qreal R = std::min(r.width(), r.height()) / 2;
    for (int i = 0; i < points * 2; ++i) {
        const qreal a = -M_PI / 2 + i * M_PI / points;
        const qreal rr = (i % 2) ? R * inner : R;
        const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        // The first vertex starts the subpath and each later one extends it. closeSubpath then
        // joins the last inner point back to the top.
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// Builds two mirrored cubic curves that run from the bottom tip, up to a notch at 28% of the
// height, and back to the tip. Control points at -0.1w and 1.1w lie outside r, so the lobes bulge
// toward its sides.
QPainterPath heartPath(const QRectF& r)
{
    QPainterPath path;
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    path.moveTo(x + w / 2, y + h);
    path.cubicTo(x - w * 0.1, y + h * 0.55, x + w * 0.05, y - h * 0.05, x + w / 2, y + h * 0.28);
    path.cubicTo(x + w * 0.95, y - h * 0.05, x + w * 1.1, y + h * 0.55, x + w / 2, y + h);
    return path;
}

// Maps points given as fractions of r into r. For example, (0.5, 0.02) in the rect (10, 10, 100,
// 100) becomes (60, 12).
QPolygonF poly(const QRectF& r, std::initializer_list<QPointF> unit)
{
    QPolygonF out;
    for (const QPointF& u : unit)
        out << QPointF(r.x() + u.x() * r.width(), r.y() + u.y() * r.height());
    return out;
}

}  // namespace

// Draws one of 20 shapes in r, using the caller's pen and the given fill. A few shapes temporarily
// switch brushes for inner parts, so the painter is saved and restored around the drawing.
void drawShape(QPainter& p, int shape, const QRectF& rIn, const QColor& fill)
{
    p.save();
    p.setBrush(fill);
    const QRectF r = rIn;
    const qreal w = r.width(), h = r.height();
    // Folds the shape number into 1..20: 21 gives 1, 25 gives 5, and 40 gives 20. Because C++
    // keeps the sign of the remainder, a shape of 0 or below matches no case and nothing is drawn.
    switch ((shape - 1) % 20 + 1) {
    case 1: p.drawEllipse(r); break;
    case 2: p.drawRect(r.adjusted(w * 0.08, h * 0.08, -w * 0.08, -h * 0.08)); break;
    case 3: p.drawPolygon(poly(r, {{0.5, 0.02}, {0.98, 0.95}, {0.02, 0.95}})); break;
    case 4: p.drawPath(starPath(r)); break;
    case 5: p.drawPath(heartPath(r.adjusted(0, h * 0.08, 0, -h * 0.04))); break;
    case 6: p.drawPolygon(poly(r, {{0.5, 0.0}, {0.9, 0.5}, {0.5, 1.0}, {0.1, 0.5}})); break;
    case 7: {
        QPainterPath a, b;
        a.addEllipse(r);
        // The second ellipse is shifted right and up, so subtracting it from the first leaves a
        // crescent open toward the upper right.
        b.addEllipse(r.translated(w * 0.3, -h * 0.1));
        p.drawPath(a.subtracted(b));
        break;
    }
    case 8: p.drawPolygon(poly(r, {{0.35, 0}, {0.65, 0}, {0.65, 0.35}, {1, 0.35}, {1, 0.65}, {0.65, 0.65}, {0.65, 1},
                                   {0.35, 1}, {0.35, 0.65}, {0, 0.65}, {0, 0.35}, {0.35, 0.35}})); break;
    case 9: {
        // Places five circles 72° apart around the centre at a quarter of the size, starting
        // straight up. A fixed yellow disc is then drawn over their middle.
        for (int i = 0; i < 5; ++i) {
            const qreal a = -M_PI / 2 + i * 2 * M_PI / 5;
            const QPointF c(r.center().x() + w * 0.25 * std::cos(a), r.center().y() + h * 0.25 * std::sin(a));
            p.drawEllipse(c, w * 0.2, h * 0.2);
        }
        p.setBrush(QColor(250, 220, 40));
        p.drawEllipse(r.center(), w * 0.14, h * 0.14);
        break;
    }
    case 10: {
        QPainterPath d;
        d.moveTo(r.x() + w / 2, r.y());
        d.cubicTo(r.x() + w * 0.9, r.y() + h * 0.5, r.x() + w * 0.95, r.bottom(), r.x() + w / 2, r.bottom());
        d.cubicTo(r.x() + w * 0.05, r.bottom(), r.x() + w * 0.1, r.y() + h * 0.5, r.x() + w / 2, r.y());
        p.drawPath(d);
        break;
    }
    case 11: p.drawPolygon(poly(r, {{0, 0.35}, {0.55, 0.35}, {0.55, 0.1}, {1, 0.5}, {0.55, 0.9}, {0.55, 0.65}, {0, 0.65}})); break;
    case 12:
        p.drawPolygon(poly(r, {{0.15, 0.45}, {0.85, 0.45}, {0.85, 1}, {0.15, 1}}));
        // The roof is drawn after the body in a darker shade of the same fill, so it covers the
        // top edge of the body.
        p.setBrush(fill.darker(140));
        p.drawPolygon(poly(r, {{0.5, 0.02}, {0.98, 0.48}, {0.02, 0.48}}));
        break;
    case 13:
        p.drawEllipse(QRectF(r.x(), r.y() + h * 0.35, w * 0.5, h * 0.45));
        p.drawEllipse(QRectF(r.x() + w * 0.45, r.y() + h * 0.3, w * 0.55, h * 0.5));
        p.drawEllipse(QRectF(r.x() + w * 0.2, r.y() + h * 0.1, w * 0.5, h * 0.5));
        break;
    case 14:
        p.drawPath(starPath(r, 12, 0.7));
        p.drawEllipse(r.adjusted(w * 0.22, h * 0.22, -w * 0.22, -h * 0.22));
        break;
    case 15:
        // The brown trunk is drawn first so that the triangular crown, drawn over it, hides the
        // trunk's top.
        p.setBrush(QColor(140, 90, 40));
        p.drawRect(QRectF(r.x() + w * 0.42, r.y() + h * 0.65, w * 0.16, h * 0.35));
        p.setBrush(fill);
        p.drawPolygon(poly(r, {{0.5, 0}, {0.95, 0.7}, {0.05, 0.7}}));
        break;
    case 16:
        p.setBrush(QColor(245, 235, 210));
        p.drawRect(QRectF(r.x() + w * 0.38, r.y() + h * 0.45, w * 0.24, h * 0.55));
        p.setBrush(fill);
        // drawChord takes angles in sixteenths of a degree, so 0 to 180 × 16 draws the upper half
        // of the ellipse as the cap, over the lighter stem.
        p.drawChord(QRectF(r.x(), r.y(), w, h * 0.9), 0, 180 * 16);
        break;
    case 17:
        p.drawEllipse(QRectF(r.x(), r.y() + h * 0.25, w * 0.75, h * 0.5));
        p.drawPolygon(poly(r, {{0.7, 0.5}, {1, 0.25}, {1, 0.75}}));
        break;
    case 18:
        p.drawPolygon(poly(r, {{0.5, 0.05}, {0.8, 0.3}, {0.9, 0.85}, {0.1, 0.85}, {0.2, 0.3}}));
        p.drawEllipse(QRectF(r.x() + w * 0.42, r.y() + h * 0.82, w * 0.16, h * 0.16));
        break;
    case 19: {
        QPainterPath a, b;
        // Subtracts the inner ellipse from the outer one to leave a ring, then draws a light blue
        // diamond above the ring.
        a.addEllipse(r.adjusted(w * 0.05, h * 0.15, -w * 0.05, -h * 0.05));
        b.addEllipse(r.adjusted(w * 0.25, h * 0.35, -w * 0.25, -h * 0.25));
        p.drawPath(a.subtracted(b));
        p.setBrush(QColor(120, 200, 255));
        p.drawPolygon(poly(r, {{0.5, 0.0}, {0.62, 0.12}, {0.5, 0.24}, {0.38, 0.12}}));
        break;
    }
    case 20:
        p.drawPolygon(poly(r, {{0.05, 0.6}, {0.95, 0.6}, {0.8, 0.9}, {0.2, 0.9}}));
        p.setBrush(QColor(250, 250, 250));
        // The white triangle reaches from the top down to the top edge of the trapezoid.
        p.drawPolygon(poly(r, {{0.5, 0.05}, {0.5, 0.55}, {0.85, 0.55}}));
        break;
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// 8-bit conversion and BMP output

QImage toIndexed8(const QImage& src)
{
    // Converts any image to 8-bit indexed. If the picture has at most 256 distinct colours, they
    // are kept exactly. Otherwise each pixel is mapped to the nearest entry of a fixed palette.
    // Alpha is forced to opaque everywhere, so pixels that differ only in alpha count as one
    // colour.
    const QImage img = src.convertToFormat(QImage::Format_RGB32);
    // std::map keeps its keys ordered by QRgb value, so palette indices are assigned in the same
    // order on every run.
    std::map<QRgb, int> colors;
    // Scanning stops after the row in which the 257th distinct colour appears. That count alone is
    // enough to choose the fallback path.
    for (int y = 0; y < img.height() && colors.size() <= 256; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            colors.emplace(line[x] | 0xff000000u, 0);
    }
    QList<QRgb> table;
    if (colors.size() <= 256) {
        // Numbers the colours in key order and writes each index back into the map. The map then
        // serves as the lookup from colour to index in the pixel loop below.
        for (auto& [rgb, idx] : colors) {
            idx = table.size();
            table << rgb;
        }
        QImage out(img.size(), QImage::Format_Indexed8);
        out.setColorTable(table);
        out.fill(0);  // the row padding too: it ends up in the file
        for (int y = 0; y < img.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            uchar* o = out.scanLine(y);
            for (int x = 0; x < img.width(); ++x)
                o[x] = uchar(colors[line[x] | 0xff000000u]);
        }
        return out;
    }
    // Too many colours: the nearest of a colour cube and the crayons, mapped here (not by a threaded
    // conversion) so that the result is the same on every run.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table << qRgb(r * 51, g * 51, b * 51);
    // Crayon colours already in the 6×6×6 cube, such as white, are skipped. The table therefore
    // holds at most 216 + 40 = 256 entries, which fits an 8-bit index.
    for (int i = 0; i < 40; ++i)
        if (!table.contains(crayonColor(i).rgb()))
            table << crayonColor(i).rgb();
    QImage out(img.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    out.fill(0);
    // Caches the chosen index per source colour, so the palette is searched only once for each
    // distinct colour.
    QHash<QRgb, uchar> nearest;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x] | 0xff000000u;
            auto it = nearest.constFind(c);
            if (it == nearest.constEnd()) {
                int best = 0, bestDist = INT_MAX;
                for (int i = 0; i < table.size(); ++i) {
                    const int dr = qRed(c) - qRed(table[i]), dg = qGreen(c) - qGreen(table[i]), db = qBlue(c) - qBlue(table[i]);
                    // Weighted squared distance, with green counted most and blue least. For
                    // example, pure red (255, 0, 0) gets distance 0 to the cube entry r = 5, g =
                    // 0, b = 0.
                    const int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
                    // A strict comparison means that ties keep the lower palette index, which
                    // keeps the mapping deterministic.
                    if (d < bestDist)
                        bestDist = d, best = i;
                }
                it = nearest.insert(c, uchar(best));
            }
            o[x] = *it;
        }
    }
    return out;
}

// Serialises img as an uncompressed, bottom-up Windows BMP with a 14-byte file header, a 40-byte
// info header, a palette of 4 bytes per colour for 8-bit images, and pixel rows. Callers pass 8 or
// 24; saveBmp ensures this.
QByteArray bmpBytes(const QImage& img, int bits)
{
    // Written here rather than by Qt, whose writer leaves the row padding uninitialised.
    const QImage src = bits == 8 ? (img.format() == QImage::Format_Indexed8 ? img : toIndexed8(img))
                                 : img.convertToFormat(QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    const int colors = bits == 8 ? int(src.colorCount()) : 0;
    // Rows are padded to a multiple of 4 bytes. For example, w = 95 gives (760 + 31) / 32 × 4 = 96
    // bytes at 8 bits, and (2280 + 31) / 32 × 4 = 288 bytes for 285 pixel bytes at 24 bits.
    const int stride = ((w * bits + 31) / 32) * 4;
    // Pixel data starts after both headers and the palette. An 8-bit image with 200 colours gives
    // 14 + 40 + 800 = 854.
    const quint32 dataOffset = 14 + 40 + quint32(colors) * 4;
    QByteArray b;
    auto put16 = [&b](quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); };
    auto put32 = [&b](quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); };
    b.append("BM");
    // The file-size field covers the headers, the palette and every padded row.
    put32(dataOffset + quint32(stride * h));
    put32(0);
    put32(dataOffset);
    put32(40);
    put32(quint32(w));
    // A positive height marks the rows as stored bottom to top, which is why the row loop below
    // runs from h - 1 down to 0.
    put32(quint32(h));
    put16(1);
    put16(quint16(bits));
    // Compression 0 means plain uncompressed pixels. The next field repeats the padded pixel-data
    // size.
    put32(0);
    put32(quint32(stride * h));
    put32(3780);
    put32(3780);
    // The number of colours used equals the palette length written below, and the "important
    // colours" field that follows is 0.
    put32(quint32(colors));
    put32(0);
    for (int i = 0; i < colors; ++i) {
        const QRgb c = src.color(i);
        // Palette entries are stored blue, green, red, then a zero byte.
        b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append(char(0));
    }
    QByteArray row(stride, 0);
    for (int y = h - 1; y >= 0; --y) {
        // Clearing each row before filling it makes the padding bytes zero, so identical images
        // give byte-identical files.
        row.fill(0);
        if (bits == 8) {
            memcpy(row.data(), src.constScanLine(y), size_t(w));
        } else {
            const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                // 24-bit pixels are stored as blue, green, red, with no alpha byte.
                row[x * 3] = char(qBlue(line[x]));
                row[x * 3 + 1] = char(qGreen(line[x]));
                row[x * 3 + 2] = char(qRed(line[x]));
            }
        }
        b.append(row);
    }
    return b;
}

bool saveBmp(const QImage& img, const QString& path, int bits)
{
    // Any bits value other than 8 becomes 24. The result of writeFile is passed straight back to
    // the caller.
    return writeFile(path, bmpBytes(img, bits == 8 ? 8 : 24));
}

// ---------------------------------------------------------------------------------------------
// Pictures of the data tree

namespace {

// Marker offset and difference rectangle of each difference, picture by picture (on 280 x 400 pictures).
struct Diff { int mx, my, l, t, r, b; };
// Indexed as [picture - 1][difference - 1]. l, t, r and b are the left, top, right and bottom
// edges of a difference; mx and my are the top-left corner of its marker crop.
const Diff kDiffs[6][8] = {
    {{3, 70, 4, 68, 46, 109}, {76, 50, 82, 50, 117, 99}, {119, 66, 122, 74, 152, 104}, {129, 113, 131, 112, 168, 145},
     {36, 147, 36, 135, 80, 194}, {122, 249, 122, 242, 158, 303}, {181, 247, 181, 251, 215, 284}, {158, 300, 168, 311, 189, 340}},
    {{91, 52, 95, 64, 124, 91}, {216, 65, 210, 47, 267, 130}, {44, 93, 59, 104, 81, 124}, {176, 114, 180, 124, 210, 148},
     {100, 175, 108, 184, 141, 214}, {210, 214, 210, 214, 249, 260}, {115, 255, 125, 260, 152, 287}, {5, 315, 8, 321, 43, 353}},
    {{165, 43, 150, 63, 211, 89}, {55, 79, 58, 89, 97, 116}, {141, 101, 150, 116, 175, 133}, {164, 165, 175, 167, 204, 207},
     {31, 196, 39, 207, 76, 241}, {83, 193, 89, 197, 133, 227}, {213, 191, 211, 197, 248, 227}, {3, 279, 4, 266, 39, 317}},
    {{156, 55, 150, 63, 201, 106}, {9, 127, 3, 137, 61, 170}, {78, 117, 88, 120, 113, 152}, {140, 161, 135, 170, 177, 205},
     {40, 183, 34, 185, 87, 224}, {51, 244, 61, 245, 87, 288}, {201, 245, 177, 245, 258, 311}, {148, 323, 150, 324, 186, 359}},
    {{179, 30, 179, 27, 210, 104}, {130, 71, 134, 92, 179, 116}, {117, 133, 134, 116, 179, 150}, {15, 185, 7, 177, 70, 240},
     {109, 174, 113, 177, 153, 217}, {181, 207, 179, 217, 224, 257}, {82, 310, 89, 320, 113, 344}, {173, 309, 179, 320, 210, 344}},
    {{124, 30, 103, 31, 178, 77}, {24, 115, 32, 122, 61, 161}, {120, 114, 126, 122, 155, 149}, {74, 200, 81, 205, 116, 241},
     {1, 247, 4, 258, 32, 287}, {200, 241, 197, 258, 249, 287}, {101, 301, 103, 299, 143, 338}, {205, 292, 209, 287, 249, 338}},
};

// The piece that completes picture p (1..5) of set s (1..6) of the missing-piece game.
const int kRightPieces[6][5] = {{1, 5, 9, 2, 3}, {1, 6, 5, 3, 9}, {1, 9, 7, 2, 4},
                                {1, 9, 2, 6, 3}, {1, 6, 8, 2, 9}, {1, 4, 6, 7, 3}};

// The shared outline and text colour for every picture in this section.
const QColor kInk(30, 30, 60);

// A landscape with sun, hills, a house and trees, and a caption strip.
void drawScene(QPainter& p, const QRect& r, quint32 seed, const QString& caption)
{
    // The ground colour comes from seed / 7 + 3, so it is usually a different ring entry from the
    // sky. Lightening the sky and darkening the ground keeps the two apart.
    const QColor sky = friendlyColor(seed).lighter(170);
    const QColor ground = friendlyColor(seed / 7 + 3).darker(110);
    p.fillRect(r, sky);
    p.setPen(QPen(kInk, 2));
    // hills
    p.setBrush(ground);
    // The two hills overlap and extend past the left and right edges and below r. The second one
    // is lighter and is drawn over the first.
    p.drawEllipse(QRect(r.x() - r.width() / 4, r.y() + r.height() * 6 / 10, r.width() * 3 / 4, r.height() * 3 / 4));
    p.setBrush(ground.lighter(120));
    p.drawEllipse(QRect(r.x() + r.width() / 3, r.y() + r.height() * 65 / 100, r.width(), r.height() * 3 / 4));
    // sun
    const int s = std::min(r.width(), r.height()) / 6;
    // Puts the sun at one of five positions, 1/7 to 5/7 of the width, chosen by seed % 5.
    const int sx = r.x() + int(seed % 5 + 1) * r.width() / 7;
    drawShape(p, 14, QRectF(sx, r.y() + s / 3, s, s), QColor(250, 210, 40));
    // house and trees
    const int hw = r.width() / 5;
    // The house is a square one fifth of the width, at 60% across. Its colour is offset from the
    // sky by 5 in the colour ring.
    drawShape(p, 12, QRectF(r.x() + r.width() * 6 / 10, r.y() + r.height() * 42 / 100, hw, hw), friendlyColor(seed + 5));
    // Draws between 1 and 3 trees, chosen by seed % 3, spaced a seventh of the width apart from
    // the left.
    for (int i = 0; i < int(seed % 3) + 1; ++i)
        drawShape(p, 15, QRectF(r.x() + r.width() / 12 + i * r.width() / 7, r.y() + r.height() * 45 / 100, hw * 3 / 4, hw),
                  QColor(60, 160, 70));
    // caption
    const QRect band(r.x() + r.width() / 20, r.y() + r.height() * 3 / 4, r.width() * 9 / 10, r.height() / 5);
    p.setBrush(QColor(255, 255, 240));
    p.drawRoundedRect(band, 10, 10);
    // Starts the caption at half the band height, but never below 12 px. drawCaption shrinks it if
    // the text does not fit.
    drawCaption(p, band.adjusted(6, 4, -6, -4), caption, kInk, std::max(12, band.height() / 2));
}

// Draws a white rounded card on bg, with the shape centred in the upper part, sized 60% of the
// shorter side. The label goes in the bottom 27%. A shape of 0 or less, or an empty label, leaves
// that part out.
void drawCard(QPainter& p, const QRect& r, const QColor& bg, int shape, const QColor& fill, const QString& label)
{
    p.fillRect(r, bg);
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r.adjusted(3, 3, -4, -4), 8, 8);
    const int m = std::min(r.width(), r.height());
    const QRectF shapeRect(r.center().x() - m * 0.3, r.y() + r.height() * 0.1, m * 0.6, m * 0.6);
    if (shape > 0)
        drawShape(p, shape, shapeRect, fill);
    if (!label.isEmpty())
        drawCaption(p, QRect(r.x() + 4, r.y() + r.height() * 70 / 100, r.width() - 8, r.height() * 27 / 100), label, kInk,
                    r.height() / 5);
}

// Arranges n dots in a grid for n ≥ 1. Up to 3 dots sit in one row, 4 in a 2×2 grid, and more in
// three columns. For example, 5 gives 3 columns and 2 rows. Each dot's radius is 2/5 of the cell
// size.
void drawDots(QPainter& p, const QRect& r, int n, const QColor& c)
{
    const int cols = n <= 3 ? n : (n <= 4 ? 2 : 3);
    const int rows = (n + cols - 1) / cols;
    const int d = std::min(r.width() / (cols + 1), r.height() / (rows + 1));
    p.save();
    p.setBrush(c);
    for (int i = 0; i < n; ++i) {
        const int cx = r.x() + (i % cols + 1) * r.width() / (cols + 1);
        const int cy = r.y() + (i / cols + 1) * r.height() / (rows + 1);
        p.drawEllipse(QPoint(cx, cy), d * 2 / 5, d * 2 / 5);
    }
    p.restore();
}

// Draws a die-like tile for a 110×110 image. The tick coordinates are fixed pixels within that
// size. A solved tile gets a green background and the tick. The number's colour depends on both
// series and number.
void drawDie(QPainter& p, const QRect& r, int series, int number, bool solved)
{
    p.fillRect(r, solved ? QColor(80, 200, 90) : friendlyColor(series * 3).lighter(150));
    p.setPen(QPen(kInk, 3));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r.adjusted(8, 8, -9, -9), 14, 14);
    drawCaption(p, r.adjusted(10, 10, -10, -34), QString::number(number), friendlyColor(series * 3 + number), 48);
    drawCaption(p, QRect(r.x() + 10, r.bottom() - 38, r.width() - 20, 22), QStringLiteral("séria %1").arg(series), kInk, 12);
    if (solved) {
        p.setPen(QPen(QColor(0, 120, 0), 6));
        p.drawLine(r.x() + 20, r.y() + 60, r.x() + 45, r.y() + 85);
        p.drawLine(r.x() + 45, r.y() + 85, r.x() + 92, r.y() + 25);
    }
}

void drawScenery(QPainter& p, const QRect& r, int picture)
{
    // A picture for spot the differences: sky, ground and a few big shapes; varies with the picture.
    p.fillRect(r, friendlyColor(picture * 4).lighter(175));
    // The lower 45% is covered by the ground rectangle. It reaches 2 px past each side so that its
    // outline falls outside the picture.
    p.setPen(QPen(kInk, 2));
    p.setBrush(friendlyColor(picture * 4 + 2).lighter(120));
    p.drawRect(QRect(r.x() - 2, r.y() + r.height() * 55 / 100, r.width() + 4, r.height()));
    for (int i = 0; i < 6; ++i) {
        // Six shapes chosen by picture number. For picture 1, they are 4, 9, 14, 19, 4 and 9.
        const int shape = (picture * 3 + i * 5) % 20 + 1;
        // Alternates between the left and right halves, with a small extra shift of (i × 13) % 30.
        // Together with the next line, this forms two columns of three rows.
        const int x = r.x() + 10 + (i % 2) * r.width() / 2 + (i * 13) % 30;
        const int y = r.y() + 20 + (i / 2) * r.height() / 3;
        drawShape(p, shape, QRectF(x, y, r.width() / 3, r.width() / 3), friendlyColor(picture + i * 3));
    }
    drawCaption(p, QRect(r.x(), r.bottom() - 26, r.width(), 24), QStringLiteral("obrázok %1").arg(picture), kInk, 16);
}

// Adds the eight changed shapes of a picture, using the difference rectangles of kDiffs. Picture
// must be 1..6.
void drawDifferences(QPainter& p, int picture)
{
    for (int i = 0; i < 8; ++i) {
        const Diff& d = kDiffs[picture - 1][i];
        // Shrinks the rectangle by 2 px on each side and then uses its largest centred square. For
        // picture 1, difference 1, this gives rr = (6, 70, 38, 37), m = 37 and a square centred at
        // (25, 88.5).
        const QRectF rr(d.l + 2, d.t + 2, d.r - d.l - 4, d.b - d.t - 4);
        const qreal m = std::min(rr.width(), rr.height());
        drawShape(p, (i * 3 + picture) % 20 + 1, QRectF(rr.center().x() - m / 2, rr.center().y() - m / 2, m, m),
                  friendlyColor(i * 2 + 1));
    }
}

// Every stage redraws the same base scenery, so the changed and solved pictures match the model
// everywhere outside the difference rectangles.
QImage diffPicture(int picture, int stage)  // 0 model, 1 changed, 2 solved
{
    QImage img = canvas(280, 400, Qt::white);
    QPainter p(&img);
    drawScenery(p, img.rect(), picture);
    if (stage >= 1)
        drawDifferences(p, picture);
    if (stage == 2) {
        p.setPen(QPen(QColor(0, 150, 0), 3));
        p.setBrush(Qt::NoBrush);
        // Circles each difference rectangle, enlarged by 2 px on every side, so the ring surrounds
        // the shape drawn there.
        for (const Diff& d : kDiffs[picture - 1])
            p.drawEllipse(QRect(d.l - 2, d.t - 2, d.r - d.l + 4, d.b - d.t + 4));
        drawCaption(p, QRect(0, 2, 280, 30), QStringLiteral("Hotovo!"), QColor(0, 110, 0), 24);
    }
    return img;
}

// Crops the area for difference i (1..8) from the changed picture, starting at its marker offset.
// The crop extends to the right and bottom edges of the difference plus 4 px, is at least 24 px,
// and never goes past the 280×400 picture. For picture 1, difference 1, the crop is 47×43 at (3,
// 70).
QImage diffMarker(int picture, int i)
{
    const Diff& d = kDiffs[picture - 1][i - 1];
    const int w = std::clamp(d.r - d.mx + 4, 24, 280 - d.mx);
    const int h = std::clamp(d.b - d.my + 4, 24, 400 - d.my);
    QImage img = diffPicture(picture, 1).copy(d.mx, d.my, w, h);
    QPainter p(&img);
    p.setPen(QPen(QColor(220, 0, 0), 3));
    p.setBrush(Qt::NoBrush);
    // Draws a red ring inside the crop to mark the difference.
    p.drawEllipse(img.rect().adjusted(2, 2, -3, -3));
    return img;
}

// Missing-piece pictures: picture L of set s shows a scene with the right piece's shape in a frame.
QRect holeRect() { return QRect(40, 60, 70, 74); }

// Draws picture letter (1..5) of set (1..6) with the hole either empty (grey with "?") or filled.
// The caption combines set and letter, so set 2, letter 3 gives "2c".
QImage puzzlePicture(int set, int letter, bool whole)
{
    QImage img = canvas(150, 200, Qt::white);
    QPainter p(&img);
    p.fillRect(img.rect(), friendlyColor(set * 5 + letter).lighter(160));
    p.setPen(QPen(kInk, 2));
    drawShape(p, (set + letter * 4) % 20 + 1, QRectF(5, 5, 40, 40), friendlyColor(set + letter));
    drawShape(p, (set * 2 + letter) % 20 + 1, QRectF(105, 150, 40, 40), friendlyColor(set + letter + 7));
    drawCaption(p, QRect(50, 4, 96, 40), QStringLiteral("%1%2").arg(set).arg(QChar('a' + letter - 1)), kInk, 26);
    const int right = kRightPieces[set - 1][letter - 1];
    const QRect hole = holeRect();
    p.setBrush(whole ? QColor(Qt::white) : QColor(150, 150, 150));
    p.drawRect(hole);
    if (whole) {
        // Shape and colour use the same formulas as puzzlePiece for n = right, so the filled hole
        // shows exactly the right piece. For example, set 1, letter 2 has right = 5, which gives
        // shape 6.
        drawShape(p, right + set, QRectF(hole.adjusted(8, 6, -8, -14)), friendlyColor(right + set * 2));
        drawCaption(p, QRect(hole.x(), hole.bottom() - 16, hole.width(), 15), QString::number(right), kInk, 12);
    } else {
        drawCaption(p, hole, QStringLiteral("?"), Qt::white, 48);
    }
    drawCaption(p, QRect(4, 150, 100, 44), QStringLiteral("obrázok %1").arg(QChar('a' + letter - 1)), kInk, 14);
    return img;
}

// Draws piece n of a set. A found piece gets a green background and a tick in its lower right.
QImage puzzlePiece(int set, int n, bool found)
{
    QImage img = canvas(95, 100, Qt::white);
    QPainter p(&img);
    p.fillRect(img.rect(), found ? QColor(90, 210, 100) : friendlyColor(set * 5).lighter(180));
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::white);
    p.drawRect(QRect(10, 8, 74, 84));
    drawShape(p, n + set, QRectF(18, 14, 58, 58), friendlyColor(n + set * 2));
    drawCaption(p, QRect(12, 72, 70, 18), QString::number(n), kInk, 14);
    if (found) {
        p.setPen(QPen(QColor(0, 110, 0), 5));
        p.drawLine(60, 78, 70, 90);
        p.drawLine(70, 90, 90, 60);
    }
    return img;
}

// Draws rhyme picture n (1..6; the shapes table has six rows) at 640×400. RhymePiece cuts this
// into a 4×4 grid of 160×100 tiles. The sky occupies the top 240 px and the ground the rest.
QImage rhymePicture(int n)
{
    QImage img = canvas(640, 400, Qt::white);
    QPainter p(&img);
    // Four bands of sky, then the ground: every piece of the puzzle differs.
    for (int band = 0; band < 4; ++band)
        p.fillRect(QRect(0, band * 60, 640, 60), friendlyColor(n * 3).lighter(190 - band * 15));
    // Larger n darkens the ground more, with darker(100 + 5n).
    p.fillRect(QRect(0, 240, 640, 160), QColor(120, 190, 90).darker(100 + n * 5));
    p.setPen(QPen(kInk, 3));
    static const int shapes[6][3] = {{14, 4, 15}, {5, 9, 19}, {17, 10, 9}, {12, 20, 13}, {9, 18, 14}, {1, 13, 15}};
    // The three shapes are 200 px apart, and the middle one sits 60 px lower.
    for (int i = 0; i < 3; ++i)
        drawShape(p, shapes[n - 1][i], QRectF(40 + i * 200, 60 + (i % 2) * 60, 170, 170), friendlyColor(n * 2 + i * 5));
    drawCaption(p, QRect(8, 8, 80, 60), QString::number(n), kInk, 56);
    p.setBrush(QColor(255, 255, 235));
    p.drawRoundedRect(QRect(20, 300, 600, 90), 12, 12);
    // The rhyme text is shrunk by drawCaption until it fits the box at the bottom.
    drawCaption(p, QRect(30, 305, 580, 80), rhyme(n), kInk, 26);
    return img;
}

// Draws the same rhyme as text only, under a numbered title, inside a framed page.
QImage rhymeText(int n)
{
    QImage img = canvas(640, 400, QColor(255, 250, 225));
    QPainter p(&img);
    p.setPen(QPen(kInk, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(10, 10, 619, 379));
    drawCaption(p, QRect(40, 40, 560, 320), QStringLiteral("Básnička %1\n\n").arg(n) + rhyme(n), kInk, 36);
    return img;
}

// Draws one heart (shape 5) per life in rows of five. The cell size is the smaller of a fifth of
// the inner width and half of the height left after the header and footer, so two rows fit.
QImage lives(int count, int w, int h, const QString& who)
{
    QImage img = canvas(w, h, QColor(64, 160, 224));
    QPainter p(&img);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(255, 255, 240));
    p.drawRoundedRect(img.rect().adjusted(2, 2, -3, -3), 10, 10);
    drawCaption(p, QRect(6, 6, w - 12, 24), who, kInk, 16);
    const int cols = 5, cell = std::min((w - 12) / cols, (h - 70) / 2);
    for (int i = 0; i < count; ++i)
        drawShape(p, 5, QRectF(6 + (i % cols) * cell, 34 + (i / cols) * cell, cell - 4, cell - 4), QColor(230, 40, 60));
    drawCaption(p, QRect(6, h - 36, w - 12, 30), QStringLiteral("životy: %1").arg(count), kInk, 18);
    return img;
}

// Draws five stars in a 100×20 strip. The first k are gold and the rest pale, so any k of 5 or
// more gives all gold and any k of 0 or less gives none.
QImage stars(int k)
{
    QImage img = canvas(100, 20, QColor(64, 160, 224));
    QPainter p(&img);
    p.setPen(QPen(kInk, 1));
    for (int i = 0; i < 5; ++i)
        drawShape(p, 4, QRectF(i * 20 + 1, 1, 18, 18), i < k ? QColor(255, 215, 0) : QColor(200, 220, 240));
    return img;
}

// Level 1 pairs the number n on side 'a' with n dots on any other side, including no side. Other
// levels show shape n with its name on a card.
QImage memoryFace(int level, int n, QChar side)
{
    QImage img = canvas(95, 95, Qt::white);
    QPainter p(&img);
    const QColor bg = friendlyColor(level * 7).lighter(170);
    if (level == 1) {
        p.fillRect(img.rect(), bg);
        p.setPen(QPen(kInk, 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(img.rect().adjusted(3, 3, -4, -4), 8, 8);
        if (side == 'a')
            drawCaption(p, img.rect().adjusted(6, 6, -6, -6), QString::number(n), friendlyColor(n), 60);
        else
            drawDots(p, img.rect().adjusted(8, 8, -8, -8), n, friendlyColor(n));
        return img;
    }
    drawCard(p, img.rect(), bg, n, friendlyColor(n + level * 3), shapeName(n));
    return img;
}

// The diagonal lines start at x = -95, so the stripes also cover the lower-left triangle of the
// 95×95 square.
QImage memoryBack(int level)
{
    QImage img = canvas(95, 95, friendlyColor(level * 2 + 1));
    QPainter p(&img);
    p.setPen(QPen(Qt::white, 2));
    for (int i = -95; i < 95; i += 12)
        p.drawLine(i, 0, i + 95, 95);
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(27, 27, 40, 40));
    drawCaption(p, QRect(27, 27, 40, 40), QString::number(level), kInk, 26);
    return img;
}

// Draws a green field with a brown border and thin vertical lines every 40 px, starting at x = 20.
QImage playfield(int w, int h)
{
    QImage img = canvas(w, h, QColor(40, 130, 60));
    QPainter p(&img);
    p.setPen(QPen(QColor(120, 80, 30), 8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(img.rect().adjusted(4, 4, -5, -5));
    p.setPen(QPen(QColor(200, 240, 200), 1));
    for (int x = 20; x < w; x += 40)
        p.drawLine(x, 12, x, h - 12);
    return img;
}

// Draws the uncoloured picture n inset by 16 px, then a page border, a large page number at the
// top right and four corner squares.
QImage page(int n, int w, int h)
{
    QImage img = canvas(w, h, Qt::white);
    QPainter p(&img);
    drawColouring(p, n, QRect(16, 16, w - 32, h - 32), false, 2);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, w - 1, h - 1));
    // big page number
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(w - 90, 12, 72, 72));
    drawCaption(p, QRect(w - 90, 12, 72, 72), QString::number(n), Qt::black, 40);
    // corner marks: red, green, blue, orange clockwise from the top left
    p.setPen(Qt::NoPen);
    p.fillRect(QRect(2, 2, 10, 10), QColor(255, 0, 0));
    p.fillRect(QRect(w - 12, 2, 10, 10), QColor(0, 200, 0));
    p.fillRect(QRect(w - 12, h - 12, 10, 10), QColor(0, 0, 255));
    p.fillRect(QRect(2, h - 12, 10, 10), QColor(255, 140, 0));
    return img;
}

}  // namespace

// Draws colouring picture n scaled into r. When coloured is true, areas get crayon colours;
// otherwise every area is white, so outline and model share the same lines. Antialiasing is off,
// so the lines have hard pixel edges.
void drawColouring(QPainter& p, int n, const QRect& r, bool coloured, int pen)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    auto brush = [&](int crayon) { p.setBrush(coloured ? crayonColor(crayon) : QColor(Qt::white)); };
    // Coordinates are given in a 640×424 space and scaled to r. A 640×424 r gives sx = sy = 1, and
    // half that size gives 0.5.
    const qreal sx = r.width() / 640.0, sy = r.height() / 424.0;
    auto R = [&](qreal x, qreal y, qreal w, qreal h) { return QRectF(r.x() + x * sx, r.y() + y * sy, w * sx, h * sy); };
    auto P = [&](qreal x, qreal y) { return QPointF(r.x() + x * sx, r.y() + y * sy); };
    // sky and ground
    brush(22);
    p.drawRect(R(0, 0, 639, 423));
    brush(18 + n % 2);
    QPolygonF ground;
    // The ground line rises and falls in steps of 14 units that depend on n, so neighbouring
    // pictures get different horizons.
    ground << P(0, 300 + (n % 3) * 10);
    for (int x = 80; x <= 640; x += 80)
        ground << P(x, 300 + ((x / 80 + n) % 3) * 14);
    ground << P(640, 423) << P(0, 423);
    p.drawPolygon(ground);
    // sun and cloud
    brush(4);
    // The sun moves with n, so n = 1 puts it at x = 67.
    p.drawEllipse(R(30 + (n * 37) % 480, 24, 70, 70));
    brush(0);
    p.drawEllipse(R(300 - (n * 23) % 200, 40, 110, 50));
    // three objects chosen by the picture number
    for (int k = 0; k < 3; ++k) {
        // Because 7 ≡ 1 (mod 6), the three kinds are consecutive. For example, n = 4 gives kinds
        // 4, 5, 0: fish, balloon, house.
        const int kind = (n + k * 7) % 6;
        const qreal x = 40 + k * 200, y = 150;
        switch (kind) {
        case 0:  // house
            brush(15 + k);
            p.drawRect(R(x, y + 60, 150, 120));
            brush(32);
            p.drawPolygon(QPolygonF() << P(x - 10, y + 60) << P(x + 75, y) << P(x + 160, y + 60));
            brush(23);
            p.drawRect(R(x + 20, y + 85, 40, 40));
            brush(31);
            p.drawRect(R(x + 90, y + 110, 40, 70));
            break;
        case 1:  // tree
            brush(32);
            p.drawRect(R(x + 60, y + 100, 30, 80));
            brush(20);
            p.drawEllipse(R(x + 10, y, 130, 110));
            break;
        case 2:  // flower
            brush(19);
            p.drawRect(R(x + 70, y + 80, 10, 100));
            // Six petals 60° apart around the centre disc, each using one of six consecutive
            // crayons, shifted by k.
            for (int i = 0; i < 6; ++i) {
                brush(8 + (i + k) % 6);
                const qreal a = i * M_PI / 3;
                p.drawEllipse(R(x + 55 + 38 * std::cos(a), y + 25 + 38 * std::sin(a), 40, 40));
            }
            brush(4);
            p.drawEllipse(R(x + 55, y + 25, 40, 40));
            break;
        case 3:  // car
            brush(15 + k * 4);
            p.drawRect(R(x, y + 100, 160, 50));
            brush(23);
            p.drawRect(R(x + 35, y + 60, 90, 40));
            brush(38);
            p.drawEllipse(R(x + 15, y + 130, 44, 44));
            p.drawEllipse(R(x + 100, y + 130, 44, 44));
            break;
        case 4:  // fish
            brush(1 + k * 3);
            p.drawEllipse(R(x, y + 60, 120, 70));
            p.drawPolygon(QPolygonF() << P(x + 115, y + 95) << P(x + 160, y + 60) << P(x + 160, y + 130));
            brush(0);
            p.drawEllipse(R(x + 20, y + 80, 18, 18));
            break;
        default:  // balloon
            brush(9 + k * 4);
            p.drawEllipse(R(x + 30, y - 40, 100, 120));
            p.drawLine(P(x + 80, y + 80), P(x + 80, y + 180));
            break;
        }
    }
    p.restore();
}

// Draws the image for a file by its style. Sizes come from f for some styles and are fixed for
// others, and seeded styles use a hash of the path so each file's picture is stable across runs.
QImage drawPicture(const File& f)
{
    const QString name = QFileInfo(f.path).fileName();
    const quint32 seed = stableHash(f.path);
    // Matches names like "pex2_7a.": a one-digit level, a number, and an optional side 'a' or 'b'.
    static const QRegularExpression memRe(QStringLiteral("^pex(\\d)_(\\d+)([ab]?)\\."));
    switch (f.style) {
    case Style::Scene: {
        QImage img = canvas(f.w, f.h, Qt::white);
        QPainter p(&img);
        drawScene(p, img.rect(), seed, f.text);
        return img;
    }
    case Style::Die:
    case Style::DieSolved: {
        // parts: series, task, letter; "_c" shows the task's number, "_a" and "_b" two others.
        const int s = f.part(0), task = f.part(1);
        const QString letter = f.parts.value(2);
        int number = task;
        if (letter == QLatin1String("a"))
            number = task % 10 + 1;
        else if (letter == QLatin1String("b"))
            number = (task + 1) % 10 + 1;
        QImage img = canvas(110, 110, Qt::white);
        QPainter p(&img);
        drawDie(p, img.rect(), s, number, f.style == Style::DieSolved);
        return img;
    }
    case Style::Lives:
        return lives(f.part(0), f.w, f.h, f.text);
    case Style::Stars:
        return stars(f.part(0));
    case Style::Playfield:
        return playfield(f.w, f.h);
    case Style::DiffModel: return diffPicture(f.part(0), 0);
    case Style::DiffChanged: return diffPicture(f.part(0), 1);
    case Style::DiffSolved: return diffPicture(f.part(0), 2);
    case Style::DiffMarker: return diffMarker(f.part(0), f.part(1));
    case Style::PuzzleHole:
    case Style::PuzzleWhole:
        // The second part's first letter becomes the picture index: "a" gives 1 and "e" gives 5.
        return puzzlePicture(f.part(0), f.parts.value(1).at(0).unicode() - 'a' + 1, f.style == Style::PuzzleWhole);
    case Style::Piece: return puzzlePiece(f.part(0), f.part(1), false);
    case Style::PieceFound: return puzzlePiece(f.part(0), f.part(1), true);
    case Style::PuzzleFinal: {
        QImage img = canvas(f.w, f.h, Qt::white);
        QPainter p(&img);
        drawScene(p, img.rect(), seed, f.text);
        // Places the five completed pictures, scaled to 72×96, at x = 8, 84, 160, 236 and 312,
        // with y = 100.
        for (int l = 1; l <= 5; ++l)
            p.drawImage(QPoint(8 + (l - 1) * 76, 100),
                        puzzlePicture(f.part(0), l, true).scaled(72, 96, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        return img;
    }
    case Style::MemoryFace: {
        const QRegularExpressionMatch m = memRe.match(name);
        // A name without a side passes a null QChar, which memoryFace treats like side 'b' and
        // draws dots.
        return memoryFace(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).isEmpty() ? QChar() : m.captured(3)[0]);
    }
    case Style::MemoryBack: return memoryBack(f.part(0));
    case Style::Rhyme: return rhymePicture(f.part(0));
    case Style::RhymeText: return rhymeText(f.part(0));
    case Style::RhymePiece: {
        // the piece of the whole picture (drawn once; pictures are drawn on several threads)
        static QHash<int, QImage> wholes;
        static std::mutex lock;
        const int n = f.part(0), row = f.part(1), col = f.part(2);
        QImage whole;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!wholes.contains(n))
                wholes.insert(n, rhymePicture(n));
            // The copy is taken while the lock is held. The crop is made after releasing it, so
            // other threads wait only for the lookup.
            whole = wholes.value(n);
        }
        // Row and column count from 1. For example, row 2, column 3 is the 160×100 tile at (320,
        // 100).
        return whole.copy((col - 1) * 160, (row - 1) * 100, 160, 100);
    }
    case Style::Outline:
    case Style::Model: {
        QImage img = canvas(640, 424, Qt::white);
        QPainter p(&img);
        // The model is the coloured version and the outline the white one, both with 3 px lines.
        drawColouring(p, f.part(0), img.rect(), f.style == Style::Model, 3);
        // the picture number, in outline, in the top-right corner
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QRect(588, 8, 40, 40));
        drawCaption(p, QRect(588, 8, 40, 40), QString::number(f.part(0)), Qt::black, 22);
        return img;
    }
    case Style::Page: return page(f.part(0), f.w, f.h);
    default: {
        // The width and height are raised to at least 1, so a file without a size still gets a 1×1
        // image.
        QImage img = canvas(std::max(1, f.w), std::max(1, f.h), Qt::white);
        QPainter p(&img);
        drawCard(p, img.rect(), friendlyColor(seed), int(seed % 20) + 1, friendlyColor(seed / 3), f.text);
        return img;
    }
    }
}

}  // namespace demodata
