// AVI_delp: TAVI_torq1, the animation tile with mouse-enter and mouse-exit events.
#include "AVI_delp.h"
#include "platform/Cursors.h"
#include "platform/HoverTrack.h"

#include "platform/Timer.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>

// One hover timer for all tiles (never destroyed: its timer belongs to the application).
platform::THoverTrack& TAVI_torq1::Hover()
{
    static auto* track = new platform::THoverTrack([](QWidget* w) { static_cast<TAVI_torq1*>(w)->HoverTimer(); });
    return *track;
}

TAVI_torq1::TAVI_torq1(QWidget* owner) : platform::TAnimate(owner)
{
    resize(100, 100);
    setMouseTracking(true);  // moves arrive without a button held
    Hover().timer();
}

TAVI_torq1::~TAVI_torq1()
{
    // No tick may reach a tile that is gone.
    Hover().forget(this);
}

platform::TTimer* TAVI_torq1::HoverTimerObject()
{
    return Hover().timer();
}

TAVI_torq1* TAVI_torq1::HoverTimerTile()
{
    return static_cast<TAVI_torq1*>(Hover().bound());
}

void TAVI_torq1::SetCursorProbe(std::function<QPoint()> probe)
{
    platform::setCursorProbe(std::move(probe));
}

void TAVI_torq1::SetControlAtProbe(std::function<QWidget*(const QPoint&)> probe)
{
    platform::setControlAtProbe(std::move(probe));
}

void TAVI_torq1::DoMouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TAVI_torq1::DoMouseExit()
{
    if (OnMouseExit)
        OnMouseExit(this);
}

void TAVI_torq1::mouseMoveEvent(QMouseEvent* e)
{
    QPointer<TAVI_torq1> self(this);
    const QPoint local = e->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, e->modifiers(), local.x(), local.y());
    if (!self)
        return;
    if (Hover().moved(this, mapToGlobal(local), true))
        DoMouseEnter();
    else
        DoMouseExit();  // captured by a held button, over another control
}

void TAVI_torq1::HoverTimer()
{
    Hover().stillOver(this);
}

bool TAVI_torq1::event(QEvent* e)
{
    if (e->type() == QEvent::WindowBlocked)
        mouse_.cancel();
    return platform::TAnimate::event(e);
}

void TAVI_torq1::leaveEvent(QEvent* e)
{
    platform::TAnimate::leaveEvent(e);
    DoMouseExit();
}

void TAVI_torq1::mousePressEvent(QMouseEvent* e)
{
    mouse_.press(e);  // the tile takes no double clicks: the second press is another press
    const QPoint local = e->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), local.x(), local.y());
}

void TAVI_torq1::mouseReleaseEvent(QMouseEvent* e)
{
    if (mouse_.swallow(e))
        return;
    QPointer<TAVI_torq1> self(this);
    const bool click = mouse_.click(e, rect());
    const QPoint local = e->position().toPoint();
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), local.x(), local.y());
    if (click && self && OnClick)
        OnClick(this);
}
