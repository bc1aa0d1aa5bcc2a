// jen_jeden: Tform_jen_jeden, the find-the-missing-piece game on the shared game frame.
#include "games/missing_piece/jen_jeden.h"
#include "platform/Errors.h"

#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Pictures.h"
#include "platform/Random.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>

using platform::TMediaPlayer;
using PicBtn::TPictureButton;

namespace jen_jeden {

// The game state lives at namespace scope, outside any form, so the chosen set, task order and
// piece layout outlast the form that set them. The constructor resets only WarningTurn and the
// clock.
std::uint8_t SetNumber = 0;
std::uint8_t TaskIndex = 0;
std::array<std::uint8_t, 6> TaskOrder{};
std::array<std::uint8_t, 11> PieceAt{};
std::array<bool, 11> WrongOnce{};
std::uint8_t WarningTurn = 0;

// A function-local static, so there is one instance for the whole run. It is created on the first
// call and handed to the TGameShell constructor as the frame state of this unit.
TShellUnitState& ShellState()
{
    static TShellUnitState state;
    return state;
}

// Entry 0 is never read: taskLetter clamps its index to 1..5.
const char* const PictureLetters[6] = {"", "a", "b", "c", "d", "e"};

// Row 0 is unused. Each of rows 1 to 5 is an order of the pictures 1..5, and btn_obraz1Click
// copies one row into TaskOrder. For example, row 2 makes task 1 show picture 4, task 2 picture 2,
// and so on.
const std::uint8_t TaskOrders[6][6] = {
    {0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5},
    {0, 4, 2, 1, 5, 3},
    {0, 5, 3, 4, 1, 2},
    {0, 2, 5, 3, 1, 4},
    {0, 3, 2, 4, 5, 1},
};

// Gives the piece number that completes picture p of set s. With set 2 and TaskOrder[1] = 4, the
// right piece for task 1 is RightPieces[2][4] = 3, and a click is right only where PieceAt holds
// 3.
const std::uint8_t RightPieces[7][6] = {
    {0, 0, 0, 0, 0, 0},
    {0, 1, 5, 9, 2, 3},
    {0, 1, 6, 5, 3, 9},
    {0, 1, 9, 7, 2, 4},
    {0, 1, 9, 2, 6, 3},
    {0, 1, 6, 8, 2, 9},
    {0, 1, 4, 6, 7, 3},
};

// Indexed by t + 1 after task t is answered, so it names the lead-in of the next task. After task
// 1 the index is 2, giving "a" and the file kv_Juv<s>a.wav. Task 1's own lead-in has no suffix and
// is played by SetUpTask.
const char* const LeadInSuffixes[6] = {"", "", "a", "b", "c", "d"};

}  // namespace jen_jeden

using namespace jen_jeden;

namespace {

constexpr quint32 kSeparatorColor = 13795890;  // RGB 50, 130, 210
const char* const kWarningFailed = "Nelze prehrat zvuk s spatnym varovanim.";
const char* const kIntroFailed = "Nelze prehrat zvuk s uvodnim proslovem.";

// Top-left corners of the ten piece images; entry 0 is unused. Each image starts at 95 by 100 and
// then sizes itself to its picture.
const QPoint kPieceAt[11] = {{},         {308, 40},  {301, 169}, {318, 300}, {417, 1}, {539, 21},
                             {414, 206}, {441, 309}, {432, 104}, {537, 161}, {539, 277}};


// Builds a hidden bar filled with the separator colour. Its rectangle may start at a negative
// coordinate, as oddeleni2 does at y -23, so that the bar runs past the edge of the form.
QWidget* separator(QWidget* parent, const char* name, const QRect& r)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(r);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, platform::colorFromValue(kSeparatorColor));
    w->setPalette(p);
    platform::TForm::setWindowed(w);
    w->hide();
    return w;
}

// The letter of the picture of the task on screen.
QString taskLetter()
{
    // TaskIndex is 0 just after a set is chosen and 6 once the set is done. TaskOrder is all zeros
    // before the first choice. In each of these cases the letter falls back to index 1, "a".
    const int t = TaskIndex >= 1 && TaskIndex <= 5 ? TaskIndex : 1;
    const int pic = TaskOrder[t] >= 1 && TaskOrder[t] <= 5 ? TaskOrder[t] : 1;
    return QLatin1String(PictureLetters[pic]);
}

}  // namespace

