// Rhymes form loading: a choice loads the picture and its pieces, speaks the rhyme, shuffles the
// board visibly; a new choice interrupts the loading; closing during speech; a whole game.
#include "RhymesFixture.h"

#include "aviplay/AviPlay.h"
#include "platform/Cursors.h"
#include "platform/Pictures.h"
#include "shared/AVI_delp.h"
#include "support/DialogRecorder.h"

#include <QFile>

using namespace rhymestest;

namespace {

using Table = QList<QString>;  // PieceTable by column then row

// Flattens PieceTable column by column, so cell (c, r) lands at index (c - 1) * 4 + r - 1; column
// 2, row 3 goes to index 6. swapped and the tests' lists depend on this order.
Table tableOf(const Tform_tata& f)
{
    Table t;
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r)
            t << f.PieceTable[c][r];
    return t;
}

// The solved board: each cell holds its own identity, so cell (2, 1) holds "12" and the list runs
// "11", "21", "31", "41", "12", and so on.
Table orderedTable()
{
    Table t;
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r)
            t << identity(c, r);
    return t;
}

// Takes the table by value, so the caller's table is left unchanged and swaps can be chained.
// Swapping (1, 1) with (2, 1) exchanges indices 0 and 4.
Table swapped(Table t, int c1, int r1, int c2, int r2)
{
    std::swap(t[(c1 - 1) * 4 + r1 - 1], t[(c2 - 1) * 4 + r2 - 1]);
    return t;
}

// The hover sound of a clicked picture button may follow the click (its enter comes again).
QStringList withoutHover(QStringList names)
{
    // Every name starting with "vq_iko" is removed, since those sounds may or may not come after a
    // click. The remaining effects keep their order.
    names.removeIf([](const QString& n) { return n.startsWith("vq_iko"); });
    return names;
}

// Both sides of each picture comparison are converted to one format, so a loaded bitmap and a
// widget's picture are compared by their pixels alone.
QImage rgb(const QImage& i)
{
    return i.convertToFormat(QImage::Format_RGB32);
}

// Every cell shows the piece file of the identity it holds.
bool piecesMatch(const Tform_tata& f, const QString& root, int n)
{
    // For each cell, loads the piece file named by the identity the cell now holds; on picture 1
    // the identity "23" gives t1_23.bmp. Returns false at the first cell that differs.
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r) {
            const QImage want = platform::LoadPicture(root + QString("/obrazky/t%1_%2.bmp").arg(n).arg(f.PieceTable[c][r]));
            if (rgb(f.puzz[c][r]->picture()) != rgb(want))
                return false;
        }
    return true;
}

}  // namespace

// Each slot drives a real form through a Script and records the results. asked collects the
// argument of every Random call made through the scripted source.
class LoadTest : public QObject {
    Q_OBJECT

    TumbelData data;
    // Cleared in init, so each test counts only its own draws.
    QList<int> asked;

private slots:
    void initTestCase()
    {
        // The artwork is set up once, before any form is built. The demo data is written once for
        // the whole class, and every test depends on it.
        qzInitArtwork();
        QVERIFY(data.ok);
    }

    void init()
    {
        useData(data.root);
        // Every test sees the same screen, so the positions the form derives from it do not change
        // between runs.
        platform::overrideScreenSize(QSize(1024, 768));
        asked.clear();
    }

    void cleanup()
    {
        // The probe captures a form that is destroyed at the end of each test, and the random
        // source captures that test's script. Both are reset so a later test uses neither.
        PicBtnCmn::SetCursorProbe({});
        platform::setRandomSource({});
    }

