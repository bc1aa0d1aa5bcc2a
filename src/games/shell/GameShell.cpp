// TGameShell: the frame shared by the game screens.
#include "games/shell/GameShell.h"
#include "platform/Errors.h"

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

#include <QFont>
#include <QLabel>
#include <QPalette>

using platform::TMediaPlayer;
using PicBtn::TPictureButton;

namespace {

constexpr quint32 kFormColor = 14721088;      // RGB 64, 160, 224
constexpr quint32 kSeparatorColor = 13795890;  // RGB 50, 130, 210
// Left x of the six choice buttons, each 60 by 60 at y 418.
constexpr int kChoiceLeft[6] = {20, 107, 194, 280, 367, 454};

const char* const kIntroFailed = "Nelze prehrat zvuk s uvodnim proslovem.";

// Index 0 means no hover and index 7 is unused; both stay empty, so HoverSoundFile returns an
// empty path and no hint plays. With first = 30, buttons 1..6 play kv_iko30 to kv_iko35, and index
// 8 is the end button's hint.
std::array<QString, 9> choiceHints(int first)
{
    std::array<QString, 9> files;
    for (int i = 1; i <= 6; ++i)
        files[i] = QStringLiteral("\\zvuky\\kv_iko%1.WAV").arg(first + i - 1);
    files[8] = QStringLiteral("\\zvuky\\kv_kon.WAV");
    return files;
}

}  // namespace

// ---- configurations ----

TShellConfig TShellConfig::diceDuel()
{
    // The dice duel has no choice buttons and no clock, so hover hints can come only from the end
    // button (index 8). Its stage picture is loaded by FormCreate, not by the intro.
    TShellConfig c;
    c.formName = QStringLiteral("form_fidla");
    c.caption = QStringLiteral("Zaduvove");
    c.musicFile = QStringLiteral("\\hudba\\fidla.mid");
    c.stagePicture = QStringLiteral("\\obrazky\\fidl_01.bmp");
    c.introSpeech = QStringLiteral("\\zvuky\\kv_fuvod.wav");
    c.intro = Intro::DiceDuel;
    c.stage = QRect(0, 0, 640, 400);
    c.stageClickSkips = false;
    c.guidePos = QPoint(195, 19);
    c.choiceButtons = false;
    c.clock = false;
    c.hoverFiles[8] = QStringLiteral("\\zvuky\\kv_kon.WAV");
    c.bottomRightCorner = QPoint(622, 462);
    return c;
}

// Unlike missingPiece, the set buttons here begin blinking only when the intro has finished.
TShellConfig TShellConfig::differences()
{
    TShellConfig c;
    c.formName = QStringLiteral("form_rozdily");
    c.caption = QStringLiteral("Najdi rozdíly");
    c.musicFile = QStringLiteral("\\hudba\\rozdily.mid");
    c.stagePicture = QStringLiteral("\\obrazky\\roz_up.bmp");
    c.introSpeech = QStringLiteral("\\zvuky\\kv_Ruvod.wav");
    c.stage = QRect(218, 36, 400, 350);
    c.guidePos = QPoint(87, 131);
    c.blinkEnabledAtCreate = false;
    c.hoverFiles = choiceHints(24);
    c.bottomRightCorner = QPoint(622, 462);
    return c;
}

TShellConfig TShellConfig::missingPiece()
{
    TShellConfig c;
    c.formName = QStringLiteral("form_jen_jeden");
    c.caption = QStringLiteral("Nájdi chýbajúci kús");
    c.musicFile = QStringLiteral("\\hudba\\rozdily.mid");
    c.stagePicture = QStringLiteral("\\obrazky\\jen_up.bmp");
    c.introSpeech = QStringLiteral("\\zvuky\\kv_Juvod.wav");
    c.extraIntroPumps = true;
    c.stage = QRect(238, 44, 390, 400);
    c.guidePos = QPoint(47, 137);
    c.blinkEnabledAtCreate = true;
    c.hoverFiles = choiceHints(30);
    c.playlistPos = QPoint(101, 465);
    c.bottomRightCorner = QPoint(622, 462);
    return c;
}

