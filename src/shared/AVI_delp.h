// AVI_delp: TAVI_torq1, the animation tile with mouse-enter and mouse-exit events.
#pragma once
#include "platform/Form.h"
#include "platform/MediaAnimate.h"

#include <QPoint>
#include <functional>

namespace platform {
class THoverTrack;
class TTimer;
}

// - OnMouseEnter fires at every mouse move over the tile (not once per entry).
// - OnMouseExit fires when the mouse has left the tile (moved off it, the tile was hidden under
//   it or a window came over it), and at every move outside while a button held on the tile
//   keeps the mouse captured.
// - OnClick fires on a release over the tile after a press on it; the tile's style takes no
//   double clicks, so a double click counts as a second click (OnDblClick never fires).
// - One hover timer (125 ms) serves every tile of the program: a move over a tile binds it to
//   that tile when it is not running; its tick only stops and unbinds it once the cursor is off
//   the bound tile. A tile's destruction unbinds it from that tile.
class TAVI_torq1 : public platform::TAnimate {
    Q_OBJECT
public:
    explicit TAVI_torq1(QWidget* owner = nullptr);
    ~TAVI_torq1() override;

    std::function<void(QObject* sender)> OnClick, OnDblClick, OnMouseEnter, OnMouseExit;
    std::function<void(QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown,
        OnMouseUp;
    std::function<void(QObject* sender, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;

    // The shared hover timer (made with the first tile, never replaced) and its bound tile.
    static platform::TTimer* HoverTimerObject();
    static TAVI_torq1* HoverTimerTile();

    // Where the cursor is and which control lies under a screen point (disabled controls
    // included, hidden ones not). Tests replace them; an empty function restores the real one.
    static void SetCursorProbe(std::function<QPoint()> probe);
    static void SetControlAtProbe(std::function<QWidget*(const QPoint&)> probe);

protected:
    void DoMouseEnter();
    void DoMouseExit();
    void HoverTimer();
    static platform::THoverTrack& Hover();

    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    platform::TControlMouse mouse_{platform::csCaptureMouse | platform::csClickEvents | platform::csOpaque};
};