    // From the choice to the solved board: picture, animations, rhyme, ordered board, prompt,
    // twenty scripted swaps shown one by one, two real drags, the ending and the replay.
    void aWholeGame()
    {
        // Twenty passes of four draws give 80 values. The first listed swap exchanges (1, 1) with
        // itself, so only the second and third change the board, and every later pass swaps a cell
        // with itself.
        platform::setRandomSource(qztest::scriptedRandom(shuffleScript({{1, 1, 1, 1}, {1, 1, 2, 1}, {3, 3, 4, 4}}), &asked));
        RecForm f;
        f.Show();
        followMouse(&f);

        // The step actions fill these snapshots and the checks run after the script. A QVERIFY
        // inside a lambda would only return from the lambda, not fail the test.
        struct AtRhyme {
            bool podklad = false, picture = false, piecesHidden = false, ordered = false, piecesOk = false;
            bool guideHidden = false, dadHidden = false, hintOff = false, shield400 = false, anim = false;
            QPoint a1, a2;
            QList<int> glyphs;
        } atRhyme;
        struct AtPrompt {
            bool piecesShown = false, arrows = false, ordered = false, shield = false;
        } atPrompt;
        // Only board states that differ from the previous sample are kept. Three real swaps would
        // still show two states, because the first one changes nothing.
        QList<Table> seen;  // board states seen while the form ran
        bool hiddenDuringShuffle = false;
        QTimer sampler;
        sampler.setInterval(5);
        connect(&sampler, &QTimer::timeout, this, [&] {
            // Samples only during the shuffle: the loading is busy and the prompt file is still
            // loaded but has stopped playing. The sampler ticks every 5 ms, so each swap that
            // stays on show long enough is recorded.
            if (!f.LoadBusy || f.speechName() != "vq_puzle.wav" || f.playing())
                return;
            // A single sample with any piece hidden marks the whole shuffle as having hidden
            // pieces.
            if (!f.allPiecesVisible())
                hiddenDuringShuffle = true;
            const Table t = tableOf(f);
            if (seen.isEmpty() || seen.last() != t)
                seen << t;
        });
        sampler.start();
        struct AtEnd {
            bool piecesHidden = false, shieldFull = false, hintOff = false, solved = false;
        } atEnd;

        // Esc cuts each speech short, so the script moves on without waiting for the sound to end.
        // Each step begins only after the step before it has begun.
        Script script;
        script.then("intro", [&] { return f.speaking("vq_uvod.wav"); }, [&] { escape(&f); })
            // The request timer rests until the click asks for a picture.
            .then("choice", [&] { return f.btn_obraz[1]->isVisible() && f.pozadavek->resting(); },
                  [&] { click(&f, f.btn_obraz[1]); })
            .then("rhyme", [&] { return f.speaking("vq_1.wav"); },
                  [&] {
                      atRhyme.podklad = f.podklad->isVisible();
                      atRhyme.picture = rgb(f.podklad->picture()) == rgb(platform::LoadPicture(data.root + "/obrazky/tata_1.bmp"));
                      atRhyme.piecesHidden = !f.anyPieceVisible();
                      atRhyme.ordered = tableOf(f) == orderedTable();
                      atRhyme.piecesOk = piecesMatch(f, data.root, 1);
                      atRhyme.guideHidden = !f.mluvici_mys->isVisible();
                      atRhyme.dadHidden = !f.hlavni_hrdinka->isVisible();
                      atRhyme.hintOff = !f.btn_showokpuzzle->isEnabled();
                      // The shield is 400 high while the picture loads. At the final speech it is
                      // checked for a height of 479.
                      atRhyme.shield400 = f.stit->isVisible() && f.stit->height() == 400;
                      atRhyme.anim = f.animace_1->Active() && f.animace_2->Active() && f.animace_1->isVisible();
                      atRhyme.a1 = f.animace_1->pos();
                      atRhyme.a2 = f.animace_2->pos();
                      // The glyph counts are expected to be 1 for the chosen first button and 5
                      // for the other five buttons.
                      for (int n = 1; n <= 6; ++n)
                          atRhyme.glyphs << f.btn_obraz[n]->numGlyphs();
                      escape(&f);
                  })
            .then("prompt", [&] { return f.speaking("vq_puzle.wav"); },
                  [&] {
                      atPrompt.piecesShown = f.allPiecesVisible();
                      // At the prompt the pieces show the arrow cursor. readyBoard instead sets
                      // cursor 12, the value used once the board is handed over.
                      atPrompt.arrows = platform::widgetCursor(f.puzz[2][3]) == platform::crArrow;
                      atPrompt.ordered = tableOf(f) == orderedTable();
                      atPrompt.shield = f.stit->isVisible() && f.stit->height() == 400;
                      escape(&f);
                  })
            .then("board", [&] { return f.PuzzleActive && !f.LoadBusy; },
                  [&] { drag(&f, f.cellCentre(2, 1), f.cellCentre(1, 1)); })
            .then("first fixed", [&] { return f.PieceTable[1][1] == "11" && !f.Dropping; },
                  [&] { drag(&f, f.cellCentre(4, 4) + QPoint(30, 20), f.cellCentre(3, 3) + QPoint(30, 20)); })
            .then("final speech", [&] { return f.speaking("vq_final.wav"); },
                  [&] {
                      // During the final speech the puzzle is solved but still in its drop state.
                      // The "ended" step waits until that state clears.
                      atEnd.piecesHidden = !f.anyPieceVisible();
                      atEnd.shieldFull = f.stit->isVisible() && f.stit->height() == 479;
                      atEnd.hintOff = !f.btn_showokpuzzle->isEnabled();
                      atEnd.solved = f.PuzzleSolved && f.Dropping;
                      escape(&f);
                  })
            .then("ended", [&] { return f.PuzzleSolved && !f.Dropping; });
        // Each step has 20 s to begin after the previous one. The whole game can therefore take
        // longer than 20 s in total.
        RH_TRY_SCRIPT(script, 20000);

        QVERIFY(atRhyme.podklad);
        QVERIFY(atRhyme.picture);
        QVERIFY(atRhyme.piecesHidden);
        QVERIFY(atRhyme.ordered);
        QVERIFY(atRhyme.piecesOk);
        QVERIFY(atRhyme.guideHidden);
        QVERIFY(atRhyme.dadHidden);
        QVERIFY(atRhyme.hintOff);
        QVERIFY(atRhyme.shield400);
        QVERIFY(atRhyme.anim);
        // Both animation positions share the vertical offset of 7 that cellCentre also adds.
        QCOMPARE(atRhyme.a1, QPoint(0 + 115, 7 + 50));
        QCOMPARE(atRhyme.a2, QPoint(0 + 320, 7 + 250));
        QCOMPARE(atRhyme.glyphs, QList<int>({1, 5, 5, 5, 5, 5}));
        QVERIFY(atPrompt.piecesShown);
        QVERIFY(atPrompt.arrows);
        QVERIFY(atPrompt.ordered);
        QVERIFY(atPrompt.shield);

        // The shuffle: 80 draws of Random(3999); each swap was on show before the next (the
        // Esc that cut the prompt also ended the first pause at once).
        QCOMPARE(asked.size(), 80);
        // Every draw asked Random for 3999. A draw for a value v is (v - 1) * 1000 + 500; for v =
        // 4 that gives 3500, and 3500 div 1000 + 1 = 4.
        QVERIFY(std::all_of(asked.begin(), asked.end(), [](int n) { return n == 3999; }));
        // The expected board states: after the swap of (1, 1) with (2, 1), then after the swap of
        // (3, 3) with (4, 4) as well.
        const Table one = swapped(orderedTable(), 1, 1, 2, 1);
        const Table two = swapped(one, 3, 3, 4, 4);
        QCOMPARE(seen, QList<Table>({one, two}));
        QVERIFY(!hiddenDuringShuffle);

        // The drags and the ending.
        QCOMPARE(tableOf(f), orderedTable());
        // The drag from (2, 1) to (1, 1) undoes the first real swap, and the drag from (4, 4) to
        // (3, 3) undoes the second. That leaves the ordered board, with each cell showing its own
        // piece.
        QVERIFY(piecesMatch(f, data.root, 1));
        QVERIFY(atEnd.piecesHidden);
        QVERIFY(atEnd.shieldFull);
        QVERIFY(atEnd.hintOff);
        QVERIFY(atEnd.solved);
        // Each drag adds one click sound and one swap sound, and the solved board adds the praise
        // at the end.
        QCOMPARE(withoutHover(f.effectNames()),
                 QStringList({"vq_click.wav", "vq_swap.wav", "vq_click.wav", "vq_swap.wav", "vq_brav.wav"}));
        QVERIFY(!f.stit->isVisible());
        QVERIFY(f.animace_1->Active());
        QVERIFY(f.animace_2->Active());
        QVERIFY(f.btn_showokpuzzle->isEnabled());
        // After the ending, the hint button shows the na_rty glyph instead of the na_puzzle glyph
        // that readyBoard gives it.
        QCOMPARE(rgb(f.btn_showokpuzzle->glyph()), rgb(f.na_rty->glyph()));
        QVERIFY(!f.Dragging);
        QVERIFY(!f.puzz_swap->isVisible());

        // The hint button now replays the rhyme as an effect.
        f.effects.clear();
        click(&f, f.btn_showokpuzzle);
        QCOMPARE(withoutHover(f.effectNames()), QStringList({"vq_1.wav"}));
        QCOMPARE(f.effects.last().flags, 1);
        QVERIFY(!f.anyPieceVisible());
    }