// Indexed by WavPlayer->Mode(); playlist_trackerTimer shows the name in the hidden label4 only for
// modes 0..6.
const char* const TGameShell::ModeNames[7] = {"Not ready", "Stopped", "Playing", "Recording",
                                               "Seeking",   "Paused",  "Open"};

// For example, 125 seconds gives "02:05". Minutes have no cap, so 6000 seconds gives "100:00".
QString TGameShell::ClockText(int seconds)
{
    auto two = [](int v) { return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v); };
    return two(seconds / 60) + QStringLiteral(":") + two(seconds % 60);
}

void TGameShell::RegisterCursorSlots()
{
    struct Slot {
        const char* name;
        int slot;
    };
    // "sipka1" fills two slots. Slot 7 ("ruka1") is the cursor the games use to mark things that
    // can be clicked.
    static const Slot table[] = {{"sipka1", platform::crArrow}, {"sipka1", 5},  {"sipka2", 6},
                                 {"ruka1", 7},                  {"hodiny1", platform::crHourGlass},
                                 {"pastelka", 9}};
    // One guarded block: the first failure ends the registration.
    for (const Slot& s : table) {
        QCursor c;
        if (!platform::loadResourceCursor(QLatin1String(s.name), c))
            return;
        platform::registerCursor(s.slot, c);
    }
}

// ---- construction ----

TGameShell::TGameShell(QWidget* owner, const TShellConfig& config, TShellUnitState* unit)
    : platform::TForm(owner, 640, 480),
      ClosingRequested(unit ? unit->ClosingRequested : ownState_.ClosingRequested),
      LastKey(unit ? unit->LastKey : ownState_.LastKey),
      SkipWait(unit ? unit->SkipWait : ownState_.SkipWait),
      QueueBusy(unit ? unit->QueueBusy : ownState_.QueueBusy),
      SilentMouth(unit ? unit->SilentMouth : ownState_.SilentMouth),
      HoverIndex(unit ? unit->HoverIndex : ownState_.HoverIndex),
      LastHoverIndex(unit ? unit->LastHoverIndex : ownState_.LastHoverIndex),
      DelayLimit(unit ? unit->DelayLimit : ownState_.DelayLimit),
      config_(config)
{
    setObjectName(config_.formName);
    setWindowTitle(config_.caption);
    setColor(platform::colorFromValue(kFormColor));
    QFont f = font();
    f.setFamily(QStringLiteral("System"));
    f.setPixelSize(13);
    setFont(f);
    platform::setWidgetCursor(this, platform::crArrow);
    // Every component is created here and starts hidden or disabled. FormCreate, called by the
    // derived form, is what starts the timers.
    buildComponents();
}

// Music was opened only when MusicEnabled, so only then is it stopped and closed.
TGameShell::~TGameShell()
{
    // FormDestroy
    if (MusicEnabled) {
        Midi_spoustec->setEnabled(false);
        platform::IgnoreErrors([&] {
            MIDIPlayer->Stop();
        });
        MIDIPlayer->Close();
    }
}

