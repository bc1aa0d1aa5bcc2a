// The tests' pointer: mouse events at screen points, delivered to the window that lies on top
// there, so that stacking (a modal box over its form, a shield over the dice) decides who gets
// them; the layer's pointer probe follows it.
#pragma once
#include <QPoint>
#include <Qt>

class QWidget;
class QWindow;

namespace qztest {

class ScreenMouse {
public:
    ScreenMouse();   // puts the pointer probe on this mouse
    ~ScreenMouse();  // gives the probe back
    ScreenMouse(const ScreenMouse&) = delete;
    ScreenMouse& operator=(const ScreenMouse&) = delete;

    QPoint pos() const { return pos_; }
    // Moves the pointer without an event (the window under it changes by itself).
    void place(QPoint global) { pos_ = global; }
    void move(QPoint global);
    void press(QPoint global, Qt::MouseButton button = Qt::LeftButton);
    void release(QPoint global, Qt::MouseButton button = Qt::LeftButton);
    void click(QPoint global);
    void doubleClick(QPoint global);
    // A press and release posted to the window: handled at the next pass of the event loop, so
    // inside whatever wait or pump of the program comes next.
    void postClick(QPoint global);

    // The screen point at the centre of a control.
    static QPoint centre(const QWidget* w);
    // The window that takes a mouse event at a screen point: the modal one when the point lies on
    // it, else the top-level window there.
    static QWindow* windowAt(QPoint global);

private:
    QPoint pos_{-1000, -1000};
};

}  // namespace qztest
