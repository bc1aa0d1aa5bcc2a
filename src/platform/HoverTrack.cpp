// HoverTrack: the shared hover timer of a control class.
#include "platform/HoverTrack.h"

#include "platform/Cursors.h"
#include "platform/Timer.h"

#include <QApplication>

namespace platform {

THoverTrack::THoverTrack(std::function<void(QWidget*)> tick) : tick_(std::move(tick)) {}

TTimer* THoverTrack::timer()
{
    if (!timer_) {
        // Parenting the timer to the application lets it outlive every control that shares it, and
        // timer_ is a QPointer, so it reads null if the timer is deleted.
        timer_ = new TTimer(qApp, 125, false);
        timer_->OnTimer = [this] {
            // A tick that arrives after unbind finds bound_ null and reaches no control.
            if (bound_)
                tick_(bound_);
        };
    }
    return timer_;
}

bool THoverTrack::moved(QWidget* w, const QPoint& p, bool keepBinding)
{
    if (controlAt(p) != w)
        return false;
    TTimer* t = timer();
    // With keepBinding only a running timer keeps its control; a stopped timer binds w regardless,
    // so a move over a control always restarts ticking.
    if (!keepBinding || !t->enabled()) {
        bound_ = w;
        t->setEnabled(true);
    }
    return true;
}

bool THoverTrack::stillOver(QWidget* w)
{
    if (controlAt(cursorPos()) == w)
        return true;
    // The pointer has left w, so ticks stop until the next qualifying move.
    unbind();
    return false;
}

void THoverTrack::forget(QWidget* w)
{
    if (bound_ == w)
        unbind();
}

void THoverTrack::unbind()
{
    bound_ = nullptr;
    if (timer_)
        timer_->setEnabled(false);
}

}  // namespace platform