void TGameShell::buildComponents()
{
    const QString art = QStringLiteral("kelvo/") + config_.formName + QLatin1Char('/');

    addCorners(platform::resourcePicture(QStringLiteral("roh_LH")), platform::resourcePicture(QStringLiteral("roh_PH")),
               platform::resourcePicture(QStringLiteral("roh_LD")), platform::resourcePicture(QStringLiteral("roh_PD")),
               config_.cornerHideMask);
    roh_LH = findChild<platform::TImage*>(QStringLiteral("roh_LH"), Qt::FindDirectChildrenOnly);
    roh_PH = findChild<platform::TImage*>(QStringLiteral("roh_PH"), Qt::FindDirectChildrenOnly);
    roh_LD = findChild<platform::TImage*>(QStringLiteral("roh_LD"), Qt::FindDirectChildrenOnly);
    roh_PD = findChild<platform::TImage*>(QStringLiteral("roh_PD"), Qt::FindDirectChildrenOnly);
    // A corner at (-1, -1) keeps the position given by addCorners.
    if (roh_PD && config_.bottomRightCorner != QPoint(-1, -1))
        roh_PD->move(config_.bottomRightCorner);

    // A two-pixel bar just above the choice buttons, spanning the full width.
    oddeleni = new QWidget(this);
    oddeleni->setObjectName(QStringLiteral("oddeleni"));
    oddeleni->setGeometry(-8, 411, 650, 2);
    oddeleni->setAutoFillBackground(true);
    {
        QPalette p = oddeleni->palette();
        p.setColor(QPalette::Window, platform::colorFromValue(kSeparatorColor));
        oddeleni->setPalette(p);
    }
    setWindowed(oddeleni);
    oddeleni->hide();

    BTN_Konec = new TPictureButton(this);
    BTN_Konec->setObjectName(QStringLiteral("BTN_Konec"));
    BTN_Konec->setGeometry(QRect(config_.endButtonPos, config_.endButtonSize));
    BTN_Konec->setColor(kFormColor);
    BTN_Konec->setGlyph(platform::resourcePicture(art + QStringLiteral("BTN_Konec")));
    BTN_Konec->setNumGlyphs(5);
    BTN_Konec->setDisplayMode(PicBtn::dmGlyphOnly);
    BTN_Konec->setNoBorder(true);
    BTN_Konec->setImageIndex(1);
    BTN_Konec->setFontColor(0x800000);  // navy
    platform::setWidgetCursor(BTN_Konec, 7);
    // The click only requests the close. The next wav_spoustec tick, in ClosingTick, stops speech
    // and closes the form.
    BTN_Konec->OnClick = [this](TPictureButton*) { BTN_KonecClick(); };
    BTN_Konec->OnMouseEnter = [this](TPictureButton*) { BTN_KonecMouseEnter(); };
    BTN_Konec->Loaded();
    BTN_Konec->hide();

    // The player mode name is written here by the playlist tracker. The label stays hidden.
    label4 = new QLabel(QStringLiteral("temp"), this);
    label4->setObjectName(QStringLiteral("label4"));
    label4->move(516, 444);
    label4->hide();

    MIDIPlayer = new TMediaPlayer(this);
    MIDIPlayer->setObjectName(QStringLiteral("MIDIPlayer"));
    WavPlayer = new TMediaPlayer(this);
    WavPlayer->setObjectName(QStringLiteral("WavPlayer"));

    // The shield covers the form while speech plays, and a click on it skips. Its height changes
    // with the situation: 420 during the stage intro, 479 after it, and 400 in a feedback wait.
    stit = new platform::TImage(this);
    stit->setObjectName(QStringLiteral("stit"));
    stit->setGeometry(0, 0, 639, config_.shieldHeight);
    platform::setWidgetCursor(stit, platform::crArrow);
    stit->OnClick = [this] { stitClick(); };
    stit->hide();

    divadlo = new platform::TImage(this);
    divadlo->setObjectName(QStringLiteral("divadlo"));
    divadlo->setAutoSize(true);
    divadlo->setGeometry(config_.stage);
    if (config_.stageClickSkips)
        divadlo->OnClick = [this] { stitClick(); };
    divadlo->hide();

    // The guide is optional, so every use of zkouseni_mirta checks it for null first.
    if (config_.hasGuide) {
        zkouseni_mirta = new TAVI_torq1(this);
        zkouseni_mirta->setObjectName(QStringLiteral("zkouseni_mirta"));
        zkouseni_mirta->setGeometry(config_.guidePos.x(), config_.guidePos.y(), 100, 170);
        zkouseni_mirta->setRepetitions(1);
        zkouseni_mirta->setStopFrame(8);
        zkouseni_mirta->setColor(platform::colorFromValue(kFormColor));
        zkouseni_mirta->OnClick = [this](QObject*) { zkouseni_mirtaClick(); };
        setWindowed(zkouseni_mirta);
        zkouseni_mirta->hide();
    }

    // delay_qz drives Delay. Midi_spoustec restarts stopped music every 2 s, wav_spoustec is the
    // 100 ms main tick, starter launches the intro once, and playlist_tracker drains the sound
    // queue.
    delay_qz = new platform::TTimer(this, 100, false);
    delay_qz->OnTimer = [this] { delay_qzTimer(); };
    Midi_spoustec = new platform::TTimer(this, 2000, false);
    Midi_spoustec->OnTimer = [this] { Midi_spoustecTimer(); };
    wav_spoustec = new platform::TTimer(this, 100, false);  // enabled by FormCreate
    wav_spoustec->OnTimer = [this] { wav_spoustecTimer(); };
    starter = new platform::TTimer(this, 500, false);
    starter->OnTimer = [this] { startertimerTimer(); };
    playlist_tracker = new platform::TTimer(this, 200, false);
    playlist_tracker->OnTimer = [this] { playlist_trackerTimer(); };
    if (config_.choiceButtons) {
        // These two timers exist only with choice buttons and with a clock, so code that uses them
        // checks them for null.
        uvodni_blikajici_ikony = new platform::TTimer(this, 500, false);
        uvodni_blikajici_ikony->OnTimer = [this] { uvodni_blikajici_ikonyTimer(); };
    }
    if (config_.clock) {
        pocitac_casu = new platform::TTimer(this, 1000, false);
        pocitac_casu->OnTimer = [this] { pocitac_casuTimer(); };
    }

    if (config_.choiceButtons)
        buildChoiceButtons();
}

