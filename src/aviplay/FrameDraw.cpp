// FrameDraw: how TAviPlayer puts a frame on the screen: placement, margins, key colour.
#include "aviplay/AviPlay.h"

#include "platform/AviClip.h"

#include <QPainter>
#include <QPaintEvent>
#include <QRegion>

// The picture is composed here and painted by paintEvent. A transparent player is not opaque:
// the toolkit paints the parent and the controls beneath it first, so the key-colour pixels
// (alpha 0) and the margins show whatever lies under the player now.
void TAviPlayer::DrawFrame()
{
    if (drawing_.load() || loading_ || destroying_ || !parentWidget() || !isVisible())
        return;
    drawing_.store(true);
    bool composed = false;
    if (opened_) {
        const int n = current_.load();
        const QImage frame = clip_->frame(n);
        if (!frame.isNull()) {
            const Placement p = ComputePlacement();
            const QSize target = stretch_ ? size() : QSize(p.srcW, p.srcH);
            const QImage scaled = frame.size() == target
                ? frame
                : frame.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            picture_ = transparent_ ? keyedImage(scaled) : scaled;
            shownFrame_ = n;
            composed = true;
        } else if (transparent_) {
            picture_ = QImage();  // no frame: only the background
            shownFrame_ = -1;
        }
        // A plain player without a frame keeps what it showed.
    } else {
        picture_ = QImage();
        shownFrame_ = -1;
    }
    drawing_.store(false);
    update();
    if (composed)
        emit frameComposed(shownFrame_);
}

TAviPlayer::Placement TAviPlayer::ComputePlacement() const
{
    Placement p;
    if (opened_) {
        p.srcW = frameW_;
        p.srcH = frameH_;
    } else {
        p.srcW = width();
        p.srcH = height();
    }
    if (!stretch_ && center_) {
        p.x = (width() - p.srcW) / 2;  // negative when the frame is larger: cut evenly
        p.y = (height() - p.srcH) / 2;
    }
    return p;
}

// Every pixel of the bottom-left pixel's colour becomes fully transparent.
QImage TAviPlayer::keyedImage(const QImage& scaled)
{
    QImage out = scaled.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull() || out.height() == 0 || out.width() == 0)
        return out;
    const QRgb key = out.pixel(0, out.height() - 1) & RGB_MASK;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = (line[x] & RGB_MASK) == key ? 0u : (line[x] | 0xff000000u);
    }
    return out;
}

void TAviPlayer::FitToClip()
{
    if (!autoSize_ || !opened_)
        return;
    // The toolkit repaints the part of the parent the control no longer covers.
    resize(frameW_, frameH_);
}

void TAviPlayer::applyOpacity()
{
    setAttribute(Qt::WA_OpaquePaintEvent, !transparent_);
    setAttribute(Qt::WA_NoSystemBackground, transparent_);
    setAutoFillBackground(false);
}

void TAviPlayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Placement p = ComputePlacement();
    if (transparent_) {
        if (!picture_.isNull())
            painter.drawImage(QPoint(p.x, p.y), picture_);
        return;
    }
    const QColor colour = Color();
    if (picture_.isNull()) {
        painter.fillRect(rect(), colour);
        return;
    }
    const QRect frameRect(stretch_ ? QPoint(0, 0) : QPoint(p.x, p.y), picture_.size());
    // Only the margins are filled: the frame area is painted once, by the frame.
    for (const QRect& r : QRegion(rect()).subtracted(QRegion(frameRect)))
        painter.fillRect(r, colour);
    painter.drawImage(frameRect.topLeft(), picture_);
}

void TAviPlayer::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    DrawFrame();  // a clip opened while hidden shows its current frame at once
}

void TAviPlayer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FitToClip();
    if (!active_)
        DrawFrame();
}
