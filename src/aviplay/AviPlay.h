// AviPlay: TAviPlayer, the AVI player control: plays a clip's frames on a multimedia timer.
#pragma once
#include "aviplay/AudioPlay.h"
#include "platform/Form.h"
#include "platform/MmTimer.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class AviClip;
class THoverTrack;
class TTimer;
}

// A clip is opened by setting FileName (the old clip is closed, the new one opened: StartFrame
// becomes the clip's first frame, StopFrame its last, and with AutoSize the control takes the
// frame size). Active := true plays StartFrame .. StopFrame at the clip's frame period,
// Repetitions times (0 or less: without end); the first tick shows StartFrame + 1, each later
// pass StartFrame .. StopFrame.
//
// Events, in the order they fire:
// - Active := true fires OnStop (when it finds Active set) and OnStart; with no clip open only
//   OnStop, and Active ends false.
// - Active := false stops the clock and the sound and fires nothing; the frame stays on show.
// - The end of the last pass fires OnStop; the last frame (StopFrame) stays on show.
// - A new FileName while playing: OnStop, OnClose, OnOpen, OnStop, OnStart; an empty one:
//   OnStop, OnClose, OnStop. The same name again does nothing.
// - A clip that cannot be opened (missing, not an AVI, broken, no frames) fires nothing and
//   leaves the control closed.
// - Destroying the control fires nothing: the clock, the sound and the device stop first.
//
// Threads: the clock runs on its own thread and touches only atomics; it posts the frame, the
// end of the last pass and the sound restart of a new pass, tagged with the playback they
// belong to, to the UI thread, where everything else runs. Events of a playback that has since
// been stopped or restarted are ignored. At most one frame waits to be drawn: when the UI
// thread falls behind, frames are skipped, never queued.
//
// Drawing: a plain player (Transparent false) shows the frame at its top-left corner, centred
// (Center) or scaled to the control (Stretch), and fills the rest with Color. A transparent
// player leaves out every pixel of the colour of the frame's bottom-left pixel (taken from the
// frame as scaled for drawing): the parent and the controls beneath show through there and
// around the frame, and stay current when they change.
//
// The older build (the games program's) has no hover or mouse events besides OnClick and takes
// a double click as no further click; the newer one fires OnMouseEnter at every move over the
// control, OnMouseExit when a 125 ms hover tick finds the mouse elsewhere or the mouse leaves,
// and takes a double click as a second click.
class TAviPlayer : public QWidget {
    Q_OBJECT
public:
    enum class Build { Older, Newer };
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TAviPlayer(QWidget* owner = nullptr, Build build = Build::Newer);
    ~TAviPlayer() override;

    Build build() const { return build_; }

    void setActive(bool on);
    bool Active() const { return active_; }
    void setAutoSize(bool on);
    bool AutoSize() const { return autoSize_; }
    void setCenter(bool on);
    bool Center() const { return center_; }
    void setFileName(const QString& name);
    QString FileName() const { return fileName_; }
    void setPlaySound(bool on);
    bool PlaySound() const { return playSound_; }
    void setRepetitions(int n);
    int Repetitions() const { return repetitions_; }
    void setStartFrame(int frame);
    int StartFrame() const { return startFrame_.load(); }
    void setStopFrame(int frame);
    int StopFrame() const { return stopFrame_.load(); }
    void setStretch(bool on);
    bool Stretch() const { return stretch_; }
    void setTransparent(bool on);
    bool Transparent() const { return transparent_; }
    // Color: the parent's colour while ParentColor is set (setColor clears it).
    void setColor(const QColor& c);
    QColor Color() const;
    void setParentColor(bool on);
    bool ParentColor() const { return parentColor_; }

    // Opens FileName (does not close an open clip first; setFileName does). Failures are silent.
    virtual void Open();
    // Stops a playback (OnStop) and closes the clip (OnClose); nothing when no clip is open.
    virtual void Close();

