// AVI_delp: TAVI_torq1, the animation tile with mouse-enter and mouse-exit events.
#include "AVI_delp.h"
#include "platform/Cursors.h"

#include "platform/Timer.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>

namespace {

QPointer<platform::TTimer> g_hoverTimer;  // owned by the application, never replaced
TAVI_torq1* g_hoverTile = nullptr;         // tile the tick is bound to, or none
using platform::controlAt;
using platform::cursorPos;

}  // namespace

TAVI_torq1::TAVI_torq1(QWidget* owner) : platform::TAnimate(owner)
{
    resize(100, 100);
    setMouseTracking(true);  // moves arrive without a button held
    if (!g_hoverTimer) {
        g_hoverTimer = new platform::TTimer(qApp, 125, false);
        g_hoverTimer->OnTimer = [] {
            if (g_hoverTile)
                g_hoverTile->HoverTimer();
        };
    }
}

TAVI_torq1::~TAVI_torq1()
{
    // No tick may reach a tile that is gone.
    if (g_hoverTile == this) {
        g_hoverTile = nullptr;
        if (g_hoverTimer)
            g_hoverTimer->setEnabled(false);
    }
}

platform::TTimer* TAVI_torq1::HoverTimerObject()
{
    return g_hoverTimer;
}

TAVI_torq1* TAVI_torq1::HoverTimerTile()
{
    return g_hoverTile;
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
    if (controlAt(mapToGlobal(local)) == this) {
        if (g_hoverTimer && !g_hoverTimer->enabled()) {
            g_hoverTile = this;
            g_hoverTimer->setEnabled(true);
        }
        if (g_hoverTimer && g_hoverTimer->enabled())
            DoMouseEnter();
    } else {
        DoMouseExit();  // captured by a held button, over another control
    }
}

void TAVI_torq1::HoverTimer()
{
    if (controlAt(cursorPos()) == this)
        return;
    if (g_hoverTimer && g_hoverTimer->enabled())
        g_hoverTimer->setEnabled(false);
    g_hoverTile = nullptr;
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
