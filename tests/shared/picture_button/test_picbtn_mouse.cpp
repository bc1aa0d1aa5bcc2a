// Picture button mouse handling: hover model, event order, click, keys, groups, repeat, drop-down.
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "shared/picture_button/PicBtnCmn.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"
#include "test_picbtn_fixture.h"

#include <QMenu>
#include <QWindow>

using namespace PicBtn;
using namespace picbtn_fixture;

namespace {

constexpr TColor FormColor = 14721088;  // RGB(64, 160, 224)

// Form of 400 x 200 with no parent; add puts on it buttons that all look alike, so the tests
// differ only in where the mouse goes and what the keys do.
class TestForm : public platform::TForm {
public:
    TestForm() : platform::TForm(nullptr, 400, 200) {}
    // Every button gets the same five-picture strip, glyph only, no border, spacing 0 and the form
    // colour, so geometry alone decides where it draws; with a null log no handlers are set and
    // the button sends nothing to the log.
    TPictureButton* add(const QString& name, QRect geo, QStringList* log)
    {
        auto* b = new TPictureButton(this);
        b->setObjectName(name);
        b->setGeometry(geo);
        b->setGlyph(strip8());
        b->setNumGlyphs(5);
        b->setDisplayMode(dmGlyphOnly);
        b->setButtonLayout(blGlyphTop);
        b->setSpacing(0);
        b->setNoBorder(true);
        b->setColor(FormColor);
        if (log) {
            // Entries are "verb name" strings; the tests compare whole lists, so this wording must
            // match the expected lists exactly.
            b->OnMouseEnter = [log](TPictureButton* s) { log->append("enter " + s->objectName()); };
            b->OnMouseExit = [log](TPictureButton* s) { log->append("exit " + s->objectName()); };
            b->OnClick = [log](TPictureButton* s) { log->append("click " + s->objectName()); };
            b->OnDblClick = [log](TPictureButton* s) { log->append("dblclick " + s->objectName()); };
        }
        return b;
    }
};

}  // namespace

// Each slot gets a fresh form with A at (10,10) and B at (90,10), both 72 x 54; the cursor field
// feeds the cursor probe, so the button code sees the position the test last sent rather than the
// real pointer.
class TestPicBtnMouse : public QObject {
    Q_OBJECT

    std::unique_ptr<TestForm> form;
    TPictureButton *a = nullptr, *b = nullptr;
    QStringList log;
    // Far off any form, so no button counts the mouse as over it before a test moves.
    QPoint cursor{-1000, -1000};

    QWindow* win() { return form->windowHandle(); }
    // The form passes through unchanged; for A, p = (10,10) gives (20,20) on the form.
    QPoint inForm(QWidget* w, QPoint p) { return w == form.get() ? p : w->mapTo(form.get(), p); }

    // Mouse actions go through the window, as the system delivers them; the cursor probe
    // follows them.
    void moveTo(QWidget* w, QPoint p = {10, 10})
    {
        // The probe is updated before the event, so a button that asks the probe while it handles
        // the move already sees the new position.
        const QPoint f = inForm(w, p);
        cursor = form->mapToGlobal(f);
        QTest::mouseMove(win(), f);
    }
    void press(QWidget* w, QPoint p = {10, 10}, Qt::MouseButton btn = Qt::LeftButton)
    {
        const QPoint f = inForm(w, p);
        cursor = form->mapToGlobal(f);
        QTest::mousePress(win(), btn, {}, f);
    }
    void release(QWidget* w, QPoint p = {10, 10}, Qt::MouseButton btn = Qt::LeftButton)
    {
        const QPoint f = inForm(w, p);
        cursor = form->mapToGlobal(f);
        QTest::mouseRelease(win(), btn, {}, f);
    }
    void click(QWidget* w, QPoint p = {10, 10})
    {
        press(w, p);
        release(w, p);
    }
    // Counts buttons showing the mouse-over look; the tests use it to check that at most one is
    // lit at a time.
    int hotCount()
    {
        int n = 0;
        for (auto* x : form->findChildren<TPictureButton*>())
            n += x->state() == StateMouseIn;
        return n;
    }

private slots:
    void init()
    {
        // The probe goes in before the form exists, so the buttons never read the real cursor.
        PicBtnCmn::SetCursorProbe([this] { return cursor; });
        PicBtnCmn::SetActiveWindowProbe({});
        cursor = QPoint(-1000, -1000);
        log.clear();
        form = std::make_unique<TestForm>();
        a = form->add("A", QRect(10, 10, 72, 54), &log);
        b = form->add("B", QRect(90, 10, 72, 54), &log);
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // (300,150) lies on bare form, right of A (x 10 to 81) and B (x 90 to 161); the log is
        // cleared after it so setup events do not show.
        moveTo(form.get(), {300, 150});
        log.clear();
    }
    void cleanup()
    {
        // The form and its buttons go first, then the probes, so no button can query a cleared
        // probe.
        form.reset();
        PicBtnCmn::SetCursorProbe({});
        PicBtnCmn::SetActiveWindowProbe({});
    }