Tform_jen_jeden::Tform_jen_jeden(QWidget* owner)
    : TGameShell(owner, TShellConfig::missingPiece(), &ShellState())
{
    vzor = new platform::TImage(this);
    vzor->setObjectName(QStringLiteral("vzor"));
    vzor->setGeometry(76, 200, 150, 200);
    vzor->setAutoSize(true);
    vzor->hide();

    // Each lambda captures its own i, so a click reports the position 1..10 of the image that was
    // clicked.
    for (int i = 1; i <= 10; ++i) {
        auto* d = new platform::TImage(this);
        d->setObjectName(QStringLiteral("dilek_%1").arg(i));
        d->setGeometry(QRect(kPieceAt[i], QSize(95, 100)));
        d->setAutoSize(true);
        // Pieces start with the arrow cursor. Cursor 7 is set later to mark pieces that may be
        // answered, and dilek_1Click ignores any piece without it.
        platform::setWidgetCursor(d, platform::crArrow);
        d->OnClick = [this, i] { dilek_1Click(i); };
        dilek[i] = d;
    }

    hvezdicky = new platform::TImage(this);
    hvezdicky->setObjectName(QStringLiteral("hvezdicky"));
    hvezdicky->setGeometry(16, 144, 100, 20);
    hvezdicky->hide();

    img_budik = new platform::TImage(this);
    img_budik->setObjectName(QStringLiteral("img_budik"));
    img_budik->setGeometry(39, 50, 55, 61);
    img_budik->setAutoSize(true);
    img_budik->setPicture(platform::resourcePicture(QStringLiteral("kelvo/form_jen_jeden/img_budik")));
    img_budik->OnClick = [this] { img_budikClick(); };
    img_budik->hide();

    auto* clock = new platform::TLabel(this, QStringLiteral("00:00"));
    clock->setObjectName(QStringLiteral("lbl_budik"));
    clock->move(37, 112);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(24);
    f.setBold(true);
    clock->setFont(f);
    {
        QPalette p = clock->palette();
        p.setColor(QPalette::WindowText, QColor(0, 255, 255));
        clock->setPalette(p);
    }
    clock->adjustSize();
    // A click on the clock text does the same as a click on the alarm clock picture.
    clock->OnClick = [this] { img_budikClick(); };
    clock->hide();
    lbl_budik = clock;

    final_divadlo = new platform::TImage(this);
    final_divadlo->setObjectName(QStringLiteral("final_divadlo"));
    final_divadlo->setGeometry(238, 6, 390, 400);
    final_divadlo->setAutoSize(true);
    platform::setWidgetCursor(final_divadlo, platform::crArrow);
    // A click on the final picture acts like a click on the shield: it skips the speech that is
    // playing.
    final_divadlo->OnClick = [this] { stitClick(); };
    final_divadlo->hide();

    oddeleni2 = separator(this, "oddeleni2", QRect(278, -23, 2, 435));
    oddeleni3 = separator(this, "oddeleni3", QRect(-24, 191, 301, 2));

    // A 100 ms timer, created disabled. Enabling it schedules the next task, and
    // spoustec_zadaniTimer disables it again when it runs.
    spoustec_zadani = new platform::TTimer(this, 100, false);
    spoustec_zadani->OnTimer = [this] { spoustec_zadaniTimer(); };

    // The game's own part of the creation: the clock and the warning turn start afresh.
    Seconds = 0;
    WarningTurn = 0;
    // FormCreate must come after the game's images exist. It calls GameCreate and then raises the
    // shield, stage and choice buttons above everything built so far. Its created_ guard keeps it
    // to one run per form.
    FormCreate();
    // The stage picture (390 by 400 at 238, 44) covers the top of the end button: the end
    // button lies above it (still below the choice buttons), so that all of it ends the game.
    BTN_Konec->stackUnder(choiceButton(1));
}

Tform_jen_jeden::~Tform_jen_jeden() = default;

QString Tform_jen_jeden::picturePath(const QString& name) const
{
    // The path is relative and loadInto prefixes DataPath. For example, "jen_3_k" becomes
    // "\obrazky\jen_3_k.bmp".
    return QStringLiteral("\\obrazky\\") + name + QStringLiteral(".bmp");
}

void Tform_jen_jeden::loadInto(platform::TImage* img, const QString& relPath)
{
    // A missing picture leaves the image as it was.
    const QImage pic = platform::tryLoadPicture(DataPath + relPath);
    if (!pic.isNull())
        img->setPicture(pic);
}

void Tform_jen_jeden::ShowClock(const QString& text)
{
    lbl_budik->setText(text);
    // Resizes the label to fit its new text.
    lbl_budik->adjustSize();
}

