// Rhymes puzzle with its click sound missing: each press of a piece opens the missing-sound box,
// and the drag goes on after it, so the board can be put together to its end.
#include "RhymesFixture.h"

#include "platform/Cursors.h"
#include "support/DialogRecorder.h"
#include "support/ScreenMouse.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>

using namespace rhymestest;

namespace {

// The click sound goes the real way (its file is missing: a box); the other effects are recorded.
class ClickMissingForm : public RecForm {
protected:
    void PlayEffect(const QString& path, int flags) override
    {
        RecForm::PlayEffect(path, flags);
        if (path.endsWith(QStringLiteral("vq_click.wav")))
            Tform_tata::PlayEffect(path, flags);
    }
};

}  // namespace

class PuzzleInputTest : public QObject {
    Q_OBJECT

    TumbelData data;

private slots:
    void initTestCase()
    {
        qzInitArtwork();
        QVERIFY(data.ok);
        QVERIFY(QFile::remove(data.root + "/zvuky/vq_click.wav"));
        useData(data.root);
        platform::overrideScreenSize(QSize(1024, 768));
    }

    // Two pieces out of place. The first drag: the child answers the box with Return while still
    // holding the button, then drags. The second press: the child lets go over the box and clicks
    // OK; the press ends as a cancelled drag (nothing follows the pointer, a click elsewhere swaps
    // nothing), and she drags the piece again, holding the button through its box.
    void puzzlePlayedToTheEndWithItsClickSoundMissing()
    {
        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        qztest::ScreenMouse mouse;
        ClickMissingForm f;
        readyBoard(f, data.root, 3, {{1, 1, 2, 2}, {3, 3, 4, 4}});
        const auto at = [&](int c, int r) { return f.mapToGlobal(f.cellCentre(c, r)); };

        int mostBoxes = 0;
        bool dragOnAfterBox[2] = {false, false};
        bool followed = false, cancelled = false, clickedElsewhere = false;
        rec->onCall = [&](const qztest::DialogCall&) {
            mostBoxes = std::max(mostBoxes, qztest::openMessageBoxes());
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            if (rec->calls.size() != 2) {
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                mouse.release(at(3, 3));
                mouse.click(qztest::ScreenMouse::centre(box->button(QMessageBox::Ok)));
            }
        };
        const auto dragOn = [&](int c, int r, int toC, int toR, bool& dragOnAfter) {
            mouse.move(at(c, r));
            mouse.press(at(c, r));
            dragOnAfter = f.Dragging && f.puzz_swap->isVisible();
            mouse.move((at(c, r) + at(toC, toR)) / 2);
            followed = f.puzz_swap->pos() != f.puzz[c][r]->pos();
            mouse.move(at(toC, toR));
            mouse.release(at(toC, toR));
        };
        Script script;
        script.then("first drag", [] { return true; }, [&] { dragOn(1, 1, 2, 2, dragOnAfterBox[0]); })
            .then("press let go over its box", [&] { return f.PieceTable[1][1] == identity(1, 1) && !f.Dragging; },
                  [&] {
                      mouse.move(at(3, 3));
                      mouse.press(at(3, 3));
                      cancelled = !f.Dragging && !f.puzz_swap->isVisible();
                      mouse.move((at(3, 3) + at(4, 4)) / 2);
                      mouse.move(at(4, 4));
                      cancelled = cancelled && !f.puzz_swap->isVisible();
                      // A click on another piece is a press and release of its own: no drop.
                      mouse.press(at(4, 4));
                      mouse.release(at(4, 4));
                      cancelled = cancelled && f.PieceTable[3][3] == identity(4, 4) && !f.Dragging;
                      clickedElsewhere = true;
                  })
            .then("second drag", [&] { return clickedElsewhere; }, [&] { dragOn(3, 3, 4, 4, dragOnAfterBox[1]); })
            .then("final speech", [&] { return f.speaking("vq_final.wav"); }, [&] { escape(&f); })
            .then("ended", [&] { return f.PuzzleSolved && !f.Dropping; });
        RH_TRY_SCRIPT(script, 8000);

        QCOMPARE(rec->messageTexts(), QStringList(4, "Nenalezen zvuk: " + data.root + "/zvuky/vq_click.wav"));
        QCOMPARE(mostBoxes, 1);
        QVERIFY(dragOnAfterBox[0]);
        QVERIFY(cancelled);
        QVERIFY(dragOnAfterBox[1]);
        QVERIFY(followed);
        QVERIFY(f.BoardSolved());
        QCOMPARE(f.effectNames().count("vq_swap.wav"), 2);
        QVERIFY(f.effectNames().contains("vq_brav.wav"));
        QVERIFY(!f.Dragging && !f.puzz_swap->isVisible());
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        platform::setScreenCursor(platform::crDefault);
    }
};

QZ_TEST_MAIN(PuzzleInputTest)
#include "test_puzzle_input.moc"
