// Shared UI-thread hooks of the picture buttons: a counted list of hook clients fed by an
// application-wide event filter and the application's state changes.
#pragma once
#include <QPoint>
#include <functional>

class QObject;
class QWidget;

namespace PicBtnCmn {

// Event codes a client can ask for.
enum HookCode : int {
    hcActivateApp = 0,       // the application is activated (wParam 1) or deactivated (wParam 0)
    hcWindowPosChanged = 1,  // a window moved or changed size
    hcDestroyWindow = 2,     // a window is about to be destroyed
    hcMouseMove = 3,         // the program took a mouse move from its queue
};

using HookCodes = unsigned char;  // bit n set = code n wanted
constexpr HookCodes codeBit(int code) { return HookCodes(1u << code); }

// Hook entries, in table order: call-window (codes 0, 1), CBT (code 2), get-message (code 3).
enum HookEntry : int { heCallWnd = 0, heCbt = 1, heGetMessage = 2, heCount = 3 };
using HookSet = unsigned char;  // bit n set = entry n

using HookCallback = void (*)(int code, QObject* window, long long wParam, long long lParam);

void RegisterHookClient(HookCallback callback, HookCodes codes);
void UnregisterHookClient(HookCallback callback);
HookSet HooksForCodes(HookCodes codes);
void AcquireHooks(HookSet hooks);
void ReleaseHooks(HookSet hooks, bool force);

// Calls every client whose set holds code, in list order; a failing callback is skipped.
// The hooks call it; tests may call it to inject an event.
void Dispatch(int code, QObject* window, long long wParam, long long lParam);
// Injects an application activation (active = true) or deactivation.
void NotifyActivateApp(bool active);

// True when the program has an active window (replaceable by a probe in tests).
bool AppHasActiveWindow();
void SetActiveWindowProbe(std::function<bool()> probe);  // empty = the real answer

// The mouse cursor in screen coordinates (replaceable by a probe in tests).
QPoint CursorPos();
void SetCursorProbe(std::function<QPoint()> probe);  // empty = QCursor::pos()
// The control under the cursor or a screen point, disabled controls included, hidden ones not.
QWidget* ControlAt(const QPoint& globalPos);
QWidget* ControlAtCursor();

// Introspection for tests.
bool ClientListExists();
int ClientCount();
int ClientRefCount(HookCallback callback);  // 0 when not registered
bool HookInstalled(int entry);
int HookUseCount(int entry);

// Program end: every hook removed, the list freed.
void Finalize();

}  // namespace PicBtnCmn
