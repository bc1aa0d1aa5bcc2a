// HoverTrack: the hover timer that all controls of one class share, bound to the control the
// pointer last moved over, telling that control when the pointer has left it.
#pragma once
#include <QPointer>

#include <functional>

class QPoint;
class QWidget;

namespace platform {

class TTimer;

class THoverTrack {
public:
    // tick runs every 125 ms for the bound control while the timer runs.
    explicit THoverTrack(std::function<void(QWidget*)> tick);

    // The shared timer, made at the first call and owned by the application (never replaced).
    TTimer* timer();
    QWidget* bound() const { return bound_; }

    // The pointer moved to the global point p in w. False when p is not over w (a held button
    // keeps sending moves from elsewhere). Over w, the timer runs, bound to w; with keepBinding a
    // running timer stays bound to the control it had.
    bool moved(QWidget* w, const QPoint& p, bool keepBinding);
    // A tick for w: true while the pointer is still over w; otherwise the timer stops and lets w go.
    bool stillOver(QWidget* w);
    // w goes away: no tick may reach it.
    void forget(QWidget* w);

private:
    void unbind();

    std::function<void(QWidget*)> tick_;
    QPointer<TTimer> timer_;
    QWidget* bound_ = nullptr;
};

}  // namespace platform