void TGameShell::buildChoiceButtons()
{
    const QString art = QStringLiteral("kelvo/") + config_.formName + QStringLiteral("/btn_obraz");
    TPictureButton** dest[6] = {&btn_obraz1, &btn_obraz2, &btn_obraz3, &btn_obraz4, &btn_obraz5, &btn_obraz6};
    for (int i = 0; i < 6; ++i) {
        auto* b = new TPictureButton(this);
        const int tag = i + 1;
        b->setObjectName(QStringLiteral("btn_obraz%1").arg(tag));
        b->setTag(tag);
        b->setGeometry(kChoiceLeft[i], 418, 60, 60);
        b->setColor(kFormColor);
        b->setGlyph(platform::resourcePicture(art + QString::number(tag)));
        b->setNumGlyphs(5);
        b->setDisplayMode(PicBtn::dmGlyphOnly);
        b->setButtonLayout(PicBtn::blGlyphTop);
        b->setSpacing(0);
        b->setNoBorder(true);
        platform::setWidgetCursor(b, 7);
        // All six buttons share one click handler, which tells them apart by the sender's tag.
        b->OnClick = [this](TPictureButton* s) { btn_obraz1Click(s); };
        b->OnMouseEnter = [this, tag](TPictureButton*) { btn_obrazMouseEnter(tag); };
        b->OnMouseExit = [this](TPictureButton*) { btn_obraz1MouseExit(); };
        b->Loaded();
        b->hide();
        *dest[i] = b;
    }
}

// Returns null for any tag outside 1..6.
TPictureButton* TGameShell::choiceButton(int tag) const
{
    switch (tag) {
    case 1: return btn_obraz1;
    case 2: return btn_obraz2;
    case 3: return btn_obraz3;
    case 4: return btn_obraz4;
    case 5: return btn_obraz5;
    case 6: return btn_obraz6;
    default: return nullptr;
    }
}

void TGameShell::FormCreate()
{
    // The guard lets a derived constructor call FormCreate more than once while setting up only
    // once.
    if (created_)
        return;
    created_ = true;

    // Random seed (the form is double-buffered by the toolkit).
    platform::Randomize();
    // The corners (bottom-left keyed on navy, bottom ones hidden on a narrow screen)
    // were made with the form.
    // An empty sound queue.
    playlist.clear();
    SilentMouth = false;
    QueueBusy = false;
    // A new form starts without the last visit's skip key and hover.
    LastKey = 0;
    SkipWait = false;
    HoverIndex = 0;
    // Like the skip key and the hover, a close request left from an earlier visit is cleared;
    // otherwise ClosingTick would close the new form at its first tick.
    ClosingRequested = false;
    // The shield.
    stit->move(0, 0);
    // The talking guide.
    if (zkouseni_mirta) {
        try {
            zkouseni_mirta->setFileName(DataPath + QStringLiteral("\\animace\\mir_mluv.avi"));
        } catch (...) {
            platform::ShowMessage(QStringLiteral("Nenalezena animace mluviciho Mirty..."));
        }
    }
    // The dice duel shows its stage from creation on. The stage intro loads its picture in
    // introStage instead.
    if (config_.intro == TShellConfig::Intro::DiceDuel && !config_.stagePicture.isEmpty()) {
        const QImage pic = platform::tryLoadPicture(DataPath + config_.stagePicture);
        if (!pic.isNull())
            divadlo->setPicture(pic);
    }
    // The game's hook runs after the base state is reset and before any timer is enabled.
    GameCreate();
    // Cursor slots.
    RegisterCursorSlots();
    // Music.
    if (MusicEnabled)
        OpenMusic();
    platform::setScreenCursor(platform::crDefault);

    // Timers enabled in the form resource.
    wav_spoustec->setEnabled(true);
    // Without an intro the starter is never enabled, so startertimerTimer never runs.
    if (config_.intro != TShellConfig::Intro::None)
        starter->setEnabled(true);
    if (pocitac_casu)
        pocitac_casu->setEnabled(true);
    if (uvodni_blikajici_ikony && config_.blinkEnabledAtCreate)
        uvodni_blikajici_ikony->setEnabled(true);

    // The shield, the stage and the choice buttons lie above the game's pictures.
    stit->raise();
    divadlo->raise();
    for (int t = 1; t <= 6; ++t)
        if (TPictureButton* b = choiceButton(t))
            b->raise();
    stackControls(this);
}

