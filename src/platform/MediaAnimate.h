// TAnimate: the animation control: plays the frames of a silent AVI clip on its own timer.
#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

class AviClip;

// Raised when a clip cannot be opened or played.
class EAnimateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// - setFileName opens the clip at once: FrameCount from the clip's main header, StartFrame 1,
//   StopFrame FrameCount, the first frame shown, OnOpen called before it returns. A clip that
//   cannot be opened raises EAnimateError and leaves the control without a clip. An empty name
//   closes the clip.
// - setActive(true) plays StartFrame..StopFrame, Repetitions times (0 = for ever), one frame per
//   period of the clip; at the end Active reads false again and the last frame stays. Setting it
//   while playing does nothing. setActive(false) stops where the clip stands.
// - Frames are 1-based. Only the frame on show is kept decoded, and only when the control is
//   painted: a hidden control decodes nothing (its run still takes its time).
class TAnimate : public QWidget {
public:
    explicit TAnimate(QWidget* parent = nullptr);
    ~TAnimate() override;

    void setFileName(const QString& path);
    QString FileName() const { return fileName_; }
    bool isOpen() const;

    void setActive(bool on);
    bool Active() const { return active_; }

    void setStartFrame(int frame) { startFrame_ = frame; }
    int StartFrame() const { return startFrame_; }
    void setStopFrame(int frame) { stopFrame_ = frame; }
    int StopFrame() const { return stopFrame_; }
    void setRepetitions(int count) { repetitions_ = count; }
    int Repetitions() const { return repetitions_; }
    // The frame clock is always a timer of the control; kept for the form resources.
    void setTimers(bool on) { timers_ = on; }
    bool Timers() const { return timers_; }

    // AutoSize: the control takes the clip's frame size (at open, or when switched on).
    void setAutoSize(bool on);
    bool AutoSize() const { return autoSize_; }
    // Center: the frame is centred in the control, else drawn at its top-left corner.
    void setCenter(bool on);
    bool Center() const { return center_; }
    // Transparent: pixels of the frame's top-left colour show the parent through them and the
    // background is not filled.
    void setTransparent(bool on);
    bool Transparent() const { return transparent_; }
    // Background colour around the frame.
    void setColor(const QColor& color);
    QColor Color() const { return color_; }

    int FrameCount() const { return frameCount_; }
    int FrameWidth() const;
    int FrameHeight() const;
    int FramePeriodMs() const { return periodMs_; }
    int CurrentFrame() const { return current_; }  // 0 without a clip

    // The frame on show as drawn (unkeyed); decodes it when needed. Null without a clip.
    QImage currentImage();
    // Frames decoded by this control so far (for tests and benchmarks).
    int framesDecoded() const { return decoded_; }

    std::function<void(QObject* sender)> OnOpen, OnClose, OnStart, OnStop;

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void closeClip();
    void tick();
    void stopRun();
    void showFrame(int frame);
    void applyOpaque();

    std::unique_ptr<AviClip> clip_;
    QString fileName_;
    QTimer timer_;
    bool active_ = false;
    int startFrame_ = 1, stopFrame_ = 1, repetitions_ = 0;
    bool timers_ = false, autoSize_ = true, center_ = true, transparent_ = true;
    QColor color_{240, 240, 240};
    int frameCount_ = 0, periodMs_ = 100;
    int current_ = 0;         // frame on show (1-based), 0 = none
    int runStop_ = 0;         // last frame of the run under way
    int runsLeft_ = 0;        // runs still to play after this one (-1 = for ever)
    int cachedFrame_ = 0;     // frame whose picture is in image_
    QImage image_, keyed_;
    int decoded_ = 0;
};

}  // namespace platform