    // A choice during the rhyme ends it and restarts the loading with the new picture; a choice
    // during the shuffle stops it after the swap under way.
    void newChoiceInterruptsTheLoading()
    {
        // One pass of draws, giving the values 1, 2, 3 and 4 in order; 1500 div 1000 + 1 = 2.
        platform::setRandomSource(qztest::scriptedRandom({500, 1500, 2500, 3500}, &asked));
        RecForm f;
        f.Show();
        followMouse(&f);
        QStringList speeches;
        QTimer sampler;
        sampler.setInterval(5);
        connect(&sampler, &QTimer::timeout, this, [&] {
            // Adds a name when a new speech starts playing, so the same speech playing twice in a
            // row is listed once.
            if (f.playing() && (speeches.isEmpty() || speeches.last() != f.speechName()))
                speeches << f.speechName();
        });
        sampler.start();
        int askedAtClick = -1, askedAtRhyme3 = -1;
        QList<int> glyphsAt2;
        bool busyAt3 = false;

        Script script;
        script.then("intro", [&] { return f.speaking("vq_uvod.wav"); }, [&] { escape(&f); })
            .then("choice 1", [&] { return f.btn_obraz[1]->isVisible(); }, [&] { click(&f, f.btn_obraz[1]); })
            .then("rhyme 1", [&] { return f.speaking("vq_1.wav"); }, [&] { click(&f, f.btn_obraz[2]); })
            .then("rhyme 2", [&] { return f.speaking("vq_2.wav"); },
                  [&] {
                      for (int n = 1; n <= 6; ++n)
                          glyphsAt2 << f.btn_obraz[n]->numGlyphs();
                      escape(&f);
                  })
            .then("prompt", [&] { return f.speaking("vq_puzle.wav"); }, [&] { escape(&f); })
            .then("shuffling", [&] { return asked.size() >= 8; },
                  [&] {
                      // Eight draws means the shuffle has finished at least two passes of four.
                      askedAtClick = asked.size();
                      click(&f, f.btn_obraz[3]);
                  })
            .then("rhyme 3", [&] { return f.speaking("vq_3.wav"); },
                  [&] {
                      askedAtRhyme3 = asked.size();
                      // When the third rhyme begins, the loading must be busy with picture 3 and
                      // the board must not be handed over yet.
                      busyAt3 = f.LoadBusy && f.CurrentPicture == 3 && !f.PuzzleActive;
                      click(&f, f.BTN_Konec);
                  })
            .then("closed", [&] { return !f.isVisible() && !f.LoadBusy; });
        RH_TRY_SCRIPT(script, 20000);

        QCOMPARE(speeches.mid(0, 5), QStringList({"vq_uvod.wav", "vq_1.wav", "vq_2.wav", "vq_puzle.wav", "vq_3.wav"}));
        QCOMPARE(glyphsAt2, QList<int>({5, 1, 5, 5, 5, 5}));
        // The shuffle can stop only at a pass boundary, and at most one more pass may run after
        // the click. With 9 draws at the click, 12 is the only count that passes.
        QVERIFY(askedAtRhyme3 % 4 == 0);
        QVERIFY2(askedAtRhyme3 >= askedAtClick && askedAtRhyme3 <= askedAtClick + 4,
                 qPrintable(QString("%1 %2").arg(askedAtClick).arg(askedAtRhyme3)));
        // Fewer than 80 draws means the twenty passes did not all run.
        QVERIFY(askedAtRhyme3 < 80);
        QVERIFY(busyAt3);
        // The form is closed during the third rhyme, so that picture never reaches its shuffle and
        // no draws are added after the rhyme.
        QCOMPARE(asked.size(), askedAtRhyme3);  // no shuffle for the picture that was closed
    }

