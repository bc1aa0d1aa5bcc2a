// TTileImage: paint box that draws its picture once at the top-left or tiled over its area.
#include "TileImage.h"

#include <QMouseEvent>
#include <QPainter>

TTileImage::TTileImage(QWidget* owner) : QWidget(owner)
{
    tileImage_ = false;
    resize(105, 105);
}

void TTileImage::SetPicture(const QImage& value)
{
    picture_ = value;  // the picture's own change notice
    PictureChanged();
    update();
}

void TTileImage::SetTileImage(bool value)
{
    if (value == tileImage_)
        return;
    tileImage_ = value;
    update();
}

void TTileImage::PictureChanged()
{
    if (!painting_)
        update();
}

void TTileImage::paintEvent(QPaintEvent*)
{
    // Marks the paint as running so that a change notice raised while drawing does not queue
    // another repaint. The Restore guard puts the earlier value back on every return, including
    // the early return for a null picture.
    const bool saved = painting_;
    painting_ = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{painting_, saved};

    if (picture_.isNull())
        return;
    QPainter p(this);
    if (!tileImage_) {
        p.drawImage(0, 0, picture_);
        return;
    }
    const int w = picture_.width();
    const int h = picture_.height();
    // A picture with no width or height would never advance the tiling loops below.
    if (w <= 0 || h <= 0)
        return;
    // Tiles start at the top-left and the widget clips the last row and column. For example, a
    // 40×30 picture on the default 105×105 box is drawn at x 0, 40, 80 and y 0, 30, 60, 90, which
    // gives 3 columns and 4 rows.
    for (int y = 0; y < height(); y += h)
        for (int x = 0; x < width(); x += w)
            p.drawImage(x, y, picture_);
}

void TTileImage::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton;
}

void TTileImage::mouseReleaseEvent(QMouseEvent* e)
{
    // It is a click only when the left button was pressed on this widget and is released inside
    // it. Releasing outside clears the press and fires nothing.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click && OnClick)
        OnClick();
}
