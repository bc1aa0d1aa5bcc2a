// AviPlay: TAviPlayer, the AVI player control: plays a clip's frames on a multimedia timer.
#include "aviplay/AviPlay.h"
#include "platform/Cursors.h"
#include "platform/HoverTrack.h"

#include "platform/AviClip.h"
#include "platform/Timer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <algorithm>
#include <stdexcept>

namespace {

// What the clock thread posts to the UI thread.
class ClockEvent : public QEvent {
public:
    // Frame asks the UI to draw current_; PassEnd ends playback after the last pass; SoundRestart
    // replays the sound for frames from .. to when the range wraps.
    enum Kind { Frame, PassEnd, SoundRestart };
    static QEvent::Type type()
    {
        // Registered on first use and reused afterwards, so every ClockEvent shares one type
        // number.
        static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    // generation is the clock run that posted the event; event() drops the event if a later start
    // or stop has bumped the counter since.
    ClockEvent(Kind kind, std::uint64_t generation, int from = 0, int to = 0)
        : QEvent(type()), kind(kind), generation(generation), from(from), to(to)
    {
    }
    Kind kind;
    std::uint64_t generation;
    int from, to;
};


// checkRange refuses start or stop frames above this.
constexpr int kMaxFrameNumber = 65535;

}  // namespace

// One hover timer for all players (never destroyed: its timer belongs to the application).
platform::THoverTrack& TAviPlayer::Hover()
{
    static auto* track = new platform::THoverTrack([](QWidget* w) { static_cast<TAviPlayer*>(w)->HoverTimer(); });
    return *track;
}

TAviPlayer::TAviPlayer(QWidget* owner, Build build)
    : QWidget(owner), build_(build), audio_(std::make_unique<TAudioPlay>())
{
    // The newer build takes no double clicks (a second click); the older takes them as such.
    mouse_.setStyle(platform::csCaptureMouse | platform::csClickEvents |
                    (build_ == Build::Older ? platform::csDoubleClicks : 0));
    resize(100, 50);
    applyOpacity();
    if (build_ == Build::Newer) {
        setMouseTracking(true);
        Hover().timer();
    }
}

TAviPlayer::~TAviPlayer()
{
    // Nothing fires from here: the owner may be half destroyed already.
    destroying_ = true;
    // From here on, the clock's ticks and queued events carry an old generation and are ignored.
    killClock();
    audio_->Stop();
    Hover().forget(this);
    clip_.reset();
    opened_ = false;
}

// ---- properties

void TAviPlayer::setActive(bool on)
{
    if (on == active_)
        return;
    // While loading, only the flag is kept; finishLoading opens the clip and starts playback then.
    if (loading_) {
        active_ = on;
        return;
    }
    if (on) {
        checkRange();  // before Active is stored: a refused start leaves it false
        active_ = true;
        StartPlayback(StartFrame(), StopFrame(), repetitions_);
    } else {
        active_ = false;
        killClock();
        audio_->Stop();
    }
}

void TAviPlayer::setAutoSize(bool on)
{
    if (on == autoSize_)
        return;
    autoSize_ = on;
    FitToClip();
}

void TAviPlayer::setCenter(bool on)
{
    if (on == center_)
        return;
    center_ = on;
    update();
    DrawFrame();
}

void TAviPlayer::setFileName(const QString& name)
{
    if (name == fileName_)
        return;
    fileName_ = name;
    if (loading_)
        return;
    const bool wasActive = active_;
    // Close and Open fire OnStop, OnClose and OnOpen, any of which may destroy the player, hence
    // the check after each.
    QPointer<TAviPlayer> self(this);
    Close();
    if (!self)
        return;
    Open();
    if (!self)
        return;
    update();
    DrawFrame();
    // An empty name leaves no clip, so the parent repaints the area, at once when it is visible.
    if (name.isEmpty() && parentWidget()) {
        parentWidget()->update();
        if (parentWidget()->isVisible())
            parentWidget()->repaint();
    }
    if (wasActive)
        setActive(true);
}

void TAviPlayer::setPlaySound(bool on)
{
    if (on == playSound_)
        return;
    playSound_ = on;
    if (!active_)
        return;
    if (on)
        StartSound(current_.load(), StopFrame());
    else
        audio_->Stop();
}

void TAviPlayer::setRepetitions(int n)
{
    repetitions_ = n;  // counts from the next start
}

void TAviPlayer::setStartFrame(int frame)
{
    startFrame_.store(ClampFrame(frame));
}

void TAviPlayer::setStopFrame(int frame)
{
    stopFrame_.store(ClampFrame(frame));
}

void TAviPlayer::setStretch(bool on)
{
    if (on == stretch_)
        return;
    stretch_ = on;
    if (loading_)
        return;
    if (!on)
        update();
    // While active, the clock draws the frames itself.
    if (!active_)
        DrawFrame();
}

void TAviPlayer::setTransparent(bool on)
{
    if (on == transparent_)
        return;
    transparent_ = on;
    applyOpacity();
    update();
    DrawFrame();
}

void TAviPlayer::setColor(const QColor& c)
{
    parentColor_ = false;
    if (c == color_)
        return;
    color_ = c;
    update();
}

QColor TAviPlayer::Color() const
{
    // Follows the parent's window colour live, or uses the player's own palette when it has no
    // parent.
    if (parentColor_)
        return parentWidget() ? parentWidget()->palette().color(QPalette::Window) : palette().color(QPalette::Window);
    return color_;
}

void TAviPlayer::setParentColor(bool on)
{
    if (on == parentColor_)
        return;
    parentColor_ = on;
    update();
}

// The last frame of the clip counts from the clip's first frame (which need not be 0).
int TAviPlayer::ClampFrame(int frame) const
{
    if (!opened_)
        return frame;
    // The lower bound is 0, not the clip's first frame: with startFrame 10 and 5 frames, last is
    // 14, so 20 gives 14 and -3 gives 0.
    const int last = clip_->startFrame() + frameCount_ - 1;
    return std::clamp(frame, 0, std::max(0, last));
}

void TAviPlayer::checkRange() const
{
    const int start = StartFrame(), stop = StopFrame();
    // A start or stop outside 0 .. 65535 throws std::out_of_range; setActive calls this before
    // storing Active, and finishLoading clears Active on the throw.
    if (start < 0 || start > kMaxFrameNumber || stop < 0 || stop > kMaxFrameNumber)
        throw std::out_of_range("Range check error");
}

// ---- opening and closing

void TAviPlayer::Open()
{
    if (fileName_.isEmpty())
        return;
    auto clip = std::make_shared<platform::AviClip>();
    // A clip without frames is not opened: it could never play.
    if (!clip->open(fileName_) || clip->frameCount() <= 0 || clip->frameSize().isEmpty())
        return;
    clip_ = std::move(clip);
    opened_ = true;
    frameCount_ = clip_->frameCount();
    frameW_ = clip_->frameSize().width();
    frameH_ = clip_->frameSize().height();
    // A period of 0 from the clip still ticks every 1 ms.
    periodMs_ = std::max(1, clip_->framePeriodMs());
    const int first = clip_->startFrame();
    // A fresh clip plays all of its frames, starting from its first.
    startFrame_.store(first);
    stopFrame_.store(first + frameCount_ - 1);
    current_.store(first);
    FitToClip();
    DrawFrame();
    if (parentWidget())
        parentWidget()->update();
    // OnOpen runs last, with the clip, range and size already in place.
    DoOpen();
}

void TAviPlayer::Close()
{
    if (!opened_)
        return;
    if (active_) {
        QPointer<TAviPlayer> self(this);
        // StopPlayback fires OnStop, which may destroy or close this player; in that case nothing
        // more is done here.
        StopPlayback();
        if (!self || !opened_)
            return;
    }
    audio_->Stop();
    clip_.reset();
    opened_ = false;
    frameCount_ = 0;
    DoClose();
}

void TAviPlayer::beginLoading()
{
    loading_ = true;
}

void TAviPlayer::finishLoading()
{
    if (!loading_)
        return;
    loading_ = false;
    if (!fileName_.isEmpty()) {
        // Read before Open, which would overwrite them with the clip's own range.
        const int start = StartFrame(), stop = StopFrame();
        Open();
        startFrame_.store(start);  // the stored values win over the clip's
        stopFrame_.store(stop);
    }
    if (active_) {
        // When no clip could be opened, Active is dropped without an error.
        if (!opened_) {
            active_ = false;
            return;
        }
        try {
            checkRange();
        } catch (...) {
            // Active is cleared before the range error leaves this method, matching setActive,
            // which checks first.
            active_ = false;
            throw;
        }
        StartPlayback(StartFrame(), StopFrame(), repetitions_);
    }
}

// ---- playback

void TAviPlayer::killClock()
{
    generation_.fetch_add(1);  // whatever the clock posted so far is stale now
    clock_.stop();
}

void TAviPlayer::StopPlayback()
{
    killClock();
    // OnStop fires only when playback was running, and the frame is drawn again only if the
    // handler left the player alive.
    if (active_) {
        audio_->Stop();
        active_ = false;
        QPointer<TAviPlayer> self(this);
        DoStop();
        if (self)
            DrawFrame();
    }
}

void TAviPlayer::StartPlayback(int start, int stop, int passes)
{
    QPointer<TAviPlayer> self(this);
    StopPlayback();
    if (!self || !opened_)
        return;
    current_.store(start);
    startFrame_.store(start);
    stopFrame_.store(stop);
    passes_.store(passes);
    periodMs_ = std::max(1, clip_->framePeriodMs());
    // OnStart runs before active_ is set and before the clock starts; if it destroys the player,
    // nothing else runs.
    DoStart();
    if (!self)
        return;
    active_ = true;
    StartSound(start, stop);
    // fetch_add returns the old count, so this is the new one; the clock's ticks carry it and go
    // stale on the next killClock.
    const std::uint64_t generation = generation_.fetch_add(1) + 1;
    // A flag left over from a stopped run would otherwise hold back the first Frame event.
    framePending_.store(false);
    clock_.start(periodMs_, [this, generation] { return FrameTick(generation); });
}

// Clock thread: atomics and posted events only.
bool TAviPlayer::FrameTick(std::uint64_t generation)
{
    if (generation_.load() != generation)
        return false;
    int current = current_.load();
    const int stop = stopFrame_.load();
    // passes counts down only while it is above 0, so 0 or less loops forever; with 2, the first
    // arrival at stop wraps with 1 left, and the second posts PassEnd and stops the clock.
    if (current >= stop) {
        int passes = passes_.load();
        if (passes > 0) {
            passes_.store(--passes);
            if (passes == 0) {
                post(new ClockEvent(ClockEvent::PassEnd, generation));
                return false;
            }
        }
        const int start = startFrame_.load();
        // Set one below start, so that the store below makes start the next frame.
        current = start - 1;
        post(new ClockEvent(ClockEvent::SoundRestart, generation, start, stop));
    }
    current_.store(current + 1);
    // At most one Frame event waits at a time, and none is posted while drawing; current_ keeps
    // advancing, so a slow UI skips frames instead of queueing them.
    if (!drawing_.load() && !framePending_.exchange(true))
        post(new ClockEvent(ClockEvent::Frame, generation));
    return true;
}

void TAviPlayer::post(QEvent* e)
{
    // The release increment pairs with the acquire load at the top of event().
    posted_.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(this, e);
}

void TAviPlayer::StartSound(int fromFrame, int toFrame)
{
    if (!opened_ || !playSound_ || !clip_->hasAudio())
        return;
    // Frames are mapped to milliseconds and then to audio samples, so the sound covers the same
    // stretch as the frames.
    const qint64 first = clip_->audioMsToSample(clip_->frameToMs(fromFrame));
    const qint64 end = clip_->audioMsToSample(clip_->frameToMs(toFrame));
    audio_->Play(this, clip_, first, end);  // a sound that cannot play leaves the frames silent
}

bool TAviPlayer::event(QEvent* e)
{
    posted_.load(std::memory_order_acquire);  // before the event is read: it may be the clock's
    // A modal window blocking this one cancels what mouse_ has under way.
    if (e->type() == QEvent::WindowBlocked)
        mouse_.cancel();
    if (e->type() != ClockEvent::type())
        return QWidget::event(e);
    const auto* c = static_cast<ClockEvent*>(e);
    // Events from an earlier run, or events arriving while the destructor runs, are eaten without
    // effect.
    if (c->generation != generation_.load() || destroying_)
        return true;
    switch (c->kind) {
    case ClockEvent::Frame:
        // Cleared before drawing, so the clock may post the next frame.
        framePending_.store(false);
        DrawFrame();
        break;
    case ClockEvent::PassEnd:
        StopPlayback();
        break;
    case ClockEvent::SoundRestart:
        StartSound(c->from, c->to);
        break;
    }
    return true;
}

// ---- events

void TAviPlayer::DoOpen()
{
    if (OnOpen)
        OnOpen(this);
}

void TAviPlayer::DoClose()
{
    if (OnClose)
        OnClose(this);
}

void TAviPlayer::DoStart()
{
    if (OnStart)
        OnStart(this);
}

void TAviPlayer::DoStop()
{
    if (OnStop)
        OnStop(this);
}

void TAviPlayer::DoMouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TAviPlayer::DoMouseExit()
{
    if (OnMouseExit)
        OnMouseExit(this);
}

// ---- hover and mouse

platform::TTimer* TAviPlayer::HoverTimerObject()
{
    return Hover().timer();
}

TAviPlayer* TAviPlayer::HoverTimerPlayer()
{
    return static_cast<TAviPlayer*>(Hover().bound());
}

void TAviPlayer::SetCursorProbe(std::function<QPoint()> probe)
{
    platform::setCursorProbe(std::move(probe));
}

void TAviPlayer::SetControlAtProbe(std::function<QWidget*(const QPoint&)> probe)
{
    platform::setControlAtProbe(std::move(probe));
}

void TAviPlayer::mouseMoveEvent(QMouseEvent* e)
{
    // The older build takes no move events; the newer one sends OnMouseMove, then enter or exit
    // according to the shared hover track.
    if (build_ == Build::Older)
        return;
    QPointer<TAviPlayer> self(this);
    const QPoint local = e->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, e->modifiers(), local.x(), local.y());
    // OnMouseMove may destroy the player.
    if (!self)
        return;
    if (Hover().moved(this, mapToGlobal(local), false))
        DoMouseEnter();
    else
        DoMouseExit();
}

