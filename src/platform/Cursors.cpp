// Cursor slots registered by number, the per-widget slot and the screen cursor.
#include "platform/Cursors.h"

#include "platform/Form.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// Name of the dynamic property where setWidgetCursor stores a widget's slot. registerCursor and
// widgetCursor read it back.
const char* const kSlotProperty = "cursorSlot";

QHash<int, QCursor>& slotMap()
{
    // A function-local static, so the map exists at its first use whatever the order of static
    // initialisation.
    static QHash<int, QCursor> map;
    return map;
}

// Kept even when no GUI application exists, so screenCursor() still reports the last setting.
int screenSlot = crDefault;
bool screenOverride = false;  // whether this module holds an override cursor

// Shapes for built-in numbers that were never registered. Any other number, crArrow and crDefault
// included, falls to the arrow.
QCursor standardCursor(int slot)
{
    switch (slot) {
    case crNone: return QCursor(Qt::BlankCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crDrag: return QCursor(Qt::DragMoveCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case -19: return QCursor(Qt::BusyCursor);  // crAppStart
    case -13: return QCursor(Qt::ForbiddenCursor);  // crNoDrop
    case -14: return QCursor(Qt::SizeHorCursor);
    case -15: return QCursor(Qt::SizeVerCursor);
    case -20: return QCursor(Qt::WhatsThisCursor);
    default: return QCursor(Qt::ArrowCursor);
    }
}

void applyToWidget(QWidget* w, int slot)
{
    // crDefault clears the widget's own cursor, so the widget inherits its parent's cursor instead
    // of showing an arrow.
    if (slot == crDefault)
        w->unsetCursor();
    else
        w->setCursor(cursorFor(slot));
}

}  // namespace

bool loadResourceCursor(const QString& name, QCursor& out)
{
    const QString lower = name.toLower();
    // The paths are tried in order and the first image that loads wins. For "Ruka1" the order is
    // ":/art/cursors/ruka1.png", ":/art/cursors/Ruka1.png", ":/cursors/ruka1.png", then
    // ":/art/ruka1.png".
    const QString candidates[] = {
        QStringLiteral(":/art/cursors/%1.png").arg(lower), QStringLiteral(":/art/cursors/%1.png").arg(name),
        QStringLiteral(":/cursors/%1.png").arg(lower),     QStringLiteral(":/art/%1.png").arg(lower),
    };
    for (const QString& path : candidates) {
        QImage img(path);
        if (img.isNull())
            continue;
        // The hot spot travels in the picture's texts "HotspotX" and "HotspotY", or in the
        // index "cursors.txt" beside it (lines "name x y").
        bool okX = false, okY = false;
        int hx = img.text(QStringLiteral("HotspotX")).toInt(&okX);
        int hy = img.text(QStringLiteral("HotspotY")).toInt(&okY);
        // Both texts must parse as numbers. Otherwise the hot spot starts at 0,0 and is looked up
        // in the folder's index. A line matches when it has exactly three space-separated fields
        // and its first field equals name, ignoring case. The last matching line wins, and a
        // missing index or entry leaves 0,0.
        if (!okX || !okY) {
            hx = hy = 0;
            QFile index(path.left(path.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/cursors.txt"));
            if (index.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : index.readAll().split('\n')) {
                    const QList<QByteArray> f = line.simplified().split(' ');
                    if (f.size() == 3 && QString::fromUtf8(f[0]).compare(name, Qt::CaseInsensitive) == 0) {
                        hx = f[1].toInt();
                        hy = f[2].toInt();
                    }
                }
            }
        }
        out = QCursor(QPixmap::fromImage(img), hx, hy);
        return true;
    }
    return false;
}

void registerCursor(int slot, const QCursor& cursor)
{
    // Replacing a slot takes effect at once: every widget whose stored slot equals it gets the new
    // shape. The override cursor is changed in place if it shows that slot. The widget walk is
    // skipped when the application is not a QApplication.
    slotMap().insert(slot, cursor);
    // Controls and the screen showing this slot take the new shape.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::allWidgets()) {
            const QVariant v = w->property(kSlotProperty);
            if (v.isValid() && v.toInt() == slot)
                w->setCursor(cursor);
        }
    }
    if (screenOverride && screenSlot == slot)
        QGuiApplication::changeOverrideCursor(cursor);
}

bool hasCursor(int slot) { return slotMap().contains(slot); }

QCursor cursorFor(int slot)
{
    // Registered cursors come before the built-in shapes, so registering a negative number
    // replaces that built-in shape.
    auto it = slotMap().constFind(slot);
    if (it != slotMap().constEnd())
        return *it;
    return standardCursor(slot);
}

void setWidgetCursor(QWidget* w, int slot)
{
    if (!w)
        return;
    // The slot is stored before the shape is applied. A later registerCursor for a slot not yet
    // registered still finds this widget and updates it.
    w->setProperty(kSlotProperty, slot);
    applyToWidget(w, slot);
}

int widgetCursor(const QWidget* w)
{
    // A widget never given a slot, or a null widget, reports crDefault.
    if (!w)
        return crDefault;
    const QVariant v = w->property(kSlotProperty);
    return v.isValid() ? v.toInt() : crDefault;
}