void TGameShell::OpenMusic()
{
    const QString path = DataPath + config_.musicFile;
    // The file is closed before it is opened so that opening it again starts cleanly.
    // Midi_spoustecTimer starts playback whenever the player is stopped.
    try {
        MIDIPlayer->setFileName(path);
        MIDIPlayer->Close();
        MIDIPlayer->Open();
    } catch (...) {
        platform::ShowMessage(QStringLiteral("Nenalez soubor s hudbou:") + platform::displayPath(path));
    }
}

// ---- operations ----

void TGameShell::QueueSound(const QString& relPath, bool effect)
{
    // The leading "&" marks an effect. For example, ("\zvuky\kv_ok.wav", true) queues "&" +
    // DataPath + "\zvuky\kv_ok.wav", and the guide's mouth stays still while it plays.
    QueueEntry((effect ? QStringLiteral("&") : QString()) + DataPath + relPath);
}

void TGameShell::QueueEntry(const QString& entry)
{
    playlist.append(entry);
    // The tracker keeps running even when the queue is empty, and it starts the entry on its next
    // 200 ms tick.
    playlist_tracker->setEnabled(true);
}

void TGameShell::StopSpeech()
{
    // The queue is cleared both before and after the player closes, so it is empty once the close
    // has finished.
    playlist.clear();
    try {
        WavPlayer->Close();
    } catch (...) {
        platform::ShowMessage(QStringLiteral(
            "Nedá sa vypnúť zvuk, WINDOWS nedovolil prístup ku karte (pravdepodobne bránu karty blokuje "
            "obsluha iného programu) "));
        return;
    }
    playlist.clear();
}

void TGameShell::PlaySpeechAndWait(const QString& relPath, const QString& message)
{
    // Only the intro sets introPumps_, so other callers play without the extra event pumps.
    const bool extraPumps = introPumps_;
    WavPlayer->Close();
    if (extraPumps)
        platform::processMessages();
    try {
        WavPlayer->setFileName(DataPath + relPath);
        WavPlayer->Open();
        WavPlayer->Play();
        if (extraPumps)
            platform::processMessages();
        // The wait also ends when the player was closed under it (its mode is then not ready).
        platform::waitUntil([this] {
            // A closed player is not in Playing mode, so closing the player also ends this wait.
            return WavPlayer->Mode() != TMediaPlayer::mpPlaying || LastKey == 27 || ClosingRequested;
        });
    } catch (...) {
        platform::ShowMessage(message);
    }
    // Esc or a shield click during the speech leaves LastKey at 27, and the speech is stopped
    // here.
    if (LastKey == 27) {
        platform::IgnoreErrors([&] {
            WavPlayer->Stop();
        });
    }
}

void TGameShell::Delay(int limit)
{
    // delay_qzTimer adds 1 to Tag every 100 ms and disables itself once Tag exceeds the limit.
    // Starting from Tag 0, a limit of 3 waits about four ticks.
    DelayLimit = limit;
    delay_qz->setEnabled(true);
    platform::waitUntil([this] { return !delay_qz->enabled() || LastKey == 27; });
}

