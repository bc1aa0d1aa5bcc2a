// The shared hook clients list: counting, hooks installed by use, dispatch of events.
#include "shared/picture_button/PicBtnCmn.h"
#include "support/TestEnv.h"

#include <QWindow>
#include <stdexcept>

using namespace PicBtnCmn;

namespace {

// Each callback appends its letter, the code and wParam, so tests compare the exact order of
// calls.
QStringList calls;
void cbA(int code, QObject*, long long wParam, long long) { calls << QString("A%1:%2").arg(code).arg(wParam); }
void cbB(int code, QObject*, long long wParam, long long) { calls << QString("B%1:%2").arg(code).arg(wParam); }
// Throws after recording, showing that a failing client stops neither later clients nor the event
// itself.
void cbThrows(int code, QObject*, long long, long long)
{
    calls << QString("T%1").arg(code);
    throw std::runtime_error("boom");
}
// Unregisters every client while the walk is under way.
void cbUnregistersAll(int code, QObject*, long long, long long)
{
    // Each UnregisterHookClient call drops one reference, so the loops run until ClientRefCount is
    // 0; cbA is registered twice in clientsFreedUnderTheWalk.
    calls << QString("U%1").arg(code);
    while (ClientRefCount(&cbA))
        UnregisterHookClient(&cbA);
    while (ClientRefCount(&cbUnregistersAll))
        UnregisterHookClient(&cbUnregistersAll);
}

// Counts the moves the widget itself receives, to check that dispatch does not swallow them.
class Plain : public QWidget {
public:
    int moves = 0;

protected:
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

}  // namespace

class TestPicBtnHooks : public QObject {
    Q_OBJECT

private slots:
    void init() { calls.clear(); }
    // Finalize also removes hooks left after the last client is gone, so each test starts with
    // none installed.
    void cleanup() { Finalize(); }

    void countedRegistration()
    {
        const HookCodes codes = codeBit(hcActivateApp) | codeBit(hcMouseMove);
        QVERIFY(!ClientListExists());
        RegisterHookClient(&cbA, codes);
        RegisterHookClient(&cbA, codeBit(hcDestroyWindow));  // the first code set stays
        QCOMPARE(ClientCount(), 1);
        QCOMPARE(ClientRefCount(&cbA), 2);
        QVERIFY(HookInstalled(heCallWnd));
        QVERIFY(HookInstalled(heGetMessage));
        QVERIFY(HookInstalled(heCbt));
        QCOMPARE(HookUseCount(heCallWnd), 1);  // the second registration raised only the CBT hook
        QCOMPARE(HookUseCount(heCbt), 1);

        UnregisterHookClient(&cbB);  // never registered: nothing changes
        QCOMPARE(ClientRefCount(&cbA), 2);
        QCOMPARE(HookUseCount(heGetMessage), 1);

        // Dropping one of two references already releases the hooks of the first code set; the
        // client stays listed with count 1.
        UnregisterHookClient(&cbA);
        QCOMPARE(ClientRefCount(&cbA), 1);
        QVERIFY(!HookInstalled(heCallWnd));  // released by the code set {0, 3}
        QVERIFY(HookInstalled(heCbt));
        UnregisterHookClient(&cbA);
        // The second call removes the last client and with it the list.
        QVERIFY(!ClientListExists());
        // Unregistering releases the hooks of the first code set only; program end removes the rest.
        QVERIFY(HookInstalled(heCbt));
        Finalize();
        QVERIFY(!HookInstalled(heCbt));
        // HooksForCodes maps a code set to the hooks it needs: hcWindowPosChanged needs the
        // call-window hook alone.
        QCOMPARE(HooksForCodes(codeBit(hcWindowPosChanged)), HookSet(1u << heCallWnd));
    }

    void dispatchByCodeInListOrder()
    {
        RegisterHookClient(&cbA, codeBit(hcActivateApp));
        RegisterHookClient(&cbThrows, codeBit(hcActivateApp) | codeBit(hcMouseMove));
        RegisterHookClient(&cbB, codeBit(hcActivateApp) | codeBit(hcMouseMove));
        // Dispatched as code 0 with wParam 0; clients run in registration order and the throwing
        // one does not end the walk.
        NotifyActivateApp(false);
        QCOMPARE(calls, QStringList({"A0:0", "T0", "B0:0"}));
        calls.clear();
        // Only clients whose set holds hcMouseMove, code 3, are called, so cbA is skipped.
        Dispatch(hcMouseMove, nullptr, 0, 0);
        QCOMPARE(calls, QStringList({"T3", "B3:0"}));
        UnregisterHookClient(&cbA);
        UnregisterHookClient(&cbThrows);
        UnregisterHookClient(&cbB);
    }

    void mouseMovesReachClientsAndWidgets()
    {
        Plain w;  // no mouse tracking
        w.resize(100, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        RegisterHookClient(&cbThrows, codeBit(hcMouseMove));
        RegisterHookClient(&cbB, codeBit(hcMouseMove));
        w.setMouseTracking(true);
        QTest::mouseMove(w.windowHandle(), QPoint(10, 10));
        QTest::mouseMove(w.windowHandle(), QPoint(20, 10));
        QCOMPARE(calls, QStringList({"T3", "B3:0", "T3", "B3:0"}));  // once per move
        QCOMPARE(w.moves, 2);  // the failing client did not swallow the move
        // The hook still sees moves after the widget stops tracking the mouse.
        w.setMouseTracking(false);
        calls.clear();
        QTest::mouseMove(w.windowHandle(), QPoint(30, 10));
        QCOMPARE(calls, QStringList({"T3", "B3:0"}));
        UnregisterHookClient(&cbThrows);
        UnregisterHookClient(&cbB);
        calls.clear();
        QTest::mouseMove(w.windowHandle(), QPoint(40, 10));
        // With both clients gone, moves reach no callback.
        QCOMPARE(calls, QStringList());
    }

    void clientsFreedUnderTheWalk()
    {
        RegisterHookClient(&cbUnregistersAll, codeBit(hcMouseMove));
        RegisterHookClient(&cbA, codeBit(hcMouseMove));
        RegisterHookClient(&cbA, codeBit(hcMouseMove));
        Dispatch(hcMouseMove, nullptr, 0, 0);
        QCOMPARE(calls, QStringList({"U3"}));  // cbA was unregistered before its turn
        // Emptied by its own callback, the list and the GetMessage hook are both gone once
        // Dispatch returns.
        QVERIFY(!ClientListExists());
        QVERIFY(!HookInstalled(heGetMessage));
    }

    void activeWindowAndCursorProbes()
    {
        SetActiveWindowProbe([] { return true; });
        QVERIFY(AppHasActiveWindow());
        SetActiveWindowProbe([] { return false; });
        QVERIFY(!AppHasActiveWindow());
        // An empty probe removes the override; the shown, active widget then counts as the
        // application's active window.
        SetActiveWindowProbe({});
        QWidget w;
        w.resize(50, 50);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(AppHasActiveWindow());
        SetCursorProbe([&w] { return w.mapToGlobal(QPoint(5, 5)); });
        QCOMPARE(ControlAtCursor(), &w);
        w.setEnabled(false);
        QCOMPARE(ControlAtCursor(), &w);  // disabled controls count
        w.hide();
        // A hidden widget is no longer found under the cursor, even at the same point.
        QCOMPARE(ControlAtCursor(), nullptr);
        SetCursorProbe({});
    }
};

QZ_TEST_MAIN(TestPicBtnHooks)
#include "test_picbtn_hooks.moc"