// Plays without waiting and always returns true. Any exception from the player passes to the
// caller, which is why each caller wraps this call in try or IgnoreErrors.
bool Tform_jen_jeden::PlayDirect(const QString& relPath)
{
    WavPlayer->setFileName(DataPath + relPath);
    WavPlayer->Open();
    WavPlayer->Play();
    return true;
}

// ---- choosing a set ----

void Tform_jen_jeden::btn_obraz1Click(TPictureButton* sender)
{
    // A null sender gives tag 0, and any tag outside 1..6 is ignored.
    const int s = sender ? sender->tag() : 0;
    if (s < 1 || s > 6)
        return;
    // The end-of-set wait compares this count with its own snapshot to notice that a new set began
    // while it waited.
    ++setChoices_;
    StopSound();
    StopSpeech();  // the old set's lead-in or praise ends with its set
    HoverIndex = 0;
    LastHoverIndex = 0;
    // The clock picture is hidden before the first set and again after each finished set, so the
    // guide is moved in both cases. Hiding it, moving it, pumping events and then showing it again
    // repaints the guide at its new place.
    if (img_budik->isHidden() && zkouseni_mirta) {
        // From the first set on the guide stands beside the clock.
        zkouseni_mirta->hide();
        zkouseni_mirta->move(147, 13);
        platform::processMessages();
        zkouseni_mirta->show();
    }
    divadlo->hide();
    platform::processMessages();
    MarkChoiceButtons();
    // Every set button is enabled and then the chosen one is disabled, so the running set cannot
    // be chosen again but any other set can.
    for (int t = 1; t <= 6; ++t)
        choiceButton(t)->setEnabled(true);
    stit->hide();
    divadlo->hide();
    final_divadlo->hide();
    for (int i = 1; i <= 10; ++i)
        platform::setWidgetCursor(dilek[i], 7);
    choiceButton(s)->setEnabled(false);
    SetNumber = std::uint8_t(s);
    Seconds = 0;
    ShowClock(QStringLiteral("00:00"));
    // The row of TaskOrders is drawn at random. For example, a draw of 3721 gives 3721 / 1000 + 1
    // = row 4.
    const int row = platform::Random(4999) / 1000 + 1;
    for (int t = 1; t <= 5; ++t)
        TaskOrder[t] = TaskOrders[row][t];
    // TaskIndex is left at 0 because spoustec_zadaniTimer increments it before setting up a task,
    // so the first task becomes 1.
    TaskIndex = 0;
    HoverIndex = 0;
    LastHoverIndex = 0;
    spoustec_zadani->setEnabled(true);
}

// ---- the next task ----

void Tform_jen_jeden::spoustec_zadaniTimer()
{
    // A set chosen during a feedback wait starts when that wait has ended (the timer stays on).
    if (feedbackDepth_ > 0)
        return;
    spoustec_zadani->setEnabled(false);
    // TaskIndex is a uint8_t, so 255 + 1 wraps to 0, and that case is mapped to task 1.
    TaskIndex = std::uint8_t(TaskIndex + 1);
    if (TaskIndex == 0)
        TaskIndex = 1;
    if (TaskIndex <= 5) {
        SetUpTask();
        // The stars show the number of tasks already done, which is TaskIndex - 1.
        ShowStars(TaskIndex - 1);
        return;
    }

    // The end of the set.
    const int s = SetNumber;
    const int choices = setChoices_;
    ShowStars(5);
    TaskIndex = 6;
    loadInto(final_divadlo, picturePath(QStringLiteral("jen_%1_k").arg(s)));
    for (int i = 1; i <= 10; ++i)
        dilek[i]->hide();
    oddeleni2->hide();
    oddeleni3->hide();
    final_divadlo->show();
    vzor->hide();
    ShowStars(5);
    LastKey = 0;
    StopSpeech();
    // The "true" marks the praise as an effect, so the guide's mouth stays still while it plays.
    // The closing speech for this set follows it as a normal entry.
    QueueSound(QStringLiteral("\\zvuky\\kv_brav.wav"), true);
    QueueSound(QStringLiteral("\\zvuky\\kv_Jok%1.wav").arg(s));
    FeedbackWait();
    // The form is closing, so the wait returns without touching any widget.
    if (ClosingRequested)
        return;
    // A new set chosen meanwhile is already under way: leave its screen alone.
    if (setChoices_ != choices)
        return;
    // Brings back the choice screen: the stage and the guide are shown, all six sets are enabled
    // and the set buttons blink again.
    for (int i = 1; i <= 10; ++i)
        dilek[i]->hide();
    oddeleni2->hide();
    oddeleni3->hide();
    vzor->hide();
    hvezdicky->hide();
    img_budik->hide();
    lbl_budik->hide();
    divadlo->show();
    if (zkouseni_mirta)
        zkouseni_mirta->show();
    final_divadlo->hide();
    for (int t = 1; t <= 6; ++t)
        choiceButton(t)->setEnabled(true);
    uvodni_blikajici_ikony->setEnabled(true);
}