void TGameShell::RequestClose()
{
    ClosingRequested = true;
}

void TGameShell::ShowAllChoiceGlyphs()
{
    for (int t = 1; t <= 6; ++t)
        if (TPictureButton* b = choiceButton(t))
            b->setDisplayMode(PicBtn::dmGlyphOnly);
}

void TGameShell::MarkChoiceButtons()
{
    // Stops the blinking and leaves every button showing its glyph with five glyph states.
    if (uvodni_blikajici_ikony)
        uvodni_blikajici_ikony->setEnabled(false);
    divadlo->hide();
    for (int t = 1; t <= 6; ++t)
        if (TPictureButton* b = choiceButton(t)) {
            b->setDisplayMode(PicBtn::dmGlyphOnly);
            b->setNumGlyphs(5);
        }
}

QString TGameShell::HoverSoundFile(int index) const
{
    // Any index outside the table gives an empty path, and HoverHintTick plays nothing for it.
    if (index < 0 || index >= int(config_.hoverFiles.size()))
        return {};
    return config_.hoverFiles[index];
}

// ---- the intro ----

void TGameShell::startertimerTimer()
{
    if (config_.intro == TShellConfig::Intro::DiceDuel)
        introDiceDuel();
    else if (config_.intro == TShellConfig::Intro::Stage)
        introStage();
}

void TGameShell::introStage()
{
    // The intro waits while handling events, so the 500 ms starter is disabled first; otherwise it
    // would fire again and start the intro anew.
    starter->setEnabled(false);
    platform::setScreenCursor(platform::crDefault);
    const QImage pic = platform::tryLoadPicture(DataPath + config_.stagePicture);
    if (!pic.isNull())
        divadlo->setPicture(pic);
    BTN_Konec->show();
    oddeleni->show();
    if (zkouseni_mirta)
        zkouseni_mirta->show();
    divadlo->show();
    // A 420-pixel shield also covers the choice buttons at y 418 while the intro speech plays.
    stit->resize(stit->width(), 420);
    LastKey = 0;
    StopSound();
    stit->show();
    introPumps_ = config_.extraIntroPumps;
    PlaySpeechAndWait(config_.introSpeech, QString::fromLatin1(kIntroFailed));
    introPumps_ = false;
    // When the form closes during the speech, the intro stops without showing the game.
    if (ClosingRequested)
        return;
    stit->hide();
    stit->resize(stit->width(), 479);
    // The music starts at the first 2 s tick after the intro.
    Midi_spoustec->setEnabled(true);
    if (uvodni_blikajici_ikony)
        uvodni_blikajici_ikony->setEnabled(true);
    for (int t = 1; t <= 6; ++t)
        if (TPictureButton* b = choiceButton(t))
            b->show();
    playlist_tracker->setEnabled(true);
    IntroFinished();
}

void TGameShell::introDiceDuel()
{
    starter->setEnabled(false);
    platform::setScreenCursor(platform::crDefault);
    StopSound();
    stit->show();
    platform::IgnoreErrors([&] {
        IntroAnimationStart();
    });
    divadlo->show();
    LastKey = 0;
    PlaySpeechAndWait(config_.introSpeech, QString::fromLatin1(kIntroFailed));
    if (ClosingRequested)
        return;
    stit->hide();
    Midi_spoustec->setEnabled(true);
    playlist_tracker->setEnabled(true);
    oddeleni->show();
    BTN_Konec->show();
    platform::IgnoreErrors([&] {
        IntroAnimationStop();
    });
    divadlo->hide();
    IntroFinished();
}

// ---- the sound queue ----

void TGameShell::waitDevice()
{
    // The first wait is for the player to leave Open mode and the second for it to leave Seeking
    // mode. SkipWait is cleared before each, so a click or Esc skips only the wait that is under
    // way.
    SkipWait = false;
    platform::waitUntil([this] { return WavPlayer->Mode() != TMediaPlayer::mpOpen || SkipWait; });
    SkipWait = false;
    platform::waitUntil([this] { return WavPlayer->Mode() != TMediaPlayer::mpSeeking || SkipWait; });
    SkipWait = false;
}

