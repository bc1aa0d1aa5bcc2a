// The tests' pointer: mouse events at screen points, delivered by stacking.
#include "ScreenMouse.h"

#include "platform/Cursors.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace qztest {

ScreenMouse::ScreenMouse()
{
    // Code that asks for the cursor position sees the test's pointer rather than the real one,
    // until the destructor clears the probe.
    platform::setCursorProbe([this] { return pos_; });
}

ScreenMouse::~ScreenMouse() { platform::setCursorProbe({}); }

QPoint ScreenMouse::centre(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Prefers the active modal widget, then the active window, then the topmost widget at the point,
// then any visible top-level containing it; frame geometry includes the decorations.
QWindow* ScreenMouse::windowAt(QPoint global)
{
    auto on = [global](QWidget* w) {
        return w && w->isVisible() && w->frameGeometry().contains(global) && w->windowHandle();
    };
    QWidget* modal = QApplication::activeModalWidget();
    if (on(modal))
        return modal->windowHandle();
    if (on(QApplication::activeWindow()))
        return QApplication::activeWindow()->windowHandle();
    QWidget* top = QApplication::topLevelAt(global);
    if (on(top))
        return top->windowHandle();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (on(w))
            return w->windowHandle();
    return nullptr;
}

namespace {
template <typename F>
void at(QPoint global, F send)
{
    QWindow* w = ScreenMouse::windowAt(global);
    // On failure QVERIFY2 records the test failure and returns from this helper without sending
    // anything.
    QVERIFY2(w, "a window lies under the pointer");
    send(w, w->mapFromGlobal(global));
}
}  // namespace

void ScreenMouse::move(QPoint global)
{
    // The position is stored before the event so the cursor probe reports it while the event is
    // handled.
    pos_ = global;
    at(global, [](QWindow* w, QPoint p) { QTest::mouseMove(w, p); });
}

void ScreenMouse::press(QPoint global, Qt::MouseButton button)
{
    pos_ = global;
    at(global, [button](QWindow* w, QPoint p) { QTest::mousePress(w, button, {}, p); });
}

void ScreenMouse::release(QPoint global, Qt::MouseButton button)
{
    pos_ = global;
    at(global, [button](QWindow* w, QPoint p) { QTest::mouseRelease(w, button, {}, p); });
}

void ScreenMouse::click(QPoint global)
{
    // Moving first lets the target see hover and enter before the press.
    move(global);
    press(global);
    release(global);
}

void ScreenMouse::doubleClick(QPoint global)
{
    move(global);
    at(global, [](QWindow* w, QPoint p) { QTest::mouseDClick(w, Qt::LeftButton, {}, p); });
}

void ScreenMouse::postClick(QPoint global)
{
    pos_ = global;
    at(global, [global](QWindow* w, QPoint p) {
        // Posted events are delivered later by whichever event loop runs next, so the click can
        // reach a box whose nested loop has not started yet; the release carries no held buttons.
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, p, p, global, Qt::LeftButton,
                                                       Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, p, p, global, Qt::LeftButton,
                                                       Qt::NoButton, Qt::NoModifier));
    });
}

}  // namespace qztest