// Waits while queued and direct speech play out. It is a counter rather than a flag because a set
// chosen during this wait can start its own wait inside it. While the count is above 0,
// spoustec_zadaniTimer keeps retrying.
void Tform_jen_jeden::FeedbackWait()
{
    ++feedbackDepth_;
    // The shield is 400 high and the choice buttons sit at y 418, so the shield blocks the pieces
    // during the wait but the set buttons can still be clicked.
    stit->resize(stit->width(), 400);
    stit->show();
    LastKey = 0;
    bool skipped = false;
    playlist_tracker->setEnabled(true);
    platform::waitUntil([this, &skipped] {
        if (ClosingRequested)
            return true;
        playlist_tracker->setEnabled(true);
        // Esc or a click on the shield cuts off the speech playing at that moment.
        if (LastKey == 27 && !skipped) {
            skipped = true;
            platform::IgnoreErrors([&] {
                WavPlayer->Stop();
            });
        }
        const bool speaking = WavPlayer->Mode() == TMediaPlayer::mpPlaying;
        // The playlist tracker removes an entry only after its playback was seen to start. An
        // empty queue with no tick under way and the player not playing therefore means the last
        // sound has finished.
        return (!speaking || LastKey == 27) && playlist.isEmpty() && !QueueBusy;
    });
    if (!ClosingRequested) {
        // Delay(3) runs until delay_qz ticks past 3, which is about four 100 ms ticks. After a
        // skip LastKey is still 27, so the pause ends at once.
        Delay(3);
        LastKey = 0;
    }
    --feedbackDepth_;
}

// ---- a task ----

void Tform_jen_jeden::SetUpTask()
{
    const int s = SetNumber;
    const QString L = taskLetter();
    StopSound();
    pocitac_casu->setEnabled(true);
    img_budik->show();
    lbl_budik->show();
    for (int t = 1; t <= 6; ++t)
        choiceButton(t)->show();
    // The pattern picture with its piece missing. For example, set 2 with letter "c" loads
    // jen_2_c1; after a right answer dilek_1Click loads the "2" version.
    loadInto(vzor, picturePath(QStringLiteral("jen_%1_").arg(s) + L + QStringLiteral("1")));
    vzor->show();
    oddeleni2->show();
    oddeleni3->show();
    // Each task starts from the identity layout, with every wrong-click mark cleared.
    for (int i = 1; i <= 10; ++i) {
        PieceAt[i] = std::uint8_t(i);
        WrongOnce[i] = false;
    }
    // A thousand random swaps of two positions 1..10 mix the layout while each piece number still
    // appears once. A draw of 4321 gives position 5, and a swap of a position with itself changes
    // nothing.
    for (int n = 0; n < 1000; ++n) {
        const int a = platform::Random(9999) / 1000 + 1;
        const int b = platform::Random(9999) / 1000 + 1;
        std::swap(PieceAt[a], PieceAt[b]);
    }
    for (int i = 1; i <= 10; ++i) {
        platform::TImage* d = dilek[i];
        d->hide();
        platform::setWidgetCursor(d, 7);
        loadInto(d, picturePath(QStringLiteral("jen_%1_%2").arg(s).arg(PieceAt[i])));
        platform::setWidgetCursor(d, 7);
        d->show();
    }
    // Only task 1 plays its lead-in here. The lead-ins of tasks 2 to 5 are queued by dilek_1Click
    // after the previous right answer.
    if (TaskIndex == 1) {
        // The lead-in of the first task: the pieces answer at once, nothing waits for it.
        LastKey = 0;
        WavPlayer->Close();
        platform::processMessages();
        platform::IgnoreErrors([&] {
            PlayDirect(QStringLiteral("\\zvuky\\kv_Juv%1.wav").arg(s));
            // Only key presses handled in this single pump can stop the lead-in; after that the
            // speech plays on while the pieces already answer.
            platform::processMessages();
            if (LastKey == 27)
                WavPlayer->Stop();
        });
    }
}

