// Rhymes puzzle play: drop bands, dragging with the real mouse, the drop rules, the hint, the
// text page and a picture request during the final speech.
#include "RhymesFixture.h"

#include "aviplay/AviPlay.h"
#include "platform/Cursors.h"
#include "platform/Pictures.h"
#include "shared/AVI_delp.h"
#include "support/DialogRecorder.h"

#include <QFile>

using namespace rhymestest;

namespace {

QImage rgb(const QImage& i)
{
    return i.convertToFormat(QImage::Format_RGB32);
}

QStringList tableOf(const Tform_tata& f)
{
    QStringList t;
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r)
            t << f.PieceTable[c][r];
    return t;
}

}  // namespace

class PuzzleTest : public QObject {
    Q_OBJECT

    TumbelData data;

    void readyBoard(RecForm& f, int n, const QList<QList<int>>& swaps) { rhymestest::readyBoard(f, data.root, n, swaps); }

private slots:
    void initTestCase()
    {
        qzInitArtwork();
        QVERIFY(data.ok);
    }

    void init()
    {
        useData(data.root);
        platform::overrideScreenSize(QSize(1024, 768));
        platform::setScreenCursor(platform::crDefault);
    }

    void cleanup() { PicBtnCmn::SetCursorProbe({}); }

    void dropBands_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("-61") << -61 << 0 << 0;
        QTest::newRow("-60") << -60 << 1 << 1;
        QTest::newRow("50") << 50 << 1 << 1;
        QTest::newRow("55") << 55 << 1 << 0;
        QTest::newRow("60") << 60 << 1 << 2;
        QTest::newRow("61") << 61 << 0 << 2;
        QTest::newRow("99") << 99 << 0 << 2;
        QTest::newRow("100") << 100 << 2 << 2;
        QTest::newRow("155") << 155 << 2 << 0;
        QTest::newRow("230") << 230 << 2 << 3;
        QTest::newRow("255") << 255 << 0 << 0;
        QTest::newRow("260") << 260 << 3 << 4;
        QTest::newRow("310") << 310 << 3 << 4;
        QTest::newRow("360") << 360 << 3 << 4;
        QTest::newRow("361") << 361 << 3 << 0;
        QTest::newRow("400") << 400 << 0 << 0;
        QTest::newRow("420") << 420 << 4 << 0;
        QTest::newRow("540") << 540 << 4 << 0;
        QTest::newRow("541") << 541 << 0 << 0;
        QTest::newRow("610") << 610 << 0 << 0;
    }

    void dropBands()
    {
        QFETCH(int, value);
        QFETCH(int, column);
        QFETCH(int, row);
        QCOMPARE(DropColumn(value), column);
        QCOMPARE(DropRow(value), row);
    }

    // The drag image follows the grabbed point, stops at left 610 and top 310, and the drop is
    // judged by where it lies.
    void drops_data()
    {
        QTest::addColumn<QPoint>("fromCell");  // column, row
        QTest::addColumn<QPoint>("grab");      // press point inside the piece
        QTest::addColumn<QPoint>("by");        // mouse travel
        QTest::addColumn<QPoint>("target");    // cell swapped with, (0, 0) none
        QTest::addColumn<QStringList>("effects");
        const QStringList bad{"vq_click.wav", "vq_bad.wav"}, swap{"vq_click.wav", "vq_swap.wav"};
        QTest::newRow("press and release") << QPoint(2, 2) << QPoint(80, 50) << QPoint(0, 0) << QPoint(0, 0) << QStringList{"vq_click.wav"};
        QTest::newRow("small move stays home") << QPoint(2, 2) << QPoint(80, 50) << QPoint(25, 20) << QPoint(0, 0) << QStringList{"vq_click.wav"};
        QTest::newRow("onto a neighbour") << QPoint(2, 2) << QPoint(80, 50) << QPoint(160, 0) << QPoint(3, 2) << swap;
        QTest::newRow("onto the gap") << QPoint(1, 1) << QPoint(80, 50) << QPoint(80, 0) << QPoint(0, 0) << bad;
        QTest::newRow("right edge stops at 610") << QPoint(4, 1) << QPoint(10, 50) << QPoint(149, 0) << QPoint(0, 0) << bad;
        QTest::newRow("bottom stops in row 4") << QPoint(2, 2) << QPoint(80, 50) << QPoint(0, 300) << QPoint(2, 4) << swap;
        QTest::newRow("beyond the top left") << QPoint(2, 2) << QPoint(80, 50) << QPoint(-300, -200) << QPoint(0, 0) << bad;
    }

    void drops()
    {
        QFETCH(QPoint, fromCell);
        QFETCH(QPoint, grab);
        QFETCH(QPoint, by);
        QFETCH(QPoint, target);
        QFETCH(QStringList, effects);
        RecForm f;
        readyBoard(f, 3, {{4, 4, 4, 3}});
        const QStringList before = tableOf(f);
        const QImage fromPicture = rgb(f.Piece(fromCell.x(), fromCell.y())->picture());

        QWindow* w = f.windowHandle();
        const QPoint from = f.Piece(fromCell.x(), fromCell.y())->pos() + grab;
        moveMouse(&f, from);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        QVERIFY(f.Dragging);
        QVERIFY(f.puzz_swap->isVisible());
        QCOMPARE(rgb(f.puzz_swap->picture()), fromPicture);
        QCOMPARE(platform::screenCursor(), 11);
        moveMouse(&f, from + by / 2);
        moveMouse(&f, from + by);
        const QPoint piece = f.Piece(fromCell.x(), fromCell.y())->pos();
        QPoint mouse = from + by;
        mouse.setX(mouse.x() < 5 ? 0 : mouse.x());
        mouse.setY(mouse.y() < 5 ? 0 : mouse.y());
        QCOMPARE(from - piece, grab);
        QCOMPARE(f.puzz_swap->pos(), QPoint(std::min(mouse.x() - grab.x(), 610), std::min(mouse.y() - grab.y(), 310)));
        QTest::mouseRelease(w, Qt::LeftButton, {}, from + by);

        QCOMPARE(f.effectNames(), effects);
        QStringList want = before;
        if (target != QPoint(0, 0)) {
            const int a = (fromCell.x() - 1) * 4 + fromCell.y() - 1, b = (target.x() - 1) * 4 + target.y() - 1;
            std::swap(want[a], want[b]);
            QCOMPARE(rgb(f.Piece(target.x(), target.y())->picture()), fromPicture);
        }
        QCOMPARE(tableOf(f), want);
        QVERIFY(!f.puzz_swap->isVisible());
        QVERIFY(!f.Dragging);
        QVERIFY(!f.Dropping);
        QVERIFY(!f.PuzzleSolved);
        QCOMPARE(platform::screenCursor(), int(platform::crDefault));
    }

    // Only the release of a drag drops: a press made before the board was handed over, or a
    // second button released during a drag, swaps nothing further.
    void releaseWithoutADragSwapsNothing()
    {
        RecForm f;
        readyBoard(f, 5, {{4, 4, 4, 3}});
        const QStringList before = tableOf(f);
        QWindow* w = f.windowHandle();

        f.PuzzleActive = false;
        moveMouse(&f, f.cellCentre(2, 2));
        QTest::mousePress(w, Qt::LeftButton, {}, f.cellCentre(2, 2));
        QVERIFY(!f.Dragging);
        f.PuzzleActive = true;
        f.puzz_swap->move(320, 107);  // where an earlier drag left the image: over cell (3, 2)
        moveMouse(&f, f.cellCentre(3, 2));
        QTest::mouseRelease(w, Qt::LeftButton, {}, f.cellCentre(3, 2));
        QCOMPARE(tableOf(f), before);
        QVERIFY(f.effects.isEmpty());

        // Left press, right press and release (the drop), then the left release.
        QTest::mousePress(w, Qt::LeftButton, {}, f.cellCentre(3, 2));
        moveMouse(&f, f.cellCentre(3, 3));
        QTest::mousePress(w, Qt::RightButton, {}, f.cellCentre(3, 3));
        QTest::mouseRelease(w, Qt::RightButton, {}, f.cellCentre(3, 3));
        QStringList once = before;
        std::swap(once[(3 - 1) * 4 + 1], once[(3 - 1) * 4 + 2]);
        QCOMPARE(tableOf(f), once);
        QTest::mouseRelease(w, Qt::LeftButton, {}, f.cellCentre(3, 3));
        QCOMPARE(tableOf(f), once);
        QCOMPARE(f.effectNames(), QStringList({"vq_click.wav", "vq_swap.wav"}));
    }

    // The hint hides the pieces until its timer ends or the mouse leaves the button.
    void hint()
    {
        RecForm f;
        readyBoard(f, 2, {{1, 1, 2, 2}});
        click(&f, f.btn_showokpuzzle);
        QVERIFY(!f.anyPieceVisible());
        QVERIFY(f.zhases_napovedy->enabled());
        QVERIFY(f.effects.isEmpty());

        moveMouse(&f, f.cellCentre(2, 2));  // off the button: the hover tick reports the exit
        QZ_TRY_VERIFY(f.allPiecesVisible());
        QVERIFY(!f.zhases_napovedy->enabled());

        click(&f, f.btn_showokpuzzle);
        QVERIFY(!f.anyPieceVisible());
        f.zhases_napovedy->setInterval(30);
        QZ_TRY_VERIFY(f.allPiecesVisible());
        QVERIFY(!f.zhases_napovedy->enabled());

        // Whenever the board is not solved, the end of a hint shows the pieces, also when no
        // hint was running; a solved board keeps them hidden.
        const auto hidePieces = [&f] {
            for (int c = 1; c <= 4; ++c)
                for (int r = 1; r <= 4; ++r)
                    f.puzz[c][r]->hide();
        };
        click(&f, f.btn_showokpuzzle);
        f.PuzzleActive = false;
        f.zhases_napovedyTimer();
        QVERIFY(f.allPiecesVisible());
        hidePieces();
        f.btn_showokpuzzleMouseExit();
        QVERIFY(f.allPiecesVisible());
        f.PuzzleSolved = true;
        hidePieces();
        f.btn_showokpuzzleMouseExit();
        QVERIFY(!f.anyPieceVisible());
    }

    // A second click on the hint button while the hint runs does not lengthen it (nor flash the
    // pieces): the pieces come back when the time of the first click is up.
    void secondHintClickDoesNotExtendTheHint()
    {
        RecForm f;
        readyBoard(f, 2, {{1, 1, 2, 2}});
        f.zhases_napovedy->setInterval(1000);
        int pieceShown = 0;
        struct ShowCounter : QObject {
            int* count;
            explicit ShowCounter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Show)
                    ++*count;
                return false;
            }
        } counter(&pieceShown);
        f.puzz[3][3]->installEventFilter(&counter);

        QElapsedTimer sinceFirst;
        click(&f, f.btn_showokpuzzle);
        sinceFirst.start();
        QVERIFY(!f.anyPieceVisible());
        QVERIFY(waitFor([&] { return sinceFirst.elapsed() >= 500; }, 2000));
        click(&f, f.btn_showokpuzzle);
        QCOMPARE(pieceShown, 0);
        QVERIFY(!f.anyPieceVisible());
        QZ_TRY_VERIFY_WITH_TIMEOUT(f.allPiecesVisible(), 3000);
        // A restarted hint would end 1000 ms after the second click, 1500 ms after the first.
        QVERIFY2(sinceFirst.elapsed() < 1400, qPrintable(QString::number(sinceFirst.elapsed())));
        f.puzz[3][3]->removeEventFilter(&counter);
    }

    void textPage()
    {
        qztest::ScopedDialogRecorder rec;
        RecForm f;
        readyBoard(f, 4, {{1, 1, 2, 2}});
        const QImage whole = rgb(platform::LoadPicture(data.root + "/obrazky/tata_4.bmp"));
        const QImage text = rgb(platform::LoadPicture(data.root + "/obrazky/tata_4_c.bmp"));
        QVERIFY(!f.btn_text->isVisible());

        f.btn_textClick();
        QVERIFY(!f.PictureMode);
        QVERIFY(!f.SavedPictureMode);
        QCOMPARE(rgb(f.podklad->picture()), text);
        QCOMPARE(rgb(f.btn_text->glyph()), rgb(f.na_obrazek->glyph()));
        f.btn_textClick();
        QVERIFY(f.PictureMode);
        QCOMPARE(rgb(f.podklad->picture()), whole);
        QCOMPARE(rgb(f.btn_text->glyph()), rgb(f.na_text->glyph()));
        QVERIFY(!f.animace_1->Active());

        // Solved: the picture page brings the animations back.
        f.PuzzleSolved = true;
        f.btn_textClick();
        f.btn_textClick();
        QVERIFY(f.animace_1->Active());
        QVERIFY(f.animace_2->Active());

        // While the board is played the text button is kept off.
        f.PuzzleSolved = false;
        f.btn_text->setEnabled(true);
        f.wav_spoustecTimer();
        QVERIFY(!f.btn_text->isEnabled());

        QVERIFY(QFile::remove(data.root + "/obrazky/tata_4_c.bmp"));
        f.btn_textClick();
        QCOMPARE(rec->messageTexts(), QStringList({"Nenalezen obrazek " + data.root + "/obrazky/tata_4_c.bmp"}));
        QCOMPARE(rgb(f.podklad->picture()), whole);
        QVERIFY(QFile::copy(data.root + "/obrazky/tata_4.bmp", data.root + "/obrazky/tata_4_c.bmp"));
    }

    // A picture chosen during the final speech ends it; the ending is finished before the new
    // picture loads.
    void choiceDuringTheFinalSpeech()
    {
        RecForm f;
        readyBoard(f, 1, {{1, 2, 2, 2}});
        bool droppingAtLoad = true, solvedAtLoad = true, praised = false;
        Script script;
        script.then("solve", [] { return true; }, [&] { drag(&f, f.cellCentre(2, 2), f.cellCentre(1, 2)); })
            .then("final speech", [&] { return f.speaking("vq_final.wav"); }, [&] { click(&f, f.btn_obraz[6]); })
            .then("loading", [&] { return f.LoadBusy && f.CurrentPicture == 6; },
                  [&] {
                      droppingAtLoad = f.Dropping;
                      solvedAtLoad = f.PuzzleSolved;
                      praised = f.effectNames().contains("vq_brav.wav");
                      click(&f, f.BTN_Konec);
                  })
            .then("closed", [&] { return !f.isVisible() && !f.LoadBusy; });
        RH_TRY_SCRIPT(script, 20000);
        QVERIFY(!droppingAtLoad);
        QVERIFY(!solvedAtLoad);
        QVERIFY(praised);
        platform::setScreenCursor(platform::crDefault);
    }
};

QZ_TEST_MAIN(PuzzleTest)
#include "test_puzzle.moc"