    void enterOnlyOnMove()
    {
        // A button that appears under a resting cursor does not light up.
        auto* d = form->add("D", QRect(280, 120, 72, 54), &log);
        d->show();
        // Lets pending events run, so an enter raised by the show alone would reach the log before
        // the check.
        QTest::qWait(1);
        QCOMPARE(log, QStringList());
        QCOMPARE(d->state(), StateUp);
        // One pixel off the resting point, so this is a real move over D.
        moveTo(d, {21, 31});
        QCOMPARE(log, QStringList({"enter D"}));
        QCOMPARE(d->state(), StateMouseIn);
        QCOMPARE(TPictureButton::hotButton(), d);
        QVERIFY(TPictureButton::hoverTimerEnabled());
        moveTo(d, {22, 31});  // further moves over it: nothing new
        QCOMPARE(log.size(), 1);
    }

    void moveFromOneButtonStraightOntoTheNext()
    {
        moveTo(a);
        moveTo(b);
        // Exit of the old button comes before enter of the new one, and both arrive within one
        // move.
        QCOMPARE(log, QStringList({"enter A", "exit A", "enter B"}));
        QCOMPARE(a->state(), StateUp);
        QCOMPARE(b->state(), StateMouseIn);
        QCOMPARE(hotCount(), 1);
        moveTo(form.get(), {300, 150});
        QCOMPARE(log.last(), QStringLiteral("exit B"));
        QVERIFY(!TPictureButton::hotButton());
        QVERIFY(!TPictureButton::hoverTimerEnabled());
    }

    void clickOrderExitClickEnter()
    {
        moveTo(a);
        click(a);
        // A click is framed as exit, click, enter, so OnClick runs while the button does not count
        // as hot.
        QCOMPARE(log, QStringList({"enter A", "exit A", "click A", "enter A"}));
        QCOMPARE(a->state(), StateMouseIn);
        // The button is the hot button again: leaving it after the click ends the look.
        QCOMPARE(TPictureButton::hotButton(), a);
        moveTo(form.get(), {300, 150});
        QCOMPARE(log.last(), QStringLiteral("exit A"));
        QCOMPARE(a->state(), StateUp);
        // Flicked out straight after the click, with no move reaching the program.
        moveTo(a);
        click(a);
        log.clear();
        // Only the probe moves; no event is sent, so the exit can come only from the hover timer,
        // hence the wait of up to 2000 ms.
        cursor = QPoint(-500, -500);
        QZ_TRY_COMPARE_WITH_TIMEOUT(log, QStringList({"exit A"}), 2000);
        QCOMPARE(hotCount(), 0);
    }

    void clickWithoutPriorMoveBecomesHot()
    {
        // The press is the first thing the button learns of the mouse.
        press(a);
        release(a);
        QCOMPARE(log, QStringList({"enter A", "exit A", "click A", "enter A"}));
        moveTo(b);
        QCOMPARE(log.mid(4), QStringList({"exit A", "enter B"}));
        QCOMPARE(hotCount(), 1);
    }

