// TAnimate: the animation control (declared in MediaAnimate.h).
#include "platform/MediaAnimate.h"

#include "platform/AviClip.h"

#include <QHideEvent>
#include <QPainter>
#include <algorithm>

namespace platform {

// Starts at 100 by 80 pixels until autoSize resizes it to a clip. Only setActive starts the timer,
// and each timeout calls tick().
TAnimate::TAnimate(QWidget* parent) : QWidget(parent)
{
    resize(100, 80);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    // Sets the opaque-paint attribute from the initial transparency before any paint.
    applyOpaque();
}

TAnimate::~TAnimate() = default;

bool TAnimate::isOpen() const
{
    return clip_ != nullptr;
}

void TAnimate::closeClip()
{
    // A running animation is stopped first, so OnStop fires before OnClose.
    if (active_) {
        timer_.stop();
        active_ = false;
        if (OnStop)
            OnStop(this);
    }
    const bool wasOpen = clip_ != nullptr;
    clip_.reset();
    frameCount_ = 0;
    current_ = 0;
    // Frame numbers start at 1, so 0 in current_ and cachedFrame_ means no frame.
    cachedFrame_ = 0;
    image_ = QImage();
    keyed_ = QImage();
    update();
    // OnClose fires only when a clip was actually open, not on every call.
    if (wasOpen && OnClose)
        OnClose(this);
}

void TAnimate::setFileName(const QString& path)
{
    // The old clip is closed even when the new path is empty or fails to open. After a failed open
    // there is no clip, but fileName_ already holds the new path.
    closeClip();
    fileName_ = path;
    if (path.isEmpty())
        return;

    // Frames are decoded on demand only: a hidden control must cost nothing.
    auto clip = std::make_unique<AviClip>();
    if (!clip->open(path, 0))
        throw EAnimateError(QStringLiteral("Cannot open the clip %1: %2").arg(path, clip->errorString()).toStdString());
    // When the header's total is missing or claims more frames than the stream holds, the stream's
    // count wins: a header saying 120 with 100 frames in the stream gives 100.
    int count = clip->totalFrames();
    if (count <= 0 || count > clip->frameCount())
        count = clip->frameCount();
    if (count <= 0)
        throw EAnimateError(QStringLiteral("The clip %1 holds no frame").arg(path).toStdString());

    clip_ = std::move(clip);
    frameCount_ = count;
    const int us = clip_->microSecPerFrame();
    // Rounds to the nearest millisecond: 66667 us gives (66667 + 500) / 1000 = 67 ms. Without that
    // value the clip's own period is used, and the result is never below 1 ms.
    periodMs_ = std::max(1, us > 0 ? (us + 500) / 1000 : clip_->framePeriodMs());
    startFrame_ = 1;
    stopFrame_ = count;
    if (autoSize_)
        resize(clip_->frameSize());
    // Only selects frame 1; the decode waits for a paint.
    showFrame(1);
    if (OnOpen)
        OnOpen(this);
}

void TAnimate::setActive(bool on)
{
    if (on == active_)
        return;  // a playing clip is neither restarted nor stopped
    if (!on) {
        stopRun();
        return;
    }
    if (!clip_)
        throw EAnimateError("No clip is open");
    // Clamps the run to 1..frameCount_. For example, start 5, stop 3 and 10 frames give a run of
    // frame 5 alone.
    const int first = std::clamp(startFrame_, 1, frameCount_);
    runStop_ = std::clamp(stopFrame_, first, frameCount_);
    // A repetitions_ of 3 leaves 2 more runs after this one. 0 or less gives -1, which tick()
    // never counts down to 0, so the clip loops until stopped.
    runsLeft_ = repetitions_ > 0 ? repetitions_ - 1 : -1;
    active_ = true;
    showFrame(first);
    timer_.start(periodMs_);
    if (OnStart)
        OnStart(this);
}

void TAnimate::stopRun()
{
    if (!active_)
        return;
    timer_.stop();
    active_ = false;
    if (OnStop)
        OnStop(this);
}

void TAnimate::tick()
{
    if (!active_)
        return;
    // Advances one frame per timer period until the run's last frame.
    if (current_ < runStop_) {
        showFrame(current_ + 1);
        return;
    }
    // The last frame of a run has had its period.
    if (runsLeft_ == 0) {
        stopRun();
        return;
    }
    if (runsLeft_ > 0)
        --runsLeft_;
    // Rewinds to the start frame, so each repeated run begins where setActive began.
    showFrame(std::clamp(startFrame_, 1, frameCount_));
}

void TAnimate::showFrame(int frame)
{
    // Showing the same frame again schedules no repaint.
    if (frame == current_)
        return;
    current_ = frame;
    // Only records the frame and schedules a paint; currentImage() decodes it during the paint.
    if (isVisible())
        update();
}

QImage TAnimate::currentImage()
{
    if (!clip_ || current_ <= 0)
        return QImage();
    if (cachedFrame_ != current_) {
        // current_ counts from 1 relative to the clip's own start frame, hence the - 1.
        QImage img = clip_->frame(clip_->startFrame() + current_ - 1);
        // Set before the null check, so a frame that fails to decode is not tried again at every
        // paint.
        cachedFrame_ = current_;
        ++decoded_;
        if (!img.isNull()) {  // a frame that cannot be decoded leaves the last picture
            image_ = img;
            // Drops the transparent copy so paintEvent rebuilds it from the new frame.
            keyed_ = QImage();
        }
    }
    return image_;
}

void TAnimate::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // With WA_OpaquePaintEvent set, Qt does not clear the area, so the opaque mode fills it here.
    if (!transparent_)
        p.fillRect(rect(), color_);
    const QImage img = currentImage();
    if (img.isNull())
        return;
    QPoint at(0, 0);
    // A frame larger than the control gets negative offsets and is cropped evenly on both sides.
    if (center_)
        at = QPoint((width() - img.width()) / 2, (height() - img.height()) / 2);
    if (transparent_) {
        // Built once per decoded frame. Every pixel with the same colour as the top-left pixel,
        // alpha ignored, becomes fully transparent.
        if (keyed_.isNull()) {
            keyed_ = img.convertToFormat(QImage::Format_ARGB32);
            const QRgb key = img.pixel(0, 0) | 0xff000000u;
            for (int y = 0; y < keyed_.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(keyed_.scanLine(y));
                for (int x = 0; x < keyed_.width(); ++x)
                    if ((row[x] | 0xff000000u) == key)
                        row[x] = 0;
            }
        }
        p.drawImage(at, keyed_);
    } else {
        p.drawImage(at, img);
    }
}

