// Rhymes puzzle played by mouse alone with one of its sounds missing: every box the missing sound
// brings is answered by a click at its OK button, and the board is put together to its end.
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

// The missing sound goes the real way (a box); the other effects are recorded.
class MissingSoundForm : public RecForm {
public:
    QString missing;

protected:
    void PlayEffect(const QString& path, int flags) override
    {
        RecForm::PlayEffect(path, flags);
        if (path.endsWith(QLatin1Char('/') + missing))
            Tform_tata::PlayEffect(path, flags);
    }
};

// Moves a file away for the life of the object.
struct FileAway {
    QString path;
    bool ok;
    explicit FileAway(const QString& p) : path(p), ok(QFile::rename(p, p + ".away")) {}
    ~FileAway() { QFile::rename(path + ".away", path); }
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

    // Four pairs of pieces out of place and one drop on a gap between cells. With the click sound
    // missing each press brings a box: the child lets go over it and clicks OK; the piece is held
    // (its image follows the pointer) and her next click drops it.
    void boardSolvedByMouseWithASoundMissing_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("boxes");
        const QString missing = "Nenalezen zvuk: ";
        QTest::newRow("click") << "vq_click.wav" << missing << 5;
        QTest::newRow("swap") << "vq_swap.wav" << missing << 4;
        QTest::newRow("bad") << "vq_bad.wav" << missing << 1;
        QTest::newRow("praise") << "vq_brav.wav" << missing << 1;
        QTest::newRow("final speech") << "vq_final.wav" << "Nenalez soubor s finalnim podekovanim" << 1;
    }
    void boardSolvedByMouseWithASoundMissing()
    {
        QFETCH(QString, sound);
        QFETCH(QString, message);
        QFETCH(int, boxes);
        FileAway away(data.root + "/zvuky/" + sound);
        QVERIFY(away.ok);
        if (message.endsWith(' '))
            message += away.path;

        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        qztest::ScreenMouse mouse;
        MissingSoundForm f;
        f.missing = sound;
        readyBoard(f, data.root, 3, {{1, 1, 2, 2}, {3, 3, 4, 4}, {1, 4, 4, 1}, {2, 3, 3, 2}});
        const auto at = [&](int c, int r) { return f.mapToGlobal(f.cellCentre(c, r)); };

        bool held = false;    // the child holds the mouse button down
        bool acting = false;  // a drag is under way (the steps' timer also fires inside its boxes)
        int mostBoxes = 0, heldAfterBox = 0, followedAfterBox = 0;
        rec->onCall = [&](const qztest::DialogCall&) {
            mostBoxes = std::max(mostBoxes, qztest::openMessageBoxes());
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            if (held) {
                mouse.release(mouse.pos());
                held = false;
            }
            mouse.click(qztest::ScreenMouse::centre(box->button(QMessageBox::Ok)));
        };
        // Press at from, drag to to and let go there; a press whose box made her let go ends with
        // a click at to.
        const auto drag = [&](QPoint from, QPoint to) {
            acting = true;
            mouse.move(from);
            held = true;
            mouse.press(from);
            if (!held) {
                heldAfterBox += f.Dragging && f.puzz_swap->isVisible();
                mouse.move((from + to) / 2);
                followedAfterBox += f.puzz_swap->pos() != f.Piece(f.DragTag / 10, f.DragTag % 10)->pos();
                mouse.move(to);
                mouse.click(to);
                acting = false;
                return;
            }
            mouse.move((from + to) / 2);
            mouse.move(to);
            held = false;
            mouse.release(to);
            acting = false;
        };
        // The next drag puts the first piece out of place home.
        const auto solveOne = [&] {
            for (int r = 1; r <= 4; ++r)
                for (int c = 1; c <= 4; ++c)
                    if (f.PieceTable[c][r] != identity(c, r))
                        for (int c2 = 1; c2 <= 4; ++c2)
                            for (int r2 = 1; r2 <= 4; ++r2)
                                if (f.PieceTable[c2][r2] == identity(c, r))
                                    return drag(at(c2, r2), at(c, r));
        };
        const auto idle = [&] { return !acting && !f.Dragging && !f.Dropping; };
        Script script;
        // Onto the gap between the first two columns: the bad drop.
        script.then("bad drop", idle, [&] { drag(at(1, 1), at(1, 1) + QPoint(80, 0)); });
        for (int i = 1; i <= 4; ++i)
            script.then(QString("drag %1").arg(i), idle, solveOne);
        script.then("solved", [&] { return f.PuzzleSolved; })
            .then("final speech skipped by a click", [&] { return f.speaking("vq_final.wav") || !f.Dropping; },
                  [&] {
                      if (f.speaking("vq_final.wav"))
                          mouse.click(at(2, 2));
                  })
            .then("ended", [&] { return f.PuzzleSolved && !f.Dropping; });
        RH_TRY_SCRIPT(script, 8000);

        QCOMPARE(rec->messageTexts(), QStringList(boxes, message));
        QCOMPARE(mostBoxes, 1);
        QVERIFY(f.BoardSolved());
        QCOMPARE(f.effectNames().count("vq_click.wav"), 5);
        QCOMPARE(f.effectNames().count("vq_bad.wav"), 1);
        QCOMPARE(f.effectNames().count("vq_swap.wav"), 4);
        QCOMPARE(f.effectNames().count("vq_brav.wav"), 1);
        QCOMPARE(heldAfterBox, sound == "vq_click.wav" ? 5 : 0);
        QCOMPARE(followedAfterBox, heldAfterBox);
        QVERIFY(!f.Dragging && !f.puzz_swap->isVisible());
        QVERIFY(f.btn_showokpuzzle->isEnabled());
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        platform::setScreenCursor(platform::crDefault);
    }
};

QZ_TEST_MAIN(PuzzleInputTest)
#include "test_puzzle_input.moc"