    void dragOffAndRelease()
    {
        moveTo(a);
        press(a);
        QCOMPARE(a->state(), StateDown);
        // While held, leaving the button shows it Up but sends no exit; the exit waits for the
        // release.
        moveTo(form.get(), {300, 150});
        QCOMPARE(a->state(), StateUp);
        moveTo(b);  // held: no exit, and no enter for B
        QCOMPARE(log, QStringList({"enter A"}));
        release(b);
        QCOMPARE(log, QStringList({"enter A", "exit A"}));
        QCOMPARE(a->state(), StateUp);
        QVERIFY(!a->isTracking());

        log.clear();
        moveTo(a);
        press(a);
        moveTo(form.get(), {300, 150});
        // Coming back while still held restores Down, and releasing there clicks.
        moveTo(a, {20, 20});
        QCOMPARE(a->state(), StateDown);
        release(a, {20, 20});
        QCOMPARE(log, QStringList({"enter A", "exit A", "click A", "enter A"}));
    }

    void leavingTheProgramEndsHoverWithinTicks()
    {
        moveTo(a);
        cursor = QPoint(-500, -500);  // no move event reaches the program
        QZ_TRY_COMPARE_WITH_TIMEOUT(log, QStringList({"enter A", "exit A"}), 2000);
        QCOMPARE(a->state(), StateUp);
    }

    void hiddenHotButtonExitsOnTick()
    {
        moveTo(a);
        a->hide();
        QZ_TRY_COMPARE_WITH_TIMEOUT(log, QStringList({"enter A", "exit A"}), 2000);
    }

    void coveredHotButtonExitsOnTick()
    {
        moveTo(a);
        // The cover spans (0,0) to (199,99), over both A and B, so the point under the cursor now
        // belongs to the cover, not to A.
        auto* cover = new QWidget(form.get());
        cover->setGeometry(0, 0, 200, 100);
        cover->show();
        QZ_TRY_COMPARE_WITH_TIMEOUT(log, QStringList({"enter A", "exit A"}), 2000);
    }

    void deactivation()
    {
        moveTo(a);
        // Deactivation ends the hover at once; the exit is already logged without any wait.
        PicBtnCmn::NotifyActivateApp(false);
        QCOMPARE(log, QStringList({"enter A", "exit A"}));
        // With no active window, a move onto B gives it no look and no enter.
        PicBtnCmn::SetActiveWindowProbe([] { return false; });
        moveTo(b);
        QCOMPARE(log.size(), 2);
        QCOMPARE(b->state(), StateUp);
        QVERIFY(!TPictureButton::hotButton());
        // Unless the mouse-over look works while inactive.
        b->setShowBorderWhenInactive(true);
        // Out and back in gives B a fresh move onto it.
        moveTo(form.get(), {300, 150});
        moveTo(b);
        QCOMPARE(log.last(), QStringLiteral("enter B"));
        // With ShowBorderWhenInactive set, deactivation leaves B lit.
        PicBtnCmn::NotifyActivateApp(false);
        QCOMPARE(log.last(), QStringLiteral("enter B"));
    }

    // Presses while the program has no active window (the press that activates it comes
    // first): no button takes the mouse-over look, so none keeps it after the mouse has gone.
    void pressWithoutActiveWindowLightsNothing()
    {
        PicBtnCmn::SetActiveWindowProbe([] { return false; });
        click(a);
        QCOMPARE(log, QStringList({"click A"}));
        QCOMPARE(a->state(), StateUp);
        // A right press here gives no look either, unlike rightButtonGivesLookUntilRelease.
        press(b, {10, 10}, Qt::RightButton);
        QCOMPARE(b->state(), StateUp);
        release(b, {10, 10}, Qt::RightButton);
        click(b);
        moveTo(form.get(), {300, 150});
        QCOMPARE(hotCount(), 0);
        QCOMPARE(log, QStringList({"click A", "click B"}));
        QVERIFY(!TPictureButton::hotButton());
        // Active again: the next move over a button lights it, as the hot button.
        PicBtnCmn::SetActiveWindowProbe({});
        moveTo(b);
        QCOMPARE(log.last(), QStringLiteral("enter B"));
        QCOMPARE(TPictureButton::hotButton(), b);
    }

