// BmDelay: TBmDelay, a wait of a given length that keeps handling events.
#include "menu/intro/BmDelay.h"

#include "platform/Timer.h"
#include "platform/Wait.h"

TBmDelay::TBmDelay(QObject* owner) : QObject(owner), timer_(new platform::TTimer(nullptr, 1000, false))
{
    timer_->OnTimer = [t = timer_] { t->setEnabled(false); };
}

TBmDelay::~TBmDelay()
{
    delete timer_;
}

int TBmDelay::Duration() const
{
    return timer_->interval();
}

void TBmDelay::SetDuration(int ms)
{
    timer_->setInterval(ms);
}

void TBmDelay::WaitDuration()
{
    // A timer of interval 0 never fires: such a wait would never end.
    if (timer_->interval() <= 0)
        return;
    timer_->setEnabled(true);
    platform::waitUntil([this] { return !timer_->enabled(); });
}

void TBmDelay::Delay(int ms)
{
    SetDuration(ms);
    WaitDuration();
}
