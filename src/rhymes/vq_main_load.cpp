// vq_main_load: the picture request, the loading of a picture with its rhyme, and the shuffle.
#include "rhymes/vq_main.h"
#include "platform/Errors.h"

#include "aviplay/AviPlay.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Paths.h"
#include "platform/Pictures.h"
#include "platform/Random.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

using platform::TImage;
using PicBtn::TPictureButton;

namespace {

// Where the two animations of each picture lie over the whole picture (left, top offsets).
struct Placement {
    // Offsets in pixels from the top-left of podklad. Row n belongs to picture n, and row 0 is
    // never read because only 1..6 index the table. For example, picture 1 with podklad at (10,
    // 20) puts animace_1 at (125, 70) and animace_2 at (330, 270).
    int l1, t1, l2, t2;
};
constexpr Placement kPlacements[7] = {
    {0, 0, 0, 0},
    {115, 50, 320, 250},
    {35, 0, 100, 200},
    {260, 30, 420, 130},
    {95, 45, 450, 200},
    {120, 20, 390, 135},
    {120, 25, 280, 140},
};

// One shuffle draw: 1..4, the value 4 coming a little less often than the others.
int drawCell()
{
    return platform::Random(3999) / 1000 + 1;
}

}  // namespace

void Tform_tata::btn_obraz1Click(TPictureButton* sender)
{
    // A sender without a Tag becomes request 0. Clicks are ignored while starter runs. Otherwise
    // the request is only recorded here and pozadavek starts it, so a click during a load makes
    // the load's next checkpoint abort, and the new picture loads afterwards.
    const int n = sender ? sender->tag() : 0;
    if (starter->enabled())
        return;
    LastKey = 1;
    SkipWait = false;
    StopAnimations();
    RequestedPicture = std::uint8_t(n);
    platform::IgnoreErrors([&] {
        StopSound();
    });
    pozadavek->setEnabled(true);
    RequestPending = true;
}

// Polls for a recorded request. It starts LoadRhymePicture only when no load is running and no
// drop is being handled; otherwise the request is kept and tried again at the next tick.
void Tform_tata::pozadavekTimer()
{
    if (!RequestPending) {
        pozadavek->rest();  // until the next request enables it
        return;
    }
    // A request made during the ending waits until the ending is over.
    if (!LoadBusy && !Dropping) {
        RequestPending = false;
        pozadavek->setEnabled(false);
        CurrentPicture = RequestedPicture;
        LoadRhymePicture(CurrentPicture);
    }
}

// Counts ticks in the timer's Tag and stops itself, resetting the count, once it passes
// DelayLimit. With DelayLimit 1 the first tick leaves Tag at 1 and the second makes it 2 and
// stops, so a wait on delay_qz lasts two ticks.
void Tform_tata::delay_qzTimer()
{
    delay_qz->Tag = delay_qz->Tag + 1;
    if (delay_qz->Tag > DelayLimit) {
        delay_qz->setEnabled(false);
        delay_qz->Tag = 0;
    }
}