    // However the form is closed during a speech, the speech stops and the loading returns
    // without going on to the next speech or the shuffle.
    void closingDuringSpeech_data()
    {
        // Each of two ways of closing is tried during each of two speeches.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("during");
        QTest::newRow("end button, rhyme") << "button" << "vq_1.wav";
        QTest::newRow("window, rhyme") << "window" << "vq_1.wav";
        QTest::newRow("end button, prompt") << "button" << "vq_puzle.wav";
        QTest::newRow("window, prompt") << "window" << "vq_puzle.wav";
    }

    void closingDuringSpeech()
    {
        QFETCH(QString, how);
        QFETCH(QString, during);
        platform::setRandomSource(qztest::scriptedRandom({500}, &asked));
        RecForm f;
        f.Show();
        followMouse(&f);
        Script script;
        script.then("intro", [&] { return f.speaking("vq_uvod.wav"); }, [&] { escape(&f); })
            .then("choice", [&] { return f.btn_obraz[1]->isVisible(); }, [&] { click(&f, f.btn_obraz[1]); });
        // The prompt follows only the rhyme, so for the prompt rows the rhyme is cut short with
        // Esc first.
        if (during == "vq_puzle.wav")
            script.then("rhyme", [&] { return f.speaking("vq_1.wav"); }, [&] { escape(&f); });
        script
            .then("speech", [&] { return f.speaking(during); },
                  [&] {
                      if (how == "button")
                          click(&f, f.BTN_Konec);
                      else
                          f.close();
                  })
            .then("closed", [&] { return !f.isVisible() && !f.LoadBusy; });
        RH_TRY_SCRIPT(script, 20000);

        // The speech file stays loaded but has stopped. No draw was asked for, so the shuffle
        // never started.
        QVERIFY(f.ClosingRequested);
        QCOMPARE(f.speechName(), during);
        QVERIFY(f.WavPlayer->Mode() != platform::TMediaPlayer::mpPlaying);
        QVERIFY(asked.isEmpty());
        QVERIFY(!f.PuzzleActive);
        QVERIFY(!f.btn_obraz[1]->isVisible());
        // Restores the default screen cursor, so the next test does not start with whatever cursor
        // the closed form left.
        platform::setScreenCursor(platform::crDefault);
    }