    void disabledUnderTheMouse()
    {
        moveTo(a);
        // Disabling the hot button sends its exit at once and clears the hot button.
        a->setEnabled(false);
        QCOMPARE(log, QStringList({"enter A", "exit A"}));
        QCOMPARE(a->state(), StateDisabled);
        QVERIFY(!TPictureButton::hotButton());
        moveTo(a, {20, 20});
        click(a, {20, 20});
        QCOMPARE(log.size(), 2);
        // The grab shows picture 1's block colour, the picture used while disabled.
        QCOMPARE(rgb(a->grab().toImage(), BlockX + 5, BlockY + 5), C[1]);
        a->setEnabled(true);
        QCOMPARE(a->state(), StateUp);
        // A move one pixel over makes a fresh move, which now lights A again.
        moveTo(a, {21, 20});
        QCOMPARE(log.last(), QStringLiteral("enter A"));
    }

    void doubleClickGivesTwoClicks()
    {
        moveTo(a);
        a->OnMouseDown = [this](TPictureButton*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { log << "down"; };
        log.clear();
        // On the window, a double click arrives as press, release, double-click press; then the release.
        QTest::mouseDClick(win(), Qt::LeftButton, {}, inForm(a, {10, 10}));
        // mouseDClick leaves the button held; this release completes the second click.
        release(a);
        QCOMPARE(log.count("down"), 2);
        QCOMPARE(log.count("click A"), 2);
        QCOMPARE(log.count("dblclick A"), 0);
        // A grouped button is Down after the first click, so the second press also fires OnDblClick.
        a->setGroupIndex(1);
        a->setAllowAllUp(true);
        log.clear();
        QTest::mouseDClick(win(), Qt::LeftButton, {}, inForm(a, {10, 10}));
        QVERIFY(log.contains("dblclick A"));
        release(a);
    }

    void rightButtonGivesLookUntilRelease()
    {
        // No move comes first: the right press alone gives the look, and its release ends it with
        // an exit even though the cursor is still over A.
        press(a, {10, 10}, Qt::RightButton);
        QCOMPARE(a->state(), StateMouseIn);
        QCOMPARE(log, QStringList({"enter A"}));
        release(a, {10, 10}, Qt::RightButton);
        QCOMPARE(log, QStringList({"enter A", "exit A"}));
        QCOMPARE(a->state(), StateUp);
    }

    // A click whose handler shows a real message box: the box takes the mouse and the
    // activation. Afterwards the button is lit only as the hot button: leaving it sends its exit,
    // and a click on the other button leaves that one alone lit.
    void clickThatOpensABox()
    {
        // rec records each dialog shown in its calls, so the count below checks that the handler's
        // message box ran.
        qztest::ScopedDialogRecorder rec;
        rec->runModal(30);
        a->OnClick = [this](TPictureButton*) {
            log << "click A";
            platform::ShowMessage(QStringLiteral("Chyba"));
            log << "box closed";
        };
        moveTo(a);
        click(a);
        QCOMPARE(rec->calls.size(), 1);
        // Reads from "box closed" on: the enter comes only after the handler returns from the box.
        QCOMPARE(log.mid(log.indexOf("box closed")), (QStringList{"box closed", "enter A"}));
        QCOMPARE(TPictureButton::hotButton(), a);
        log.clear();
        moveTo(b);
        QCOMPARE(log, (QStringList{"exit A", "enter B"}));
        click(b);
        // A move one pixel over, after the click on B, must leave B alone lit.
        moveTo(b, {11, 11});
        QCOMPARE(hotCount(), 1);
        QCOMPARE(b->state(), StateMouseIn);
        moveTo(form.get(), {300, 150});
        // Waits, as the exit may arrive from the hover timer rather than from the move.
        QZ_TRY_COMPARE_WITH_TIMEOUT(hotCount(), 0, 2000);
        QCOMPARE(log.last(), QString("exit B"));
    }

    void atMostOneHotButton()
    {
        // A third button at (170,10), so a press held on one button can be released over another.
        auto* c = form->add("C", QRect(170, 10, 72, 54), &log);
        c->show();
        const QList<std::function<void()>> steps = {
            [&] { moveTo(a); }, [&] { click(a); }, [&] { moveTo(b); }, [&] { press(c); },
            [&] { moveTo(a); }, [&] { release(a); }, [&] { moveTo(c); }, [&] { click(b); },
            [&] { press(a, {5, 5}, Qt::RightButton); }, [&] { moveTo(b); }, [&] { release(b, {5, 5}, Qt::RightButton); },
            [&] { click(c); }, [&] { moveTo(form.get(), {300, 150}); },
        };
        for (int i = 0; i < steps.size(); ++i) {
            steps[i]();
            // The step index in the message identifies which action broke the rule.
            QVERIFY2(hotCount() <= 1, qPrintable(QString("step %1").arg(i)));
        }
        QCOMPARE(hotCount(), 0);
        // Every enter is matched by an exit.
        QCOMPARE(log.filter("enter").size(), log.filter("exit").size());
    }

    void escapeAndEnter()
    {
        // A is the cancel button for Escape, B the default button for Return; the cursor rests at
        // (300,150), off both.
        a->setCancel(true);
        b->setDefault(true);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        // The click ends with the mouse-over check: the cursor is elsewhere, so the exit runs.
        QCOMPARE(log, QStringList({"click A", "exit A"}));
        QTest::keyClick(form.get(), Qt::Key_Return);
        QCOMPARE(log.mid(2), QStringList({"click B", "exit B"}));
        log.clear();
        // Escape with Shift, Return with Ctrl, a disabled cancel button and a hidden one: none of
        // these clicks, as the final filter checks.
        QTest::keyClick(form.get(), Qt::Key_Escape, Qt::ShiftModifier);
        QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
        a->setEnabled(false);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        a->setEnabled(true);
        a->hide();
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QCOMPARE(log.filter("click"), QStringList());
    }

    void accelerators()
    {
        a->setCaption(QStringLiteral("&Tlač vyfarbovačiek"));
        b->setCaption(QStringLiteral("&Nastav tlačiareň"));
        // Both captions have an accelerator, but with glyph-only display none reacts.
        QTest::keyClick(form.get(), Qt::Key_N);
        QCOMPARE(log.filter("click"), QStringList());  // glyph only: no accelerators
        a->setDisplayMode(dmBoth);
        b->setDisplayMode(dmBoth);
        // N alone clicks B, Alt+T clicks A, and X, which matches neither, clicks nothing; the
        // expected order follows the key order.
        QTest::keyClick(form.get(), Qt::Key_N);
        QTest::keyClick(form.get(), Qt::Key_T, Qt::AltModifier);
        QTest::keyClick(form.get(), Qt::Key_X);
        QCOMPARE(log.filter("click"), QStringList({"click B", "click A"}));
    }

    void modalResultEndsTheForm()
    {
        a->setModalResult(platform::mrOk);
        // Hidden first, since ShowModal shows the form itself.
        form->hide();
        // The zero timer fires inside the modal loop; A's ModalResult ends the loop and becomes
        // ShowModal's return value.
        QTimer::singleShot(0, a, [this] { a->Click(); });
        QCOMPARE(form->ShowModal(), int(platform::mrOk));
        QVERIFY(log.contains("click A"));
    }

    void groupsAndDown()
    {
        // Down needs a group: with GroupIndex 0 the set is ignored.
        a->setDown(true);  // GroupIndex 0: stays up
        QVERIFY(!a->down());
        a->setGroupIndex(1);
        b->setGroupIndex(1);
        click(a);
        QVERIFY(a->down());
        QCOMPARE(a->state(), StateExclusive);
        // Buttons of one group are exclusive: B going down puts A up.
        click(b);
        QVERIFY(b->down());
        QVERIFY(!a->down());
        QCOMPARE(a->state(), StateUp);
        click(b);  // AllowAllUp false: stays down
        QVERIFY(b->down());
        b->setAllowAllUp(true);
        // AllowAllUp set on B reads back on A, so the flag holds for the whole group.
        QVERIFY(a->allowAllUp());
        click(b);
        QVERIFY(!b->down());
        // A disabled grouped button keeps its disabled look when another goes down.
        click(a);
        a->setEnabled(false);
        b->setDown(true);
        QVERIFY(!a->down());
        QCOMPARE(a->state(), StateDisabled);
    }

    void autoRepeat()
    {
        // Press clicks at once, then after 40 ms every 10 ms while held.
        a->setRepeating(true);
        a->setRepeatDelay(40);
        a->setRepeatInterval(10);
        moveTo(a);
        log.clear();
        press(a);
        QCOMPARE(log, QStringList({"click A"}));
        QZ_TRY_VERIFY_WITH_TIMEOUT(log.count("click A") >= 4, 3000);
        release(a);
        const int n = log.count("click A");
        // Release frees the repeat timer; the count taken just after it must not grow, and the
        // last entry is the exit.
        QVERIFY(!a->repeatTimerExists());
        QCOMPARE(log.last(), QStringLiteral("exit A"));
        QCOMPARE(log.count("click A"), n);
    }

    void dropdownMenu()
    {
        QMenu menu;
        menu.addAction(QStringLiteral("x"));
        a->setDropdownMenu(&menu);
        bool shown = false;
        int dropdowns = 0;
        // The handler sees show and remove both true; the counter checks it runs once per
        // drop-down.
        a->OnDropdown = [&](TPictureButton*, bool& show, bool& remove) {
            ++dropdowns;
            QVERIFY(show);
            QVERIFY(remove);
        };
        connect(&menu, &QMenu::aboutToShow, this, [&] {
            shown = true;
            // Closes the menu on the next event-loop turn, so the click's drop-down returns
            // instead of waiting for the user.
            QTimer::singleShot(0, &menu, [&] { menu.close(); });
        });
        moveTo(a);
        click(a);
        QVERIFY(shown);
        QCOMPARE(dropdowns, 1);
        // Enter, exit and click come before anything the drop-down adds.
        QCOMPARE(log.mid(0, 3), QStringList({"enter A", "exit A", "click A"}));
        // Without a menu and not always: an ordinary click.
        a->setDropdownMenu(nullptr);
        QCOMPARE(a->dropdownMenu(), nullptr);
        click(a);
        QCOMPARE(dropdowns, 1);
    }

    void handlerThatDestroysTheForm()
    {
        // Immediate destruction inside the click handler.
        a->OnClick = [this](TPictureButton*) { form.reset(); };
        moveTo(a);
        click(a);
        // The button survives its own form's destruction from within OnClick: no instance remains
        // and no hot button points at freed memory.
        QVERIFY(!form);
        QCOMPARE(TPictureButton::instanceCount(), 0);
        QVERIFY(!TPictureButton::hotButton());
        // Deferred destruction from the exit handler.
        init();
        // form.release() hands the form to deleteLater and leaves the pointer null, so destruction
        // happens on a later event-loop turn.
        a->OnMouseExit = [this](TPictureButton*) { form.release()->deleteLater(); };
        moveTo(a);
        click(a);
        QZ_TRY_COMPARE(TPictureButton::instanceCount(), 0);
    }

    void lastButtonFreesWhatIsShared()
    {
        moveTo(a);
        b->setGroupIndex(1);
        b->setDown(true);
        // Painting the down grouped button makes the shared dither exist.
        b->grab();
        QVERIFY(TPictureButton::ditherExists());
        QVERIFY(PicBtnCmn::HookInstalled(PicBtnCmn::heGetMessage));
        // Two buttons, two registrations with the hook client list.
        QCOMPARE(PicBtnCmn::ClientRefCount(&TPictureButton::HookNotify), 2);
        // Destroying the last buttons must free every shared resource, checked one by one below.
        form.reset();
        QCOMPARE(TPictureButton::instanceCount(), 0);
        QVERIFY(!TPictureButton::hoverTimerExists());
        QVERIFY(!TPictureButton::ditherExists());
        QVERIFY(!GlyphCache());
        QVERIFY(!PicBtnCmn::ClientListExists());
        // Each hook kind, up to heCount, is checked.
        for (int e = 0; e < PicBtnCmn::heCount; ++e)
            QVERIFY(!PicBtnCmn::HookInstalled(e));
    }

    void realCursorFollowsMoves()
    {
        // Without the probe: the real cursor position and widget lookup.
        PicBtnCmn::SetCursorProbe({});
        QTest::mouseMove(form.get(), inForm(a, {10, 10}));
        QCOMPARE(log, QStringList({"enter A"}));
        QTest::mouseMove(form.get(), inForm(b, {10, 10}));
        QCOMPARE(log, QStringList({"enter A", "exit A", "enter B"}));
        QTest::mouseMove(form.get(), {300, 150});
        QCOMPARE(log.last(), QStringLiteral("exit B"));
    }
};

QZ_TEST_MAIN(TestPicBtnMouse)
#include "test_picbtn_mouse.moc"
