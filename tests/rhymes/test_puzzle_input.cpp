// Rhymes puzzle under a message box: a box that opens during the press of a piece takes the mouse,
// so no drag is left behind it.
#include "RhymesFixture.h"

#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "support/DialogRecorder.h"
#include "support/ScreenMouse.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

using namespace rhymestest;

namespace {

// The click effect is missing once: its message box opens inside the press of a piece.
class MissingClickForm : public RecForm {
public:
    int boxes = 0;

protected:
    void PlayEffect(const QString& path, int flags) override
    {
        RecForm::PlayEffect(path, flags);
        if (path.endsWith(QStringLiteral("vq_click.wav")) && boxes++ == 0)
            platform::ShowMessage(QStringLiteral("Nenalezen zvuk: ") + path);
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
        useData(data.root);
        platform::overrideScreenSize(QSize(1024, 768));
    }

    // The child presses a piece, the box comes up, the button is released over the box and OK is
    // clicked. The drag ends with the box: moving on and clicking another cell swaps nothing.
    void boxDuringAPressEndsTheDrag()
    {
        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        qztest::ScreenMouse mouse;
        MissingClickForm f;
        f.starter->setEnabled(false);
        f.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r) {
                f.PieceTable[c][r] = identity(c, r);
                f.puzz[c][r]->show();
            }
        f.PuzzleActive = true;
        const QPoint first = f.mapToGlobal(f.cellCentre(1, 1));
        const QPoint other = f.mapToGlobal(f.cellCentre(3, 2));

        rec->onCall = [&](const qztest::DialogCall&) {
            mouse.release(first);
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            mouse.click(qztest::ScreenMouse::centre(box->button(QMessageBox::Ok)));
        };
        mouse.move(first);
        mouse.press(first);
        QCOMPARE(rec->calls.size(), 1);
        QVERIFY(!f.Dragging);
        QVERIFY(!f.puzz_swap->isVisible());
        QCOMPARE(platform::screenCursor(), int(platform::crDefault));

        mouse.move((first + other) / 2);
        mouse.move(other);
        mouse.click(other);
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r)
                QCOMPARE(f.PieceTable[c][r], identity(c, r));
        QVERIFY(!f.Dragging && !f.Dropping);
        QVERIFY(!f.puzz_swap->isVisible());
        QCOMPARE(f.effectNames().count(QStringLiteral("vq_swap.wav")), 0);
    }
};

QZ_TEST_MAIN(PuzzleInputTest)
#include "test_puzzle_input.moc"