    // The end button during the shuffle stops it after the swap under way.
    void endButtonDuringTheShuffle()
    {
        // One pass of four draws is scripted, giving the values 1, 2, 3 and 4 in order.
        platform::setRandomSource(qztest::scriptedRandom({500, 1500, 2500, 3500}, &asked));
        RecForm f;
        f.Show();
        followMouse(&f);
        int askedAtClick = -1;
        Script script;
        script.then("intro", [&] { return f.speaking("vq_uvod.wav"); }, [&] { escape(&f); })
            .then("choice", [&] { return f.btn_obraz[4]->isVisible(); }, [&] { click(&f, f.btn_obraz[4]); })
            .then("rhyme", [&] { return f.speaking("vq_4.wav"); }, [&] { escape(&f); })
            .then("prompt", [&] { return f.speaking("vq_puzle.wav"); }, [&] { escape(&f); })
            .then("shuffling", [&] { return asked.size() >= 12; },
                  [&] {
                      // Twelve draws means at least three passes had been drawn when the end
                      // button was clicked.
                      askedAtClick = asked.size();
                      click(&f, f.BTN_Konec);
                  })
            .then("closed", [&] { return !f.isVisible() && !f.LoadBusy; });
        RH_TRY_SCRIPT(script, 20000);
        // At most the pass under way at the click is completed, and the shuffle stops before all
        // twenty passes.
        QVERIFY(asked.size() <= askedAtClick + 4);
        QVERIFY(asked.size() < 80);
        QVERIFY(!f.PuzzleActive);
        QVERIFY(tableOf(f) != orderedTable());  // left half shuffled
        platform::setScreenCursor(platform::crDefault);
    }

