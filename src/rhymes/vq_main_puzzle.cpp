// vq_main_puzzle: dragging pieces, the drop, the solved board, the hint and the text page.
#include "rhymes/vq_main.h"
#include "platform/Errors.h"

#include "aviplay/AviPlay.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Paths.h"
#include "platform/Pictures.h"
#include "platform/Timer.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

#include <algorithm>

using platform::TImage;

int DropColumn(int left)
{
    if (left >= -60 && left <= 60)
        return 1;
    if (left >= 100 && left <= 230)
        return 2;
    if (left >= 260 && left <= 380)
        return 3;
    if (left >= 420 && left <= 540)
        return 4;
    return 0;
}

int DropRow(int top)
{
    if (top >= -60 && top <= 50)
        return 1;
    if (top >= 60 && top <= 150)
        return 2;
    if (top >= 160 && top <= 250)
        return 3;
    if (top >= 260 && top <= 360)
        return 4;
    return 0;
}

bool Tform_tata::BoardSolved() const
{
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r)
            if (PieceTable[c][r] != QString::number(r) + QString::number(c))
                return false;
    return true;
}

void Tform_tata::puzz_11MouseDown(TImage* sender, Qt::MouseButton, int x, int y)
{
    if (RequestPending)
        return;
    DragTag = PieceTag(sender);
    if (!PuzzleActive) {
        Dragging = false;
        return;
    }
    if (Dropping || Dragging)
        return;
    GrabX = x;
    GrabY = y;
    platform::setScreenCursor(11);
    // A box of the click sound (a missing file) takes the mouse from the piece; the drag starts
    // all the same once the box is answered, and the piece takes the mouse back: the image
    // follows the pointer, and the next release (of the button still held, or of the next
    // click when it was let go over the box) drops it.
    PressCancelled = false;
    ClickSounding = true;
    PlayEffect(DataPath + QStringLiteral("/zvuky/vq_click.wav"), 1);
    ClickSounding = false;
    TImage* piece = Piece(DragTag / 10, DragTag % 10);
    if (!piece || RequestPending || !PuzzleActive) {
        platform::setScreenCursor(platform::crDefault);
        return;
    }
    DragStartLeft = piece->x();
    DragStartTop = piece->y();
    puzz_swap->move(DragStartLeft, DragStartTop);
    platform::setWidgetCursor(puzz_swap, 11);
    puzz_swap->setPicture(piece->picture().copy());
    puzz_swap->show();
    Dragging = true;
    if (PressCancelled)
        sender->setMouseCapture(true);
}

void Tform_tata::puzz_11CancelMode()
{
    PressCancelled = true;
    // A box opened by anything else in the middle of a drag ends it: the image goes back.
    if (ClickSounding || !Dragging || Dropping)
        return;
    puzz_swap->hide();
    puzz_swap->move(DragStartLeft, DragStartTop);
    Dragging = false;
    platform::setScreenCursor(platform::crDefault);
}

void Tform_tata::puzz_11MouseMove(TImage*, int x, int y)
{
    if (RequestPending || !PuzzleActive || Dropping)
        return;
    int cx = DragStartLeft + x;
    int cy = DragStartTop + y;
    if (cx < 5)
        cx = 0;
    if (cy < 5)
        cy = 0;
    const int left = std::min(cx - GrabX, 610);
    const int top = std::min(cy - GrabY, 310);
    if (Dragging)
        puzz_swap->move(left, top);
}

