// The artwork bound into the programs (backdrop tile, corners, waiting pictures, button strips, cursors).
#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

namespace demodata {

// Writes every artwork file under dir, with artwork.qrc and cursors/cursors.txt; returns the failures.
QStringList writeArtwork(const QString& dir);

// A Windows cursor file (.cur) holding one 32 x 32 picture with alpha and its hot spot.
QByteArray curFile(const QImage& argb32, QPoint hotspot);
// The crayon cursor of crayon i (0..39): a crayon of that colour whose tip is the hot spot.
QImage crayonCursor(const QColor& c, QPoint* hotspot);

// The key colour of every button strip: transparent where a strip pixel has it.
inline QColor stripKeyColor() { return QColor(255, 0, 255); }

}  // namespace demodata
