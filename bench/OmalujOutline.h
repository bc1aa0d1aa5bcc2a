// The outline the colouring benchmarks paint on: many areas, as a real colouring picture has.
#pragma once
#include <QImage>
#include <QPainter>

// A frame, a grid of circles and a few long diagonals, on 640 x 424.
inline QImage benchOutline()
{
    QImage img(640, 424, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(0, 0, 639, 423);
    for (int y = 30; y < 424; y += 60)
        for (int x = 30; x < 640; x += 60)
            p.drawEllipse(QPoint(x, y), 24, 24);
    for (int i = 0; i < 6; ++i)
        p.drawLine(0, 40 + 70 * i, 639, 100 + 60 * i);
    return img;
}