    // Form building: between beginLoading() and finishLoading() the writers of Active,
    // FileName and Stretch only store their values; finishLoading() then opens FileName
    // (keeping the stored StartFrame and StopFrame) and starts a stored Active.
    void beginLoading();
    void finishLoading();

    TNotifyEvent OnOpen, OnClose, OnStart, OnStop;
    TNotifyEvent OnClick, OnDblClick, OnMouseEnter, OnMouseExit;  // hover: newer build only
    std::function<void(QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown,
        OnMouseUp;
    std::function<void(QObject* sender, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;

    // State for tests and benchmarks.
    bool isOpen() const { return opened_; }
    int FrameCount() const { return frameCount_; }
    int CurrentFrame() const { return current_.load(); }
    int FramePeriodMs() const { return periodMs_; }
    int shownFrame() const { return shownFrame_; }  // frame of the picture composed last, -1 none
    TAudioPlay& audioPlayer() { return *audio_; }
    // The shared hover timer (made with the first player of the newer build, never replaced)
    // and the player its tick is bound to.
    static platform::TTimer* HoverTimerObject();
    static TAviPlayer* HoverTimerPlayer();
    // Where the cursor is and which control lies under a screen point; tests replace them
    // (an empty function restores the real one).
    static void SetCursorProbe(std::function<QPoint()> probe);
    static void SetControlAtProbe(std::function<QWidget*(const QPoint&)> probe);

signals:
    // A picture was composed for the frame (UI thread): for tests and benchmarks.
    void frameComposed(int frame);

protected:
    virtual void DoOpen();
    virtual void DoClose();
    virtual void DoStart();
    virtual void DoStop();
    void DoMouseEnter();
    void DoMouseExit();
    void HoverTimer();
    static platform::THoverTrack& Hover();

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    struct Placement {
        int x = 0, y = 0;       // offsets of the frame in the control
        int srcW = 0, srcH = 0; // source size
    };

    void StartPlayback(int start, int stop, int passes);
    void StopPlayback();
    void killClock();
    bool FrameTick(std::uint64_t generation);  // clock thread
    void post(QEvent* e);                       // clock thread
    void StartSound(int fromFrame, int toFrame);
    int ClampFrame(int frame) const;
    void checkRange() const;

    // Drawing.
    void DrawFrame();
    Placement ComputePlacement() const;
    void FitToClip();
    void applyOpacity();
    static QImage keyedImage(const QImage& scaled);

    Build build_;
    std::shared_ptr<platform::AviClip> clip_;
    std::unique_ptr<TAudioPlay> audio_;
    platform::MmTimer clock_;

    // Properties (UI thread unless atomic).
    bool active_ = false;
    bool autoSize_ = true;
    bool center_ = true;
    bool playSound_ = true;
    bool stretch_ = false;
    bool transparent_ = true;
    bool parentColor_ = true;
    QColor color_{Qt::white};
    QString fileName_;
    int repetitions_ = 0;

    // Clip.
    bool opened_ = false;
    int frameCount_ = 0;
    int frameW_ = 0, frameH_ = 0;
    int periodMs_ = 0;

    // Shared with the clock thread.
    std::atomic<int> startFrame_{1};
    std::atomic<int> stopFrame_{0};
    std::atomic<int> current_{0};
    std::atomic<int> passes_{0};
    std::atomic<bool> drawing_{false};
    std::atomic<bool> framePending_{false};  // a frame event waits for the UI thread
    std::atomic<std::uint64_t> generation_{0};
    // Counts the clock's posts: released before each post, acquired before an event is read,
    // so the event's hand-over is ordered for the thread checker too.
    std::atomic<std::uint64_t> posted_{0};

    // Drawing state (UI thread).
    bool loading_ = false;
    bool destroying_ = false;
    QImage picture_;        // the frame as composed: scaled to the target, keyed when transparent
    int shownFrame_ = -1;
    platform::TControlMouse mouse_;
};