bool TGameShell::QueueStillHolds(const QString& taken) const
{
    // The very element taken, not an equal path queued anew after the queue was emptied.
    return !playlist.isEmpty() && playlist.first().isSharedWith(taken) && queueTaken_.isSharedWith(taken);
}

void TGameShell::playlist_trackerTimer()
{
    if (ClosingRequested)
        return;
    // An empty queue ends any claim; the timer itself stays enabled.
    if (playlist.isEmpty()) {
        QueueBusy = false;
        return;
    }
    const int mode = WavPlayer->Mode();
    if (mode >= 0 && mode <= 6)
        label4->setText(QString::fromLatin1(ModeNames[mode]));
    // A tick under way keeps the queue while the entry it took is still the first one. When a
    // click handled inside its pumps emptied the queue and filled it again, the entry is gone:
    // this tick takes the queue over, and the one under it gives up when it resumes.
    if (QueueBusy && QueueStillHolds(queueTaken_))
        return;
    QueueBusy = true;
    // While the previous entry still plays, the new one waits for a later tick.
    if (WavPlayer->Mode() == TMediaPlayer::mpPlaying) {
        QueueBusy = false;
        return;
    }
    // Entry 0 stays in the queue until its playback was seen to start.
    const QString taken = playlist.first();
    queueTaken_ = taken;
    QString entry = taken;
    if (entry.startsWith(QLatin1Char('&'))) {
        entry.remove(0, 1);
        SilentMouth = true;
    } else {
        SilentMouth = false;
    }
    // Handles pending events; false when the entry was taken away meanwhile: the tick then
    // leaves the player and the queue to whoever changed them.
    auto pump = [this, &taken] {
        platform::processMessages();
        if (QueueStillHolds(taken))
            return true;
        QueueBusy = false;
        return false;
    };
    auto dropTaken = [this, &taken] {
        if (QueueStillHolds(taken))
            playlist.removeFirst();
    };
    bool opened = false;
    // When opening fails, it is tried once more after a pump. Errors in that second try are
    // swallowed and leave opened false.
    try {
        WavPlayer->setFileName(entry);
        WavPlayer->Close();
        if (!pump())
            return;
        WavPlayer->Open();
        opened = true;
    } catch (...) {
        bool gone = false;  // the form went away while events were handled
        platform::IgnoreErrors([&] {
            gone = !pump();
            if (gone)
                return;
            WavPlayer->Close();
            gone = !pump();
            if (gone)
                return;
            WavPlayer->Open();
            opened = true;
        });
        if (gone)
            return;
    }
    if (!opened) {
        // Only the entry that cannot be opened leaves; the next one waits for its own tick.
        dropTaken();
        QueueBusy = false;
        return;
    }
    // Three pumps let the player settle before the device waits. Any of them may find that the
    // entry was taken away.
    for (int i = 0; i < 3; ++i)
        if (!pump())
            return;
    waitDevice();
    if (!QueueStillHolds(taken)) {
        QueueBusy = false;
        return;
    }
    try {
        WavPlayer->Play();
        StopSound();
        waitDevice();
        // An entry is removed only once it is seen playing. Otherwise it stays first and the next
        // tick tries it again.
        if (WavPlayer->Mode() == TMediaPlayer::mpPlaying)
            dropTaken();
    } catch (...) {
        // An entry whose playback throws is dropped, so the queue moves on to the next entry.
        dropTaken();
    }
    QueueBusy = false;
}

// ---- the 100 ms tick: mouth, closing, hover hints ----

void TGameShell::UpdateGuideMouth()
{
    if (!zkouseni_mirta)
        return;
    platform::IgnoreErrors([&] {
        // The guide's mouth moves only while speech plays; effects queued with "&" keep it still.
        zkouseni_mirta->setActive(WavPlayer->Mode() == TMediaPlayer::mpPlaying && !SilentMouth);
    });
}

bool TGameShell::ClosingTick()
{
    // While a close is requested, the rest of the tick is skipped. The first tick stops any
    // speech, and a later tick with the player idle closes the form if it is visible.
    if (!ClosingRequested)
        return false;
    platform::IgnoreErrors([&] {
        if (WavPlayer->Mode() == TMediaPlayer::mpPlaying)
            WavPlayer->Stop();
        else if (isVisible())
            Close();
    });
    return true;
}