void Tform_jen_jeden::ShowStars(int k)
{
    // Loads stars picture jen_hv0 to jen_hv5, one per number of tasks done.
    loadInto(hvezdicky, picturePath(QStringLiteral("jen_hv%1").arg(k)));
    hvezdicky->show();
}

// ---- clicks ----

void Tform_jen_jeden::dilek_1Click(int p)
{
    // After a right answer every piece gets the arrow cursor, so further clicks do nothing until
    // the next task sets cursor 7 again.
    if (p < 1 || p > 10 || platform::widgetCursor(dilek[p]) != 7)
        return;
    // Between a set choice and its first task there is no task to answer.
    if (TaskIndex < 1 || TaskIndex > 5 || SetNumber < 1 || SetNumber > 6)
        return;
    const int s = SetNumber;
    const int t = TaskIndex;
    StopSound();
    StopSpeech();
    const int right = RightPieces[s][TaskOrder[t]];
    if (PieceAt[p] == right) {
        const QString L = taskLetter();
        // The clock pauses between tasks. Seconds is reset only when a set is chosen, so the time
        // adds up over all five tasks of a set.
        pocitac_casu->setEnabled(false);
        loadInto(dilek[p], picturePath(QStringLiteral("jen_%1_%2a").arg(s).arg(right)));
        platform::setWidgetCursor(dilek[p], platform::crArrow);
        for (int i = 1; i <= 10; ++i)
            platform::setWidgetCursor(dilek[i], platform::crArrow);
        loadInto(vzor, picturePath(QStringLiteral("jen_%1_").arg(s) + L + QStringLiteral("2")));
        stit->show();
        // Task 5 gets no praise here: the timer moves straight to TaskIndex 6 and the end-of-set
        // praise.
        if (t < 5) {
            ShowStars(t);
            QueueSound(QStringLiteral("\\zvuky\\kv_ok.wav"), true);
            QueueSound(QStringLiteral("\\zvuky\\kv_Juv%1%2.wav").arg(s).arg(QLatin1String(LeadInSuffixes[t + 1])));
            FeedbackWait();
            if (ClosingRequested)
                return;
        }
        stit->hide();
        spoustec_zadani->setEnabled(true);
        return;
    }

    // A wrong piece: warnings A and B take turns from the opening of the form on.
    WarningTurn = std::uint8_t(WarningTurn + 1);
    if (WarningTurn > 2)
        WarningTurn = 1;
    const QString letter = WarningTurn == 1 ? QStringLiteral("A") : QStringLiteral("B");
    LastKey = 0;
    WavPlayer->Close();
    platform::processMessages();
    try {
        PlayDirect(QStringLiteral("\\zvuky\\kv_Jer%1%2.wav").arg(letter).arg(s));
        platform::processMessages();
    } catch (...) {
        platform::ShowMessage(QString::fromLatin1(kWarningFailed));
    }
    if (LastKey == 27) {
        platform::IgnoreErrors([&] {
            WavPlayer->Stop();
        });
    }
    if (ClosingRequested)
        return;
    // A position's first wrong click only marks it, and a second wrong click on the same position
    // hides that piece. The marks are reset with each task.
    if (WrongOnce[p])
        dilek[p]->hide();
    else
        WrongOnce[p] = true;
}

void Tform_jen_jeden::img_budikClick()
{
    LastKey = 0;
    StopSound();
    WavPlayer->Close();
    try {
        PlayDirect(QStringLiteral("\\zvuky\\kv_s3.wav"));
    } catch (...) {
        platform::ShowMessage(QString::fromLatin1(kWarningFailed));
    }
}

void Tform_jen_jeden::zkouseni_mirtaClick()
{
    // Nothing happens while direct speech is playing on WavPlayer.
    if (WavPlayer->Mode() == TMediaPlayer::mpPlaying)
        return;
    QString file;
    // The pattern is visible during a set, so there the guide repeats the set's first lead-in.
    // Otherwise it repeats the general intro.
    if (!vzor->isHidden()) {
        // During a set only while a task waits for its answer (the clock runs).
        if (!pocitac_casu->enabled())
            return;
        file = QStringLiteral("\\zvuky\\kv_Juv%1.wav").arg(SetNumber);
    } else {
        file = QStringLiteral("\\zvuky\\kv_Juvod.wav");
    }
    StopSound();
    LastKey = 0;
    WavPlayer->Close();
    try {
        PlayDirect(file);
    } catch (...) {
        platform::ShowMessage(QString::fromLatin1(kIntroFailed));
    }
}