void TAnimate::hideEvent(QHideEvent* e)
{
    // Nothing is kept decoded for a control that is not seen.
    image_ = QImage();
    keyed_ = QImage();
    // Resetting cachedFrame_ forces a fresh decode of current_ when the control is painted again.
    cachedFrame_ = 0;
    QWidget::hideEvent(e);
}

void TAnimate::setAutoSize(bool on)
{
    autoSize_ = on;
    // Turning autoSize off keeps the current size.
    if (on && clip_)
        resize(clip_->frameSize());
}

void TAnimate::setCenter(bool on)
{
    center_ = on;
    update();
}

void TAnimate::setTransparent(bool on)
{
    transparent_ = on;
    // The transparent copy is rebuilt lazily if still needed.
    keyed_ = QImage();
    applyOpaque();
    update();
}

void TAnimate::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void TAnimate::applyOpaque()
{
    setAttribute(Qt::WA_OpaquePaintEvent, !transparent_);
    // Background filling stays off in both modes, since paintEvent draws the background itself.
    setAutoFillBackground(false);
}

int TAnimate::FrameWidth() const
{
    return clip_ ? clip_->frameSize().width() : 0;
}

int TAnimate::FrameHeight() const
{
    return clip_ ? clip_->frameSize().height() : 0;
}

}  // namespace platform
