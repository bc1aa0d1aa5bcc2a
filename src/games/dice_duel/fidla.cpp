// fidla: Tform_fidla, the dice duel against the wizard Zaduvove on the shared game frame.
#include "games/dice_duel/fidla.h"
#include "platform/Errors.h"

#include "aviplay/AviPlay.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Pictures.h"
#include "platform/Random.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/Technic2.h"

using platform::TImage;
using platform::TMediaPlayer;

namespace {

// Passed to the speaking animation as its background colour.
constexpr quint32 kFormColor = 14721088;  // RGB 64, 160, 224

// Frame state of this unit: the constructor hands it to TGameShell and fidla::ShellState returns
// it, so both reach the same object for the whole run.
TShellUnitState unitState;

// When the file cannot be loaded, the image keeps the picture it already had, so a missing lives
// or die bitmap leaves the previous one on screen.
void loadInto(TImage* img, const QString& relPath)
{
    const QImage pic = platform::tryLoadPicture(DataPath + relPath);
    if (!pic.isNull())
        img->setPicture(pic);
}

}  // namespace

namespace fidla {

TShellUnitState& ShellState()
{
    return unitState;
}

// Pads on the left only below 10: 7 gives "07", 10 gives "10" and 123 stays "123".
QString TwoDigits(int n)
{
    return n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

// Series, two-digit task and letter: series 2, task 7, letter 'c' gives "s2_07_c". NewRound adds
// the folder and ".bmp", and a right pick loads the same name with "x.bmp".
QString DieName(int series, int task, char letter)
{
    return QStringLiteral("s%1_").arg(series) + TwoDigits(task) + QLatin1Char('_') + QLatin1Char(letter);
}

// Tasks below 10 use another prefix and the task is not padded: series 2, task 7 gives
// "\zvuky\kv_fs2_7.wav", while series 2, task 12 gives "\zvuky\kv_f2_12.wav".
QString RightPickSpeech(int series, int task)
{
    if (task < 10)
        return QStringLiteral("\\zvuky\\kv_fs%1_%2.wav").arg(series).arg(task);
    return QStringLiteral("\\zvuky\\kv_f%1_%2.wav").arg(series).arg(task);
}

}  // namespace fidla

Tform_fidla::Tform_fidla(QWidget* owner) : TGameShell(owner, TShellConfig::diceDuel(), &unitState)
{
    mirta_zivot_bmp = new TImage(this);
    mirta_zivot_bmp->setObjectName(QStringLiteral("mirta_zivot_bmp"));
    mirta_zivot_bmp->setGeometry(2, 20, 190, 170);
    mirta_zivot_bmp->OnClick = [this] { mirta_zivot_bmpClick(); };
    mirta_zivot_bmp->hide();

    fidla_zivot_bmp = new TImage(this);
    fidla_zivot_bmp->setObjectName(QStringLiteral("fidla_zivot_bmp"));
    fidla_zivot_bmp->setGeometry(496, 18, 140, 170);
    fidla_zivot_bmp->OnClick = [this] { fidla_zivot_bmpClick(); };
    fidla_zivot_bmp->hide();

    playpole = new TImage(this);
    playpole->setObjectName(QStringLiteral("playpole"));
    playpole->move(119, 218);
    playpole->setAutoSize(true);
    playpole->OnClick = [this] { playpoleClick(); };
    playpole->hide();

    // Each die keeps its number 1..3 in the "Tag" property, which kostka_1Click compares with
    // RightDie. All three dice share one click handler, which receives the die itself.
    TImage** dice[3] = {&kostka_1, &kostka_2, &kostka_3};
    for (int i = 0; i < 3; ++i) {
        auto* d = new TImage(this);
        d->setObjectName(QStringLiteral("kostka_%1").arg(i + 1));
        d->setProperty("Tag", i + 1);
        d->setGeometry(150 + 120 * i, 250, 110, 110);
        d->OnClick = [this, d] { kostka_1Click(d); };
        d->hide();
        *dice[i] = d;
    }

    fidla_anim = new TAVI_torq1(this);
    fidla_anim->setObjectName(QStringLiteral("fidla_anim"));
    fidla_anim->setGeometry(341, 17, 150, 170);
    fidla_anim->setRepetitions(1);
    fidla_anim->setStopFrame(8);
    fidla_anim->setColor(platform::colorFromValue(kFormColor));
    // Clicking the speaking figure goes to zkouseni_mirtaClick, which repeats the current task.
    fidla_anim->OnClick = [this](QObject*) { zkouseni_mirtaClick(); };
    setWindowed(fidla_anim);
    fidla_anim->hide();

    animace_1 = new TAviPlayer(this, TAviPlayer::Build::Older);
    animace_1->setObjectName(QStringLiteral("animace_1"));
    animace_1->setGeometry(514, 286, 109, 93);
    animace_1->setCenter(false);
    animace_1->setPlaySound(false);
    animace_1->setTransparent(false);
    // These two handlers show the player only while a clip runs.
    animace_1->OnStart = [this](QObject*) { animace_1Start(); };
    animace_1->OnStop = [this](QObject*) { animace_1Stop(); };
    setWindowed(animace_1);
    animace_1->hide();

    // Ticks every 100 ms but starts nothing until enabled. IntroFinished enables it, the tick
    // disables it before each round, and a right pick that leaves Zaduvove alive enables it again.
    spoustec_dalsiho_zadani = new platform::TTimer(this, 100, false);
    spoustec_dalsiho_zadani->OnTimer = [this] { spoustec_dalsiho_zadaniTimer(); };

    // Creation steps of the duel that come before the frame's guide animation.
    TaskReady = false;
    // The stage sits at the origin, so the offsets given to StartAnimation are form positions:
    // (160, 110) puts the intro clip at 160, 110.
    divadlo->move(0, 0);
    divadlo->hide();
    // The next series, back to 1 after 5; a stored value outside 1..5 also starts again at 1.
    DiceSeries = DiceSeries >= 1 && DiceSeries < 5 ? DiceSeries + 1 : 1;

    // Called last, so every widget and flag set above already exists when the frame's creation
    // steps run.
    FormCreate();
}

Tform_fidla::~Tform_fidla() = default;

// Turns a die's Tag back into its widget. Any tag outside 1..3 gives null, so callers pass only
// 1..3.
TImage* Tform_fidla::die(int tag) const
{
    switch (tag) {
    case 1: return kostka_1;
    case 2: return kostka_2;
    case 3: return kostka_3;
    default: return nullptr;
    }
}

void Tform_fidla::GameCreate()
{
    // A missing animation file is reported in a message, and the game goes on without it.
    try {
        fidla_anim->setFileName(DataPath + QStringLiteral("\\animace\\fidla.avi"));
    } catch (...) {
        platform::ShowMessage(QStringLiteral("Nenalezena animace Zaduvovee..."));
    }
    // Fresh counters for each creation: ten right picks beat Zaduvove, and three wrong picks lose
    // the duel.
    ZaduvoveLives = 10;
    GuideLives = 3;
    BuildingTask = false;
    Answering = false;
    loadInto(playpole, QStringLiteral("\\obrazky\\playpole.bmp"));
    ShowLives();
    TaskNumber = 1;
}

// Chooses the bitmaps by count: Zaduvove at 10 loads "ziv_f_10.bmp" and the guide at 3 loads
// "ziv_a_03.bmp". At 0 the callers hide the picture instead of calling this.
void Tform_fidla::ShowLives()
{
    loadInto(fidla_zivot_bmp, QStringLiteral("\\obrazky\\ziv_f_") + fidla::TwoDigits(ZaduvoveLives) +
                                  QStringLiteral(".bmp"));
    loadInto(mirta_zivot_bmp, QStringLiteral("\\obrazky\\ziv_a_") + fidla::TwoDigits(GuideLives) +
                                  QStringLiteral(".bmp"));
}

// ---- intro ----

void Tform_fidla::StartAnimation(const QString& relPath, int dx, int dy)
{
    // Runs under IgnoreErrors, so a clip that fails to open or start leaves the intro or ending
    // without animation without stopping the game. The clip is placed relative to the stage's
    // position.
    platform::IgnoreErrors([&] {
        animace_1->setFileName(DataPath + relPath);
        platform::processMessages();
        platform::processMessages();
        animace_1->move(divadlo->x() + dx, divadlo->y() + dy);
        animace_1->setActive(true);
    });
}

void Tform_fidla::IntroAnimationStart()
{
    StartAnimation(QStringLiteral("\\animace\\fidl_01a.avi"), 160, 110);
}

void Tform_fidla::IntroAnimationStop()
{
    animace_1->setActive(false);
    animace_1->hide();
}

// Reveals the duel once the frame's intro is over and arms the round timer, which builds the first
// task on its next tick. zkouseni_mirta is shown only when the frame has one.
void Tform_fidla::IntroFinished()
{
    mirta_zivot_bmp->show();
    fidla_zivot_bmp->show();
    if (zkouseni_mirta)
        zkouseni_mirta->show();
    fidla_anim->show();
    playpole->show();
    kostka_1->show();
    kostka_2->show();
    kostka_3->show();
    spoustec_dalsiho_zadani->setEnabled(true);
}

void Tform_fidla::animace_1Start()
{
    animace_1->show();
}

void Tform_fidla::animace_1Stop()
{
    animace_1->hide();
}

// ---- tasks ----

void Tform_fidla::spoustec_dalsiho_zadaniTimer()
{
    // While a round is being built, a pick is answered or the form is closing, the tick does
    // nothing and tries again 100 ms later.
    if (ClosingRequested || BuildingTask || Answering)
        return;
    // Disabled before NewRound, so each enabling yields exactly one round.
    spoustec_dalsiho_zadani->setEnabled(false);
    NewRound();
}

void Tform_fidla::QueueTaskSpeech()
{
    QueueSound(QStringLiteral("\\zvuky\\kv_fklej.wav"), true);
    QueueSound(QStringLiteral("\\zvuky\\kv_fz_%1.wav").arg(TaskNumber));
}

void Tform_fidla::NewRound()
{
    // Same guard as the timer, because NewRound is public and can also be called directly.
    if (ClosingRequested || Answering || BuildingTask)
        return;
    // Stays set for the whole build, so die clicks and the timer keep out until the new pictures
    // are loaded.
    BuildingTask = true;

    // The task's pictures start in order a, b, c, with the 'c' picture as the right one (RightDie
    // 3).
    DieNames[1] = fidla::DieName(DiceSeries, TaskNumber, 'a');
    DieNames[2] = fidla::DieName(DiceSeries, TaskNumber, 'b');
    DieNames[3] = fidla::DieName(DiceSeries, TaskNumber, 'c');
    RightDie = 3;
    // 1000 random swaps of two slots, with RightDie following the 'c' picture: a swap of slots 3
    // and 1 moves it to 1, and a swap where i equals j changes nothing.
    for (int k = 0; k < 1000; ++k) {
        // Dividing by 1000 and adding 1 turns the random value into a slot number 1..3.
        const int i = platform::Random(2999) / 1000 + 1;
        const int j = platform::Random(2999) / 1000 + 1;
        std::swap(DieNames[i], DieNames[j]);
        if (i == RightDie)
            RightDie = j;
        else if (j == RightDie)
            RightDie = i;
    }

    platform::IgnoreErrors([&] {
        fidla_anim->setActive(true);
    });
    // Sound, speech and the queue are cleared first, so nothing left from the last answer overlaps
    // the new task.
    StopSound();
    StopSpeech();
    playlist.clear();
    LastKey = 0;
    QueueTaskSpeech();

    for (int t = 1; t <= 3; ++t) {
        TImage* d = die(t);
        loadInto(d, QStringLiteral("\\obrazky\\") + DieNames[t] + QStringLiteral(".bmp"));
        // kostka_1Click accepts only a die with cursor 7, so this arms the dice. A right pick sets
        // them back to the arrow.
        platform::setWidgetCursor(d, 7);
        d->show();
    }

    // TaskReady lets zkouseni_mirtaClick repeat this task until a right pick clears it.
    BuildingTask = false;
    TaskReady = true;
}

// Returns once the queue is empty and the player is not playing, once key code 27 arrives, or,
// when endOnClose is set, once closing is requested.
void Tform_fidla::WaitForSpeechQueue(bool endOnClose)
{
    platform::waitUntil([this, endOnClose] {
        return (playlist.isEmpty() && WavPlayer->Mode() != TMediaPlayer::mpPlaying) || LastKey == 27 ||
               (endOnClose && ClosingRequested);
    });
}

void Tform_fidla::kostka_1Click(TImage* sender)
{
    // A die without cursor 7 is unarmed, as before the first round or after a right pick, and its
    // click is ignored.
    if (ClosingRequested || BuildingTask || platform::widgetCursor(sender) != 7 || Answering)
        return;
    // Stays set while the answer's speech plays, so other clicks, the round timer and repeats all
    // wait until it is cleared below.
    Answering = true;

    if (sender->property("Tag").toInt() == RightDie) {
        TaskReady = false;
        for (int t = 1; t <= 3; ++t)
            platform::setWidgetCursor(die(t), platform::crArrow);
        // The task advances before its speech is queued, so the speech for the solved task uses
        // TaskNumber - 1.
        TaskNumber += 1;
        ZaduvoveLives -= 1;
        if (ZaduvoveLives == 0)
            fidla_zivot_bmp->hide();
        else
            ShowLives();
        // The picked die switches to its "x" picture, e.g. "s2_07_cx.bmp".
        loadInto(die(RightDie), QStringLiteral("\\obrazky\\") + DieNames[RightDie] + QStringLiteral("x.bmp"));

        stit->show();
        StopSpeech();
        playlist.clear();
        LastKey = 0;
        QueueSound(QStringLiteral("\\zvuky\\kv_ok.wav"), true);
        QueueSound(fidla::RightPickSpeech(DiceSeries, TaskNumber - 1));
        playlist_tracker->setEnabled(true);
        // On closing the handler leaves with Answering still set, so no other handler acts on the
        // duel again.
        if (ClosingRequested)
            return;
        stit->resize(stit->width(), 400);
        stit->show();

        WaitForSpeechQueue(true);
        LastKey = 0;
        if (ClosingRequested)
            return;
        stit->hide();
        StopSpeech();
        StopSound();

        // A new round comes only while Zaduvove has lives left, and Answering is cleared for it.
        // On the way to Win it stays set.
        if (ZaduvoveLives != 0) {
            spoustec_dalsiho_zadani->setEnabled(true);
            Answering = false;
        } else {
            Win();
        }
        return;
    }

    // A wrong pick costs one guide life. kv_bad plays, followed by a remark chosen by the lives
    // left: with 2 left it is "kv_fbad2.wav", and at 0 there is no remark before Lose.
    GuideLives -= 1;
    if (GuideLives == 0)
        mirta_zivot_bmp->hide();
    else
        ShowLives();
    stit->show();
    StopSpeech();
    playlist.clear();
    LastKey = 0;
    QueueSound(QStringLiteral("\\zvuky\\kv_bad.wav"), true);
    if (GuideLives != 0)
        QueueSound(QStringLiteral("\\zvuky\\kv_fbad%1.wav").arg(GuideLives));
    playlist_tracker->setEnabled(true);
    stit->resize(stit->width(), 400);
    stit->show();

    WaitForSpeechQueue(true);
    LastKey = 0;
    if (ClosingRequested)
        return;
    stit->hide();
    StopSpeech();
    StopSound();

    if (GuideLives != 0)
        Answering = false;
    else
        Lose();
}

// The ending's picture on the stage; lives, figures, playfield and dice go.
void Tform_fidla::ClearDuel(const QString& picture)
{
    // The ending picture goes onto the stage, which the closing clip is later placed against.
    loadInto(divadlo, picture);
    mirta_zivot_bmp->hide();
    fidla_zivot_bmp->hide();
    if (zkouseni_mirta)
        zkouseni_mirta->hide();
    fidla_anim->hide();
    playpole->hide();
    kostka_1->hide();
    kostka_2->hide();
    kostka_3->hide();
}

void Tform_fidla::Win()
{
    ClearDuel(QStringLiteral("\\obrazky\\fidl_02b.bmp"));
    stit->show();

    StopSpeech();
    playlist.clear();
    LastKey = 0;
    QueueSound(QStringLiteral("\\zvuky\\kv_brav.wav"), true);
    playlist_tracker->setEnabled(true);
    // Ends when the effect has played, or when the frame's closing empties the queue; a form
    // closed meanwhile gets no closing animation and speech.
    WaitForSpeechQueue(false);
    // Win's shield comes down only after the effect's wait, before the closing clip starts.
    LastKey = 0;
    stit->hide();
    StopSpeech();
    StopSound();
    if (ClosingRequested)
        return;

    StartAnimation(QStringLiteral("\\animace\\fidl_02x.avi"), 225, 110);
    divadlo->show();
    LastKey = 0;
    PlaySpeechAndWait(QStringLiteral("\\zvuky\\kv_fkon1.wav"),
                      QStringLiteral("Nelze prehrat zvuk se zaverecnym proslovem 1."));
    // Closing is requested only after the final speech has played out.
    ClosingRequested = true;
}

void Tform_fidla::Lose()
{
    // Unlike Win, Lose plays no effect first and goes straight to its clip and speech.
    ClearDuel(QStringLiteral("\\obrazky\\fidl_02a.bmp"));

    StartAnimation(QStringLiteral("\\animace\\fidl_02y.avi"), 250, 25);
    divadlo->show();
    LastKey = 0;
    PlaySpeechAndWait(QStringLiteral("\\zvuky\\kv_fkon2.wav"),
                      QStringLiteral("Nelze prehrat zvuk se zaverecnym proslovem 2."));
    // The flags change only when closing was not already asked for, so an earlier close is left as
    // it was.
    if (!ClosingRequested) {
        ClosingRequested = true;
        Answering = false;
    }
}

// ---- repeat and remarks ----

void Tform_fidla::zkouseni_mirtaClick()
{
    // Repeats the task only between answers and while a task is on the dice. After a right pick,
    // TaskReady stays false until the next round.
    if (!Idle() || !TaskReady)
        return;
    platform::IgnoreErrors([&] {
        fidla_anim->setActive(true);
    });
    StopSound();
    StopSpeech();
    playlist.clear();
    LastKey = 0;
    QueueTaskSpeech();
    playlist_tracker->setEnabled(true);
}

// Remarks for clicks on the lives pictures and the playfield. They are dropped while anything else
// is going on, and only speech is stopped, not sound effects.
void Tform_fidla::QueueOnly(const QString& relPath)
{
    if (!Idle())
        return;
    StopSpeech();
    playlist.clear();
    QueueSound(relPath);
    playlist_tracker->setEnabled(true);
}

void Tform_fidla::mirta_zivot_bmpClick()
{
    QueueOnly(QStringLiteral("\\zvuky\\kv_fa_1.wav"));
}

void Tform_fidla::fidla_zivot_bmpClick()
{
    QueueOnly(QStringLiteral("\\zvuky\\kv_fa_2.wav"));
}

void Tform_fidla::playpoleClick()
{
    QueueOnly(QStringLiteral("\\zvuky\\kv_fa_3.wav"));
}