void Tform_tata::LoadRhymePicture(std::uint8_t n)
{
    if (LoadBusy)
        return;
    LoadBusy = true;
    // Every early return goes through checkpoint. A true flag clears LoadBusy before the return,
    // so the aborted load no longer keeps pozadavek from starting the pending request.
    const auto checkpoint = [this](bool flag) {
        if (flag)
            LoadBusy = false;
        return flag;
    };

    mluvici_mys->hide();
    podklad->show();
    PuzzleActive = false;
    btn_showokpuzzle->setEnabled(false);
    hlavni_hrdinka->hide();
    platform::IgnoreErrors([&] {
        hlavni_hrdinka->setActive(false);
    });
    stit->hide();
    stit->resize(stit->width(), 479);

    StopAnimations();
    SetHintGlyph(na_rty);
    btn_showokpuzzle->setEnabled(false);

    PuzzleSolved = false;
    platform::setScreenCursor(platform::crHourGlass);
    StopSound();
    StopAnimations();

    platform::IgnoreErrors([&] {
        animace_1->setFileName(DataPath + QStringLiteral("/animace/t%1_a1.avi").arg(n));
    });
    platform::IgnoreErrors([&] {
        animace_2->setFileName(DataPath + QStringLiteral("/animace/t%1_a2.avi").arg(n));
    });
    platform::processMessages();

    // Only pictures 1..6 move the animations; any other number leaves them where they were.
    if (n >= 1 && n <= 6) {
        const int L = podklad->x(), T = podklad->y();
        const Placement& p = kPlacements[n];
        animace_1->move(animace_1->x(), T + p.t1);
        animace_1->move(L + p.l1, animace_1->y());
        animace_2->move(animace_2->x(), T + p.t2);
        animace_2->move(L + p.l2, animace_2->y());
    }

    for (int i = 1; i <= 6; ++i)
        btn_obraz[i]->setNumGlyphs(i == n ? 1 : 5);
    btn_text->setEnabled(true);
    if (checkpoint(RequestPending))
        return;

    SetPiecesVisible(false);

    // Ending stores the current mode in SavedPictureMode and forces picture mode, so the next
    // picture comes back in the mode chosen before the board was solved.
    PictureMode = SavedPictureMode;
    SetTextGlyph();
    if (checkpoint(RequestPending))
        return;

    {
        // In text mode the text page is shown while the rhyme plays; the whole picture replaces it
        // before the board is handed over.
        const QString path = PicturePath(!PictureMode);
        QString error;
        const QImage pic = platform::tryLoadPicture(path, &error);
        if (pic.isNull())
            platform::ShowMessage(QStringLiteral("Nenalezen obrazek ") + platform::displayPath(path));
        else
            podklad->setPicture(pic);
    }
    if (checkpoint(RequestPending))
        return;

    // A piece that cannot be read leaves its cell empty but keeps the cell's identity, so that
    // the board stays complete and can be solved; the other pieces still load.
    for (int c = 1; c <= 4; ++c) {
        for (int r = 1; r <= 4; ++r) {
            // File names put the row before the column, while puzz is indexed column first. For
            // example, picture 3, column 2, row 4 reads t3_42.bmp into puzz[2][4] and records
            // identity 42, which BoardSolved later expects at that cell.
            const QImage piece =
                platform::tryLoadPicture(DataPath + QStringLiteral("/obrazky/t%1_%2%3.bmp").arg(n).arg(r).arg(c));
            if (piece.isNull()) {
                QImage blank(160, 100, QImage::Format_RGB32);
                blank.fill(platform::colorFromValue(14721088));
                puzz[c][r]->setPicture(blank);
            } else {
                puzz[c][r]->setPicture(piece);
            }
            PieceTable[c][r] = QString::number(r) + QString::number(c);
            if (checkpoint(RequestPending))
                return;
        }
    }

    platform::setScreenCursor(platform::crDefault);
    platform::processMessages();
    for (TAviPlayer* a : {animace_1, animace_2}) {
        platform::IgnoreErrors([&] {
            a->show();
            a->setActive(true);
        });
    }
    platform::processMessages();

    stit->resize(stit->width(), 400);
    stit->show();

    {
        const QString rhyme = DataPath + QStringLiteral("/zvuky/vq_%1.wav").arg(n);
        PlaySpeechAndWait(Speech::Rhyme, rhyme,
                          QStringLiteral("Nenalez soubor s uvodem:") + platform::displayPath(rhyme));
    }
    stit->hide();
    // Short-circuit: a closing request returns without looking at RequestPending, and either flag
    // clears LoadBusy.
    if (checkpoint(ClosingRequested) || checkpoint(RequestPending))
        return;

    platform::IgnoreErrors([&] {
        WavPlayer->Stop();
    });
    StopAnimations();
    btn_text->setEnabled(false);

    SkipWait = false;
    LastKey = 1;
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r) {
            platform::setWidgetCursor(puzz[c][r], platform::crArrow);
            puzz[c][r]->show();
        }
    if (checkpoint(RequestPending))
        return;

    stit->resize(stit->width(), 400);
    stit->show();
    {
        const QString prompt = DataPath + QStringLiteral("/zvuky/vq_puzle.wav");
        PlaySpeechAndWait(Speech::Prompt, prompt,
                          QStringLiteral("Nenalez soubor s uvodem:") + platform::displayPath(prompt));
    }
    stit->hide();
    stit->resize(stit->width(), 479);
    if (checkpoint(ClosingRequested) || checkpoint(RequestPending))
        return;
    platform::IgnoreErrors([&] {
        WavPlayer->Stop();
    });
    if (checkpoint(RequestPending))
        return;

    // Twenty random swaps of cell (a, c) with cell (b, d). A draw may pick the same cell twice,
    // which changes nothing. Each pass waits for delay_qz so the swap can be seen. Escape ends
    // only the current pass's wait, because LastKey is cleared after it.
    for (int pass = 0; pass < 20; ++pass) {
        if (pass > 0 && (ClosingRequested || RequestPending))
            break;
        const int a = drawCell();
        const int b = drawCell();
        const int c = drawCell();
        const int d = drawCell();
        SwapCells(a, c, b, d);

        delay_qz->setEnabled(false);
        DelayLimit = 1;
        delay_qz->setEnabled(true);
        platform::waitUntil([this] { return !delay_qz->enabled() || LastKey == 27 || ClosingRequested; });
        LastKey = 0;
        delay_qz->setEnabled(false);
    }
    if (checkpoint(ClosingRequested) || checkpoint(RequestPending))
        return;

    // Text mode: the hint shows the whole picture, not the text page.
    if (!PictureMode) {
        const QString path = PicturePath(false);
        const QImage pic = platform::tryLoadPicture(path);
        if (pic.isNull())
            platform::ShowMessage(QStringLiteral("Nenalezen obrazek ") + platform::displayPath(path));
        else
            podklad->setPicture(pic);
    }

    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r)
            platform::setWidgetCursor(puzz[c][r], 12);
    // From here on the drag handlers no longer return early, so pieces can be dragged.
    PuzzleActive = true;
    wav_spoustec->wake();
    SetHintGlyph(na_puzzle);
    btn_showokpuzzle->setEnabled(true);

    LoadBusy = false;
}

// Exchanges the pictures and identities of two cells through the hidden puzz_swap images. It does
// nothing while closing or while a request is pending, or when either cell lies outside 1..4.
// puzz_swap is also the drag image, so it is hidden first and is left holding the first cell's old
// picture.
void Tform_tata::SwapCells(int c1, int r1, int c2, int r2)
{
    if (ClosingRequested || RequestPending)
        return;
    TImage* A = Piece(c1, r1);
    TImage* B = Piece(c2, r2);
    if (!A || !B)
        return;
    puzz_swap->hide();
    puzz_swap2->hide();
    puzz_swap->setPicture(A->picture().copy());
    puzz_swap2->setPicture(B->picture().copy());
    A->setPicture(puzz_swap2->picture().copy());
    B->setPicture(puzz_swap->picture().copy());
    // The identities move with the pictures so that BoardSolved judges the board by what is shown.
    std::swap(PieceTable[c1][r1], PieceTable[c2][r2]);
}