void setScreenCursor(int slot)
{
    screenSlot = slot;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // crDefault pops every override cursor on the stack, including any pushed elsewhere. Any other
    // slot changes the top override, or pushes one when none exists. Either way, this module never
    // adds a second level.
    if (slot == crDefault) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        screenOverride = false;
        return;
    }
    if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(cursorFor(slot));
    } else {
        QGuiApplication::setOverrideCursor(cursorFor(slot));
    }
    screenOverride = true;
}

int screenCursor() { return screenSlot; }

namespace {
std::function<QPoint()>& cursorProbe()
{
    static std::function<QPoint()> probe;
    return probe;
}
std::function<QWidget*(const QPoint&)>& controlAtProbe()
{
    static std::function<QWidget*(const QPoint&)> probe;
    return probe;
}
}  // namespace

void speakUnderHourglass(const std::function<void()>& play)
{
    // The previous slot comes back even when play throws, because the catch takes everything
    // before setScreenCursor(keep). With the screen at slot 7, it goes to the hourglass and then
    // back to 7.
    const int keep = screenCursor();
    setScreenCursor(crHourGlass);
    try {
        play();
    } catch (...) {
    }
    setScreenCursor(keep);
}

QPoint cursorPos()
{
    // An installed probe replaces QCursor::pos(). Assigning an empty function makes the test false
    // and restores the real position.
    return cursorProbe() ? cursorProbe()() : QCursor::pos();
}

QWidget* controlAt(const QPoint& global)
{
    return controlAtProbe() ? controlAtProbe()(global) : QApplication::widgetAt(global);
}

void setCursorProbe(std::function<QPoint()> probe) { cursorProbe() = std::move(probe); }

namespace {

// The window of a control: the nearest windowed control or form holding it.
QWidget* windowOf(QWidget* w)
{
    // Climbs parents until it reaches a top-level widget or a control marked windowed. A null
    // control gives null.
    while (w && !w->isWindow() && !TForm::isWindowed(w))
        w = w->parentWidget();
    return w;
}

// Filters every application event and never consumes one (it always returns false). It remembers
// the window under the mouse at the last real move. When a window is shown or hidden, it sends a
// move of the still pointer if the window under it changed.
class PointerWatch : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            moved_ = true;
            break;
        case QEvent::MouseMove:
            // A move with a button held sets moved_ but does not update under_.
            moved_ = true;  // the moves in place come only after a first one
            if (auto* w = qobject_cast<QWidget*>(o); w && !static_cast<QMouseEvent*>(e)->buttons()) {
                // The first receiver is the control under the mouse; its parents may get the same
                // move after it.
                const auto* m = static_cast<QMouseEvent*>(e);
                // A move that travels up to a parent arrives as the same event, with the same
                // timestamp. Skipping it keeps under_ as the window of the deepest receiver, not
                // of its parents.
                if (m == lastMove_ && m->timestamp() == lastTime_ && lastReceiver_ && w->isAncestorOf(lastReceiver_))
                    break;
                lastMove_ = m;
                lastTime_ = m->timestamp();
                lastReceiver_ = w;
                under_ = windowOf(w);
            }
            break;
        case QEvent::Show:
        case QEvent::Hide:
            if (auto* w = qobject_cast<QWidget*>(o); w && (w->isWindow() || TForm::isWindowed(w)))
                schedule();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void schedule()
    {
        // Several shows and hides in one pass of the event loop collapse into one check. The zero
        // timer fires only after control returns to the loop, when they have all taken effect.
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            moveInPlace();
        });
    }
    // A move of the still mouse, through the window under it (a window that a modal one blocks
    // ignores it, as it ignores the real mouse).
    void moveInPlace()
    {
        if (!moved_)
            return;  // placed there before the program started, or by it: no hover
        const QPoint pos = cursorPos();
        QWidget* control = controlAt(pos);
        QWidget* under = windowOf(control);
        // under_ is updated even when no move is sent (no control, or a button held). The next
        // check then compares with the window really under the pointer.
        if (under == under_)
            return;
        under_ = under;
        if (!control || QGuiApplication::mouseButtons())
            return;
        // The move is sent to the QWindow, so Qt routes it as a platform move: through its modal
        // blocking to the widget under the point. The local position is relative to that top-level
        // window.
        QWindow* handle = control->window()->windowHandle();
        if (!handle)
            return;
        const QPointF local = handle->mapFromGlobal(pos);
        QMouseEvent move(QEvent::MouseMove, local, local, QPointF(pos), Qt::NoButton, Qt::NoButton,
                         QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(handle, &move);
    }

    QPointer<QWidget> under_;        // the window under the mouse when it last moved
    const QEvent* lastMove_ = nullptr;
    quint64 lastTime_ = 0;
    QPointer<QWidget> lastReceiver_;
    bool pending_ = false;
    bool moved_ = false;             // the pointer moved or pressed over the program
};

}  // namespace

void watchPointer()
{
    static QPointer<PointerWatch> watch;
    // The QPointer becomes null if the watch is destroyed, and a later call then installs a new
    // one. Parenting to qApp ties the watch's lifetime to the application.
    if (watch || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    watch = new PointerWatch;
    watch->setParent(qApp);
    qApp->installEventFilter(watch);
}
void setControlAtProbe(std::function<QWidget*(const QPoint&)> probe) { controlAtProbe() = std::move(probe); }

}  // namespace platform
