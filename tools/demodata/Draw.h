// Drawing helpers of the demo data: colours, shapes, captions, 8-bit conversion and BMP output.
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

namespace demodata {

struct File;

quint32 stableHash(const QString& s);          // FNV-1a of the UTF-8 bytes: same on every run
QColor friendlyColor(quint32 n);                // one of a fixed set of bright colours
QColor crayonColor(int index);                  // the 40 crayons of the colouring game
QFont plainFont(int pixelSize, bool bold = true);  // DejaVu Sans, no antialiasing

// Shapes 1..20 (the memory game's pictures and the puzzle pieces); outlined with the painter's pen.
void drawShape(QPainter& p, int shape, const QRectF& r, const QColor& fill);
void drawCaption(QPainter& p, const QRect& r, const QString& text, const QColor& color, int pixelSize,
                 int flags = 0x0084 /* Qt::AlignCenter */);

// A canvas for drawing without antialiasing.
QImage canvas(int w, int h, const QColor& fill);
// Exact palette when the picture has at most 256 colours, else the nearest of a fixed palette.
QImage toIndexed8(const QImage& img);
// A BMP file with 8 (palettised) or 24 bits per pixel.
QByteArray bmpBytes(const QImage& img, int bits);
// Saves as BMP with 8 (palettised) or 24 bits per pixel. Creates the folder.
bool saveBmp(const QImage& img, const QString& path, int bits);

// Pictures of the data tree.
QImage drawPicture(const File& f);
// A colouring outline (or its coloured model) of picture n, drawn into r.
void drawColouring(QPainter& p, int n, const QRect& r, bool coloured, int pen);

}  // namespace demodata