void Tform_tata::puzz_11MouseUp(TImage*, Qt::MouseButton, int, int)
{
    if (RequestPending)
        return;
    if (!PuzzleActive) {
        Dragging = false;
        return;
    }
    if (Dropping)
        return;
    // Only the release of a drag drops: a release without one (a second button, a press
    // made before the board was handed over) must not swap pieces.
    if (!Dragging)
        return;
    Dropping = true;
    platform::setScreenCursor(platform::crDefault);

    const int tc = DropColumn(puzz_swap->x());
    const int tr = DropRow(puzz_swap->y());
    const int sc = DragTag / 10;
    const int sr = DragTag % 10;
    if (tc == sc && tr == sr) {
        puzz_swap->hide();
        Dropping = false;
        Dragging = false;
        return;
    }
    if (tc == 0 || tr == 0 || sc == 0 || sr == 0) {
        PlayEffect(DataPath + QStringLiteral("/zvuky/vq_bad.wav"), 1);
    } else {
        PlayEffect(DataPath + QStringLiteral("/zvuky/vq_swap.wav"), 1);
        SwapCells(tc, tr, sc, sr);
    }

    if (!BoardSolved()) {
        puzz_swap->hide();
        puzz_swap->update();
        Dropping = false;
        Dragging = false;
        return;
    }
    Ending();
}

void Tform_tata::Ending()
{
    PuzzleSolved = true;
    SetPiecesVisible(false);

    stit->setGeometry(0, 0, 639, 479);
    stit->show();
    btn_showokpuzzle->setEnabled(false);

    PlaySpeechAndWait(Speech::Final, DataPath + QStringLiteral("/zvuky/vq_final.wav"),
                      QStringLiteral("Nenalez soubor s finalnim podekovanim"));

    SkipWait = false;
    stit->hide();
    stit->resize(stit->width(), 479);
    if (ClosingRequested)
        return;

    platform::IgnoreErrors([&] {
        WavPlayer->Stop();
    });
    PlayEffect(DataPath + QStringLiteral("/zvuky/vq_brav.wav"), 1);

    SavedPictureMode = PictureMode;
    PictureMode = true;
    SetTextGlyph();
    btn_text->setEnabled(true);

    for (TAviPlayer* a : {animace_1, animace_2}) {
        platform::IgnoreErrors([&] {
            a->setActive(true);
        });
    }
    SetHintGlyph(na_rty);
    btn_showokpuzzle->setEnabled(true);

    puzz_swap->hide();
    puzz_swap->update();
    Dropping = false;
    Dragging = false;
}

void Tform_tata::btn_showokpuzzleClick()
{
    if (PuzzleSolved) {
        PlayEffect(DataPath + QStringLiteral("/zvuky/vq_%1.wav").arg(CurrentPicture), 1);
        return;
    }
    zhases_napovedy->setEnabled(true);
    SetPiecesVisible(false);
}

void Tform_tata::EndHint()
{
    zhases_napovedy->setEnabled(false);
    // Also when no hint was running: every board that is not solved shows its pieces.
    if (!PuzzleSolved)
        SetPiecesVisible(true);
}

void Tform_tata::btn_showokpuzzleMouseExit()
{
    // The exit that the button's own click fires, the mouse still on it, leaves a running hint
    // alone: a second click does not make the ten seconds longer.
    if (btn_showokpuzzle->isClicking())
        return;
    EndHint();
}

void Tform_tata::zhases_napovedyTimer()
{
    EndHint();
}

void Tform_tata::btn_textClick()
{
    if (RequestPending)
        return;
    PictureMode = !PictureMode;
    SavedPictureMode = PictureMode;
    SetTextGlyph();

    const auto load = [this](bool textPage) {
        const QString path = PicturePath(textPage);
        const QImage pic = platform::tryLoadPicture(path);
        if (pic.isNull())
            platform::ShowMessage(QStringLiteral("Nenalezen obrazek ") + platform::displayPath(path));
        else
            podklad->setPicture(pic);
    };
    if (PictureMode && PuzzleSolved) {
        load(false);
        for (TAviPlayer* a : {animace_1, animace_2}) {
            platform::IgnoreErrors([&] {
                a->setActive(true);
                a->show();
            });
        }
    } else if (PictureMode) {
        animace_1->hide();
        animace_2->hide();
        load(false);
    } else {
        animace_1->hide();
        animace_2->hide();
        load(true);
    }
}
