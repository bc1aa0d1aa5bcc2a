// Shared UI-thread hooks of the picture buttons.
#include "shared/picture_button/PicBtnCmn.h"
#include "platform/Errors.h"
#include "platform/Cursors.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace PicBtnCmn {

namespace {

// There is one record per distinct callback. refCount counts repeated registrations of it, and
// codes keeps the set given when the record was first made.
struct ClientRecord {
    HookCallback callback;
    int refCount;
    HookCodes codes;
};

// The client list; null while no client is registered.
std::unique_ptr<std::vector<ClientRecord>> clients;

// Stands in for one installed hook: an application event filter that turns the events of
// its entry into hook codes.
class HookFilter : public QObject {
public:
    // The filter is a child of the application object, so it is destroyed with the application
    // when Finalize has not removed it first.
    explicit HookFilter(int entry) : QObject(qApp), entry_(entry) {}

    bool eventFilter(QObject* obj, QEvent* e) override
    {
        switch (entry_) {
        case heCallWnd:
            if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && obj->isWidgetType()
                && static_cast<QWidget*>(obj)->isWindow())
                Dispatch(hcWindowPosChanged, obj, 0, 0);
            break;
        case heCbt:
            if (e->type() == QEvent::Destroy && obj->isWidgetType() && static_cast<QWidget*>(obj)->isWindow())
                Dispatch(hcDestroyWindow, obj, 0, 0);
            break;
        case heGetMessage:
            // Each move is seen at the window and again at the widget; the widget one counts.
            if (e->type() == QEvent::MouseMove && obj->isWidgetType()) {
                auto* me = static_cast<QMouseEvent*>(e);
                const QPoint p = me->position().toPoint();
                // wParam carries the held buttons. lParam packs y into the high 16 bits and x into
                // the low 16, so a point (5, 3) becomes 0x00030005. A negative coordinate keeps
                // only its low 16 bits.
                Dispatch(hcMouseMove, obj, static_cast<long long>(me->buttons().toInt()),
                         (long long)((unsigned(p.y()) & 0xFFFFu) << 16 | (unsigned(p.x()) & 0xFFFFu)));
            }
            break;
        }
        return false;  // always passed on
    }

private:
    int entry_;
};

// useCount is the number of acquisitions of this entry still held. A null filter pointer means the
// entry is not installed.
struct HookSlot {
    QPointer<HookFilter> filter;
    QMetaObject::Connection stateConn;
    int useCount = 0;
    bool installed() const { return !filter.isNull(); }
};
HookSlot hooks[heCount];

std::function<bool()> activeProbe;

void install(int entry)
{
    // With no application object nothing is installed and installed() stays false, so a later
    // AcquireHooks of the entry tries again.
    if (!qApp)
        return;
    auto* f = new HookFilter(entry);
    qApp->installEventFilter(f);
    hooks[entry].filter = f;
    // Only the call-window entry also listens to application state changes and turns them into
    // hcActivateApp (wParam 1 when active, 0 otherwise). The filter is the context of the
    // connection, so the lambda stops with it.
    if (entry == heCallWnd) {
        hooks[entry].stateConn = QObject::connect(
            qApp, &QGuiApplication::applicationStateChanged, f, [](Qt::ApplicationState s) {
                Dispatch(hcActivateApp, QApplication::activeWindow(), s == Qt::ApplicationActive ? 1 : 0, 0);
            });
    }
}

void uninstall(int entry)
{
    if (hooks[entry].stateConn)
        QObject::disconnect(hooks[entry].stateConn);
    hooks[entry].stateConn = {};
    delete hooks[entry].filter.data();  // a deleted filter drops out of the application's list
    hooks[entry].filter = nullptr;
}

ClientRecord* findRecord(HookCallback cb)
{
    if (!clients)
        return nullptr;
    for (auto& r : *clients)
        if (r.callback == cb)
            return &r;
    return nullptr;
}

// This static object calls Finalize when the program's statics are destroyed, so hooks still held
// at exit are removed.
struct Finalizer {
    ~Finalizer() { Finalize(); }
} finalizer;

}  // namespace

void RegisterHookClient(HookCallback callback, HookCodes codes)
{
    if (!clients)
        clients = std::make_unique<std::vector<ClientRecord>>();
    // A callback that is already registered only gains a count, and its stored codes stay as they
    // were. The hooks for the codes given in this call are still acquired below.
    if (ClientRecord* r = findRecord(callback))
        ++r->refCount;
    else
        clients->push_back({callback, 1, codes});
    AcquireHooks(HooksForCodes(codes));
}