void TAviPlayer::HoverTimer()
{
    // The shared timer calls this for the player it is bound to; exit fires when stillOver reports
    // false.
    if (!Hover().stillOver(this))
        DoMouseExit();
}

void TAviPlayer::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // The older build has no enter or exit events.
    if (build_ == Build::Newer)
        DoMouseExit();
}

void TAviPlayer::mousePressEvent(QMouseEvent* e)
{
    e->accept();  // clicks stop here, as on a window of their own
    mouse_.press(e);
    if (build_ == Build::Newer && OnMouseDown) {
        const QPoint local = e->position().toPoint();
        OnMouseDown(this, e->button(), e->modifiers(), local.x(), local.y());
    }
}

void TAviPlayer::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    // The older build has no published handler for the double click it takes.
    if (!mouse_.press(e) && build_ == Build::Newer && OnMouseDown) {
        const QPoint local = e->position().toPoint();
        OnMouseDown(this, e->button(), e->modifiers(), local.x(), local.y());
    }
}

void TAviPlayer::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    // A release that mouse_ swallows fires neither OnMouseUp nor OnClick.
    if (mouse_.swallow(e))
        return;
    QPointer<TAviPlayer> self(this);
    // Whether this is a click is settled before OnMouseUp, which may destroy the player; OnClick
    // then fires only if the player survived.
    const bool click = mouse_.click(e, rect());
    if (build_ == Build::Newer && OnMouseUp) {
        const QPoint local = e->position().toPoint();
        OnMouseUp(this, e->button(), e->modifiers(), local.x(), local.y());
    }
    if (self && click && OnClick)
        OnClick(this);
}