void TGameShell::HoverHintTick()
{
    // Tag counts the ticks since the hover last changed and is reset whenever nothing is hovered.
    // With hoverTicks of 3, a hint plays on the fourth tick over a new button.
    wav_spoustec->Tag += 1;
    if (HoverIndex == 0) {
        wav_spoustec->Tag = 0;
        return;
    }
    // LastHoverIndex keeps the same button from repeating its hint until another one has been
    // hovered.
    if (HoverIndex != LastHoverIndex && wav_spoustec->Tag > config_.hoverTicks) {
        LastHoverIndex = HoverIndex;
        wav_spoustec->Tag = 0;
        if (EffectsEnabled) {
            platform::speakUnderHourglass([&] {
                const QString file = HoverSoundFile(HoverIndex);
                if (!file.isEmpty())
                    PlaySoundFile(DataPath + file, 17);
            });
            HoverIndex = 0;
        }
    }
}

void TGameShell::wav_spoustecTimer()
{
    UpdateGuideMouth();
    if (ClosingTick())
        return;
    // Hover hints wait while speech plays, but Tag does not count those ticks.
    if (WavPlayer->Mode() == TMediaPlayer::mpPlaying)
        return;
    HoverHintTick();
}

// ---- the other timers ----

void TGameShell::Midi_spoustecTimer()
{
    if (!MusicEnabled)
        return;
    platform::IgnoreErrors([&] {
        // Restarting the music whenever it has stopped makes it loop.
        if (MIDIPlayer->Mode() == TMediaPlayer::mpStopped)
            MIDIPlayer->Play();
    });
}

void TGameShell::delay_qzTimer()
{
    delay_qz->Tag += 1;
    if (delay_qz->Tag > DelayLimit) {
        delay_qz->setEnabled(false);
        delay_qz->Tag = 0;
    }
}

void TGameShell::uvodni_blikajici_ikonyTimer()
{
    // Every 500 ms the buttons alternate between glyph and text, which makes them blink.
    uvodni_blikajici_ikony->Tag = uvodni_blikajici_ikony->Tag == 0 ? 1 : 0;
    const auto mode = uvodni_blikajici_ikony->Tag == 1 ? PicBtn::dmGlyphOnly : PicBtn::dmTextOnly;
    for (int t = 1; t <= 6; ++t)
        if (TPictureButton* b = choiceButton(t))
            b->setDisplayMode(mode);
}

void TGameShell::pocitac_casuTimer()
{
    // The derived form decides when the clock runs, for example only while a task is waiting for
    // its answer.
    if (!ClockRunning())
        return;
    Seconds += 1;
    ShowClock(ClockText(Seconds));
}

// ---- clicks, keys, closing ----

void TGameShell::BTN_KonecClick()
{
    Midi_spoustec->setEnabled(false);
    ClosingRequested = true;
}

void TGameShell::BTN_KonecMouseEnter()
{
    // Index 8 selects the end button's entry in hoverFiles.
    HoverIndex = 8;
}

void TGameShell::stitClick()
{
    // Both flags are set: SkipWait ends the device waits, and LastKey 27 ends speech waits and
    // Delay.
    SkipWait = true;
    LastKey = 27;
}

void TGameShell::btn_obrazMouseEnter(int tag)
{
    HoverIndex = tag;
    if (uvodni_blikajici_ikony)
        uvodni_blikajici_ikony->setEnabled(false);
    ShowAllChoiceGlyphs();
}

void TGameShell::btn_obraz1MouseExit()
{
    // Clearing the hover also resets the hint tick count on the next tick.
    HoverIndex = 0;
}

void TGameShell::btn_obraz1Click(TPictureButton*)
{
    MarkChoiceButtons();
}

void TGameShell::FormKeyPress(QChar& key)
{
    if (key.unicode() == 27) {
        SkipWait = true;
        LastKey = 27;
    }
}

void TGameShell::FormCloseQuery(bool& canClose)
{
    // Shows the hourglass and stops all sound and music, then always allows the close.
    platform::setScreenCursor(platform::crHourGlass);
    repaint();
    StopSound();
    StopSpeech();
    WavPlayer->Close();
    Midi_spoustec->setEnabled(false);
    canClose = true;
}