void UnregisterHookClient(HookCallback callback)
{
    if (!clients)
        return;
    HookSet hooksOf = 0;
    for (auto it = clients->begin(); it != clients->end(); ++it) {
        if (it->callback != callback)
            continue;
        // The hooks are released for the stored codes, once per call, whether or not the record
        // survives.
        hooksOf = HooksForCodes(it->codes);
        // The loop breaks right after erase, because the iterator is no longer valid. ReleaseHooks
        // uses only the saved hooksOf.
        if (--it->refCount <= 0)
            clients->erase(it);
        ReleaseHooks(hooksOf, false);
        break;
    }
    // The list is freed once its last record goes, so ClientListExists reports false until the
    // next registration.
    if (clients->empty())
        clients.reset();
}

HookSet HooksForCodes(HookCodes codes)
{
    HookSet s = 0;
    // Activation and window position both come from the call-window entry. For example, codes
    // 0b1001 (hcActivateApp and hcMouseMove) give entries 0 and 2, which is the set 0b101.
    if (codes & (codeBit(hcActivateApp) | codeBit(hcWindowPosChanged)))
        s |= 1u << heCallWnd;
    if (codes & codeBit(hcDestroyWindow))
        s |= 1u << heCbt;
    if (codes & codeBit(hcMouseMove))
        s |= 1u << heGetMessage;
    return s;
}

void AcquireHooks(HookSet set)
{
    for (int e = 0; e < heCount; ++e) {
        if (!(set & (1u << e)))
            continue;
        // Every acquisition is counted, and only the first one installs the filter.
        ++hooks[e].useCount;
        if (!hooks[e].installed())
            install(e);
    }
}

void ReleaseHooks(HookSet set, bool force)
{
    for (int e = 0; e < heCount; ++e) {
        if (!(set & (1u << e)))
            continue;
        // The count never goes below zero, even when more releases arrive than acquisitions.
        if (hooks[e].useCount > 0)
            --hooks[e].useCount;
        // When force is set, the entry is removed whatever its count, and the count is lowered by
        // only one.
        if ((force || hooks[e].useCount == 0) && hooks[e].installed())
            uninstall(e);
    }
}

void Dispatch(int code, QObject* window, long long wParam, long long lParam)
{
    if (!clients)
        return;
    // Walk a copy: a callback may unregister clients (even the last one) under the walk.
    const std::vector<ClientRecord> snapshot = *clients;
    for (const ClientRecord& rec : snapshot) {
        if (!(rec.codes & codeBit(code)))
            continue;
        // A client removed by an earlier callback in this same walk is skipped.
        if (!findRecord(rec.callback))
            continue;  // unregistered meanwhile
        platform::IgnoreErrors([&] {
            rec.callback(code, window, wParam, lParam);
        });
    }
}

void NotifyActivateApp(bool active)
{
    Dispatch(hcActivateApp, QApplication::activeWindow(), active ? 1 : 0, 0);
}

bool AppHasActiveWindow()
{
    // A test probe, when set, replaces the real question entirely.
    if (activeProbe)
        return activeProbe();
    return QApplication::activeWindow() != nullptr;
}

void SetActiveWindowProbe(std::function<bool()> probe) { activeProbe = std::move(probe); }

QPoint CursorPos() { return platform::cursorPos(); }

void SetCursorProbe(std::function<QPoint()> probe) { platform::setCursorProbe(std::move(probe)); }

QWidget* ControlAt(const QPoint& globalPos) { return platform::controlAt(globalPos); }

QWidget* ControlAtCursor() { return ControlAt(CursorPos()); }

bool ClientListExists() { return clients != nullptr; }

int ClientCount() { return clients ? int(clients->size()) : 0; }

int ClientRefCount(HookCallback callback)
{
    const ClientRecord* r = findRecord(callback);
    return r ? r->refCount : 0;
}

bool HookInstalled(int entry) { return entry >= 0 && entry < heCount && hooks[entry].installed(); }

int HookUseCount(int entry) { return entry >= 0 && entry < heCount ? hooks[entry].useCount : 0; }

void Finalize()
{
    // All three entries are removed no matter how many users they have left.
    ReleaseHooks((1u << heCallWnd) | (1u << heCbt) | (1u << heGetMessage), true);
    clients.reset();
}

}  // namespace PicBtnCmn