    // The dormant text page: a picture chosen in text mode shows the text page with its rhyme and
    // the whole picture under the board; the text button works only while the rhyme plays, and
    // stays off during the puzzle.
    void textModeLoading()
    {
        // Every draw selects 1, so each pass swaps (1, 1) with itself and the board stays in
        // order.
        platform::setRandomSource(qztest::scriptedRandom(shuffleScript({}), &asked));
        RecForm f;
        f.Show();
        followMouse(&f);
        bool textShown = false, textButtonOn = false, textButtonOffAtPrompt = false;
        Script script;
        script.then("intro", [&] { return f.speaking("vq_uvod.wav"); }, [&] {
                  // Text mode is chosen before the click, by clearing the saved picture mode while
                  // the introduction plays.
                  f.SavedPictureMode = false;
                  escape(&f);
              })
            .then("choice", [&] { return f.btn_obraz[5]->isVisible(); }, [&] { click(&f, f.btn_obraz[5]); })
            .then("rhyme", [&] { return f.speaking("vq_5.wav"); },
                  [&] {
                      // The text page is the tata_5_c.bmp file. The board's own background,
                      // checked at the end, is tata_5.bmp.
                      textShown = rgb(f.podklad->picture()) == rgb(platform::LoadPicture(data.root + "/obrazky/tata_5_c.bmp"));
                      textButtonOn = f.btn_text->isEnabled() && !f.PictureMode;
                      escape(&f);
                  })
            .then("prompt", [&] { return f.speaking("vq_puzle.wav"); },
                  [&] {
                      textButtonOffAtPrompt = !f.btn_text->isEnabled();
                      escape(&f);
                  })
            .then("shuffle", [&] { return f.delay_qz->enabled() && f.wav_spoustec->resting(); })
            .then("board", [&] { return f.PuzzleActive && !f.LoadBusy; });
        RH_TRY_SCRIPT(script, 20000);
        QVERIFY(textShown);
        QVERIFY(textButtonOn);
        QVERIFY(textButtonOffAtPrompt);
        // The board began while the hover timer rested: the text button is still kept off while
        // the board is played.
        f.btn_text->setEnabled(true);
        // The button is switched on by hand, and the form must switch it off again within 2 s
        // while the board is played.
        QZ_TRY_VERIFY_WITH_TIMEOUT(!f.btn_text->isEnabled(), 2000);
        QCOMPARE(rgb(f.podklad->picture()), rgb(platform::LoadPicture(data.root + "/obrazky/tata_5.bmp")));
        QCOMPARE(rgb(f.btn_text->glyph()), rgb(f.na_obrazek->glyph()));
    }

    // Missing piece files leave empty cells that still hold their identities: the board stays
    // complete, and a board that the shuffle left in order is solved at the first drop.
    void missingPiecesLeaveASolvableBoard()
    {
        // Each test writes its own data copy, so the files removed here leave the shared data
        // untouched. The two removed files are pieces of picture 2.
        QTemporaryDir dir;
        const QString root = dir.path() + "/_tumbel";
        QVERIFY(qztest::writeDemoData(dir.path(), {"_tumbel/"}));
        QVERIFY(QFile::remove(root + "/obrazky/t2_23.bmp"));
        QVERIFY(QFile::remove(root + "/obrazky/t2_41.bmp"));
        useData(root);
        platform::setRandomSource(qztest::scriptedRandom(shuffleScript({}), &asked));
        // Records any dialogs the form shows. The test expects none to be shown.
        qztest::ScopedDialogRecorder rec;

        RecForm f;
        f.Show();
        followMouse(&f);
        Table atBoard;
        bool blank = false;
        Script script;
        script.then("intro", [&] { return f.speaking("vq_uvod.wav"); }, [&] { escape(&f); })
            .then("choice", [&] { return f.btn_obraz[2]->isVisible(); }, [&] { click(&f, f.btn_obraz[2]); })
            .then("rhyme", [&] { return f.speaking("vq_2.wav"); }, [&] { escape(&f); })
            .then("prompt", [&] { return f.speaking("vq_puzle.wav"); }, [&] { escape(&f); })
            .then("board", [&] { return f.PuzzleActive && !f.LoadBusy; },
                  [&] {
                      atBoard = tableOf(f);
                      // Cell (3, 2) holds the identity "23", whose piece file was removed. Its
                      // picture must not be null, and the corners (0, 0) and (159, 99) of the 160
                      // by 100 cell must both have the form's fill colour.
                      const QImage cell = rgb(f.puzz[3][2]->picture());
                      blank = !cell.isNull() && cell.pixel(0, 0) == cell.pixel(159, 99)
                              && cell.pixel(0, 0) == platform::colorFromValue(14721088).rgb();
                      // Dropped on the gap between the first two columns: a bad drop.
                      drag(&f, f.cellCentre(1, 1), f.cellCentre(1, 1) + QPoint(80, 0));
                  })
            .then("final speech", [&] { return f.speaking("vq_final.wav"); }, [&] { escape(&f); })
            .then("ended", [&] { return f.PuzzleSolved && !f.Dropping; });
        RH_TRY_SCRIPT(script, 20000);

        // The self-swaps leave the board in order. The bad drop therefore still ends the game, and
        // the praise follows the bad-drop sound.
        QCOMPARE(atBoard, orderedTable());
        QVERIFY(blank);
        QCOMPARE(withoutHover(f.effectNames()), QStringList({"vq_click.wav", "vq_bad.wav", "vq_brav.wav"}));
        // No dialog is shown for the missing piece files.
        QVERIFY(rec->calls.isEmpty());  // missing pieces are not reported
    }
};

QZ_TEST_MAIN(LoadTest)
#include "test_load.moc"
