// pexeso: Tform_pexeso, the memory game of sixteen cards in four levels.
#include "games/memory/pexeso.h"
#include "platform/Errors.h"

#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Pictures.h"
#include "platform/Random.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>

using platform::TMediaPlayer;
using PicBtn::TPictureButton;

namespace {

// Background colour for every picture button that makeButton builds, so the glyphs blend with the
// form.
constexpr quint32 kFormColor = 14721088;  // RGB 64, 160, 224
// Column positions of the cards, indexed by x from 1 to 4 like pex; entry 0 is never read.
const int kCardLeft[5] = {0, 18, 132, 247, 360};
// Row positions of the cards, indexed by y from 1 to 4; entry 0 is never read.
const int kCardTop[5] = {0, 10, 110, 212, 314};
// Left edges of the four level buttons, indexed by level 1 to 4; entry 0 is never read.
const int kLevelLeft[5] = {0, 28, 141, 256, 374};

// The frame state of this unit.
TShellUnitState& shellState()
{
    // One state object for the whole unit, shared by every Tform_pexeso and handed to the
    // TGameShell constructor.
    static TShellUnitState state;
    return state;
}


// Pads a picture number below 10 with a zero, so 7 gives "07" and 12 gives "12"; Deal builds card
// names from it.
QString twoDigits(int v)
{
    return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v);
}

// Forces a grid coordinate into 1..4: 0 becomes 1, 5 becomes 4, and 1 to 4 pass unchanged.
int clampIndex(int v)
{
    return v > 4 ? 4 : (v < 1 ? 1 : v);
}

}  // namespace

// Shell settings for this game. hoverFiles entries 1 to 4 are the level buttons and 8 is the help
// button; entry 9 for the end button comes from HoverSoundFile instead.
TShellConfig Tform_pexeso::Config()
{
    TShellConfig c;
    c.formName = QStringLiteral("form_pexeso");
    c.caption = QStringLiteral("Pexeso - QZ4");
    c.musicFile = QStringLiteral("\\hudba\\pexeso.mid");
    c.intro = TShellConfig::Intro::None;
    c.stage = QRect(0, 0, 0, 0);
    c.stageClickSkips = false;
    c.hasGuide = false;
    c.hasSoundQueue = false;
    c.choiceButtons = false;
    c.clock = true;
    c.hoverFiles[1] = QStringLiteral("\\zvuky\\kv_iko12.WAV");
    c.hoverFiles[2] = QStringLiteral("\\zvuky\\kv_iko13.WAV");
    c.hoverFiles[3] = QStringLiteral("\\zvuky\\kv_iko14.WAV");
    c.hoverFiles[4] = QStringLiteral("\\zvuky\\kv_iko15.WAV");
    c.hoverFiles[8] = QStringLiteral("\\zvuky\\kv_iko11.WAV");
    c.endButtonPos = QPoint(553, 419);
    c.endButtonSize = QSize(72, 60);
    c.shieldHeight = 412;
    c.cornerHideMask = 0x0F;
    return c;
}

// The shell is built first from Config() and the unit state, so BTN_Konec, stit, oddeleni, starter
// and the players exist before this body uses them.
Tform_pexeso::Tform_pexeso(QWidget* owner) : TGameShell(owner, Config(), &shellState())
{
    const QString art = QStringLiteral("kelvo/form_pexeso/");
    // The right-hand corners stand where the form resource puts them.
    if (roh_PH)
        roh_PH->move(622, 0);
    if (roh_PD)
        roh_PD->move(622, 462);
    // One bold 27-pixel font is shared by all three counter labels.
    QFont counterFont(QStringLiteral("Arial"));
    counterFont.setPixelSize(27);
    counterFont.setBold(true);
    // Every counter label gets cyan text and stays hidden until the first deal shows it.
    auto makeLabel = [&](const char* name, const QString& text, const QRect& r, bool centred) {
        auto* l = new platform::TLabel(this, text);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(r);
        l->setFont(counterFont);
        if (centred)
            l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 255, 255));
        l->setPalette(p);
        l->hide();
        return l;
    };
    // The object name doubles as the resource name under art, so "img_ok" loads
    // "kelvo/form_pexeso/img_ok".
    auto makePicture = [&](const char* name, const QRect& r) {
        auto* img = new platform::TImage(this);
        img->setObjectName(QLatin1String(name));
        img->setGeometry(r);
        img->setAutoSize(true);
        img->setPicture(platform::resourcePicture(art + QLatin1String(name)));
        img->hide();
        return img;
    };

    // The cards.
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y) {
            // Sixteen cards, each tagged 10*x+y: the card at x 3, y 2 gets tag 32, which
            // pex_11Click splits back with /10 and %10.
            auto* card = new platform::TImage(this);
            const int tag = 10 * x + y;
            card->setObjectName(QStringLiteral("pex_%1").arg(tag));
            // Cards in column 4 sit two pixels higher than those in the other columns.
            card->setGeometry(kCardLeft[x], kCardTop[y] - (x == 4 ? 2 : 0), 95, 95);
            platform::setWidgetCursor(card, 7);
            card->OnClick = [this, tag] { pex_11Click(tag); };
            card->hide();
            pex[x][y] = card;
        }

    // The counters.
    img_ok = makePicture("img_ok", QRect(523, 22, 70, 70));
    // The picture and the number of each counter speak the same sound when clicked.
    img_ok->OnClick = [this] { img_okClick(); };
    auto* l = makeLabel("lbl_dobre", QStringLiteral("0"), QRect(530, 90, 56, 32), true);
    l->OnClick = [this] { img_okClick(); };
    lbl_dobre = l;
    img_bad = makePicture("img_bad", QRect(523, 140, 70, 70));
    img_bad->OnClick = [this] { img_badClick(); };
    l = makeLabel("lbl_spatne", QStringLiteral("0"), QRect(530, 211, 56, 32), true);
    l->OnClick = [this] { img_badClick(); };
    lbl_spatne = l;
    img_time = makePicture("img_time", QRect(508, 256, 100, 100));
    img_time->OnClick = [this] { img_timeClick(); };
    l = makeLabel("lbl_cas", QStringLiteral("00:00"), QRect(525, 357, 70, 32), false);
    // This label is not centred, so its width is fitted to its text; ShowClock fits it again after
    // every change.
    l->adjustSize();
    l->OnClick = [this] { img_timeClick(); };
    lbl_cas = l;

    // The level buttons and the help button.
    auto makeButton = [&](const QString& name, const QRect& r) {
        auto* b = new TPictureButton(this);
        b->setObjectName(name);
        b->setGeometry(r);
        b->setColor(kFormColor);
        b->setGlyph(platform::resourcePicture(art + name));
        b->setNumGlyphs(5);
        b->setDisplayMode(PicBtn::dmGlyphOnly);
        b->setNoBorder(true);
        platform::setWidgetCursor(b, 7);
        b->setEnabled(false);
        b->Loaded();
        b->hide();
        return b;
    };
    for (int n = 1; n <= 4; ++n) {
        // Level buttons 1 to 4 share one row; each passes its own level to LevelClick and to the
        // hover handler.
        TPictureButton* b = makeButton(QStringLiteral("btn_pexeso%1").arg(n), QRect(kLevelLeft[n], 421, 80, 56));
        b->setTag(n);
        b->OnClick = [this, n](TPictureButton*) { LevelClick(n); };
        b->OnMouseEnter = [this, n](TPictureButton*) { btn_pexesoMouseEnter(n); };
        // Leaving any of these buttons clears HoverIndex, which cancels hover speech that has not
        // yet been spoken.
        b->OnMouseExit = [this](TPictureButton*) { BTN_KonecMouseExit(); };
        btn_pexeso[n] = b;
    }
    btn_help = makeButton(QStringLiteral("btn_help"), QRect(474, 419, 75, 61));
    btn_help->setCaption(QStringLiteral("HELP"));
    btn_help->setEnabled(true);  // the child may ask for help once it is shown with a board
    btn_help->OnClick = [this](TPictureButton*) { btn_helpClick(); };
    btn_help->OnMouseEnter = [this](TPictureButton*) { btn_helpMouseEnter(); };
    btn_help->OnMouseExit = [this](TPictureButton*) { BTN_KonecMouseExit(); };
    BTN_Konec->OnMouseExit = [this](TPictureButton*) { BTN_KonecMouseExit(); };

    // The intro help picture gets its image in GameCreate, from the data folder rather than the
    // resources.
    img_uvodnihelp = new platform::TImage(this);
    img_uvodnihelp->setObjectName(QStringLiteral("img_uvodnihelp"));
    img_uvodnihelp->setGeometry(95, 12, 450, 400);
    img_uvodnihelp->setAutoSize(true);
    img_uvodnihelp->OnClick = [this] { img_uvodnihelpClick(); };
    img_uvodnihelp->hide();

    // The shield covers the board from the start; the separator line is always there.
    stit->resize(640, 412);
    // Stretch makes the shield's picture fill the 640 by 412 area above the separator.
    stit->setStretch(true);
    stit->show();
    oddeleni->setGeometry(-10, 415, 650, 2);
    oddeleni->show();

    // kontrola_souteze judges the turned pair on each tick, and restart counts idle ticks before
    // it deals again.
    kontrola_souteze = new platform::TTimer(this, 100, true);
    kontrola_souteze->OnTimer = [this] { kontrola_soutezeTimer(); };
    restart = new platform::TTimer(this, 1000, false);
    restart->OnTimer = [this] { restartTimer(); };
    uvodni_blikajici_ikony = new platform::TTimer(this, 500, false);
    uvodni_blikajici_ikony->OnTimer = [this] { uvodni_blikajici_ikonyTimer(); };

    // FormCreate runs only after every widget above exists.
    FormCreate();
}

Tform_pexeso::~Tform_pexeso() = default;

void Tform_pexeso::GameCreate()
{
    // Prepares a fresh showing: ActivatePending lets the next FormActivate start the starter timer
    // once, and IntroPlayed false makes the spoken intro play again.
    ClosingRequested = false;
    HoverIndex = 0;
    ActivatePending = true;
    IntroPlayed = false;
    const QString path = DataPath + QStringLiteral("\\obrazky\\pex_uvod.bmp");
    // A missing intro picture only brings a message; the game can still start without it.
    try {
        img_uvodnihelp->setPicture(platform::LoadPicture(path));
    } catch (...) {
        platform::ShowMessage(QStringLiteral("nelze nalezt obrazek uvodu"));
    }
}

// Card paths are relative to DataPath; the card "1_05a" gives "\obrazky\pex1_05a.bmp".
QString Tform_pexeso::FacePicture(const QString& cardName)
{
    return QStringLiteral("\\obrazky\\pex") + cardName + QStringLiteral(".bmp");
}

// The spoken name of a card, e.g. "3_14" gives "\zvuky\kvP3_14.wav".
QString Tform_pexeso::CardSound(const QString& cardName)
{
    return QStringLiteral("\\zvuky\\kvP") + cardName + QStringLiteral(".wav");
}

// One card back per level: level 3 gives "\obrazky\pex_rub3.bmp".
QString Tform_pexeso::BackPicture(int level)
{
    return QStringLiteral("\\obrazky\\pex_rub") + QString::number(level) + QStringLiteral(".bmp");
}

QString Tform_pexeso::HoverSoundFile(int index) const
{
    // Index 9 is set by BTN_KonecMouseEnter and has no entry in Config's hoverFiles, so it is
    // answered here.
    if (index == 9)
        return QStringLiteral("\\zvuky\\kv_kon.WAV");
    return TGameShell::HoverSoundFile(index);
}

void Tform_pexeso::ShowClock(const QString& text)
{
    // The label is resized after each change so longer text is not cut off.
    lbl_cas->setText(text);
    lbl_cas->adjustSize();
}

void Tform_pexeso::setLevelButtonsMode(int mode)
{
    // The int is cast straight to a display mode, so the blinking timer and Deal can pass PicBtn
    // values.
    for (int n = 1; n <= 4; ++n)
        btn_pexeso[n]->setDisplayMode(PicBtn::TButtonDisplayMode(mode));
}

// ---- activation, intro and reset ----

void Tform_pexeso::FormActivate()
{
    // Runs only once per showing; GameCreate and FormHide arm it again.
    if (!ActivatePending)
        return;
    ActivatePending = false;
    starter->setEnabled(true);
}

void Tform_pexeso::startertimerTimer()
{
    // While true, img_uvodnihelpClick and kontrola_souteze do nothing.
    IntroRunning = true;
    for (auto& column : pex)
        for (platform::TImage* card : column)
            if (card)
                card->hide();

    // The spoken intro plays only on the first start of a showing; PlaySpeechAndWait holds this
    // handler until it ends.
    if (!IntroPlayed) {
        starter->setEnabled(false);
        img_uvodnihelp->show();
        IntroPlayed = true;
        BTN_Konec->show();
        stit->show();
        PlaySpeechAndWait(QStringLiteral("\\zvuky\\kv_puvod.wav"),
                          QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem."));
        // If the end button was pressed during the speech, the reset is skipped and the closing in
        // wav_spoustecTimer goes ahead.
        if (ClosingRequested)
            return;
        stit->hide();
    }

    // The reset.
    starter->setEnabled(false);
    // The reset always returns to level 1 with zeroed counters and clock, whether or not the intro
    // played.
    Running = false;
    platform::setScreenCursor(platform::crDefault);
    StopSound();
    lbl_dobre->setText(QStringLiteral("0"));
    lbl_spatne->setText(QStringLiteral("0"));
    ShowClock(QStringLiteral("00:00"));
    Seconds = 0;
    GoodCount = 0;
    BadCount = 0;
    PairState = 0;
    HoverIndex = 0;
    Busy = false;
    Level = 1;
    LastKey = 0;
    // Pending events are handled repeatedly so the repaint is shown before the buttons and music
    // appear.
    platform::processMessages();
    Midi_spoustec->setEnabled(false);
    repaint();
    for (int i = 0; i < 6; ++i)
        platform::processMessages();

    // From now on restartTimer counts idle ticks and deals a board on its own if nobody chooses a
    // level.
    restart->setEnabled(true);
    for (int n = 1; n <= 4; ++n)
        btn_pexeso[n]->show();
    BTN_Konec->show();
    // The cards come with the first deal: blank ones would answer clicks with no board.
    if (deals_ > 0)
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y)
                pex[x][y]->show();

    // Music is reloaded by closing and reopening the player; a missing file only brings a message.
    if (MusicEnabled) {
        try {
            MIDIPlayer->setFileName(DataPath + QStringLiteral("\\hudba\\pexeso.mid"));
            MIDIPlayer->Close();
            MIDIPlayer->Open();
        } catch (...) {
            platform::ShowMessage(QStringLiteral("Nelze nalezt hudbu pro pexeso..."));
        }
    }
    // The level buttons blink until one is hovered or a board is dealt.
    uvodni_blikajici_ikony->setEnabled(true);
    Midi_spoustec->setEnabled(true);
    IntroRunning = false;
}

void Tform_pexeso::img_uvodnihelpClick()
{
    // Ignored while the intro is running; otherwise it replays the intro speech and starts the
    // blinking again.
    if (IntroRunning)
        return;
    StopSound();
    PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_puvod.wav"), 1);
    uvodni_blikajici_ikony->setEnabled(true);
}

// ---- levels and the deal ----

void Tform_pexeso::LevelClick(int level)
{
    // Ignored while a deal or redraw holds Busy. restartTimer also calls this to deal the same
    // level again.
    if (Busy)
        return;
    Running = false;
    Level = level;
    Deal(level);
    Seconds = 0;
    GoodCount = 0;
    BadCount = 0;
    lbl_dobre->setText(QStringLiteral("0"));
    lbl_spatne->setText(QStringLiteral("0"));
    ShowClock(QStringLiteral("00:00"));
    LastKey = 0;
    PairState = 0;
    // The counters are zeroed after the deal, so the new board starts with a clean score.
    PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_go.wav"), 1);
}

void Tform_pexeso::Deal(int level)
{
    try {
        // Busy blocks card clicks and level clicks; deals_ changing tells a waiting
        // kontrola_soutezeTimer that its board is gone.
        Busy = true;
        ++deals_;
        platform::Randomize();

        // Marks picture numbers already taken, indexed by r from 1 to 20; index 0 is never set.
        std::array<bool, 21> used{};
        for (QString& name : DealtNames)
            name.clear();
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y) {
                Turned[x][y] = false;
                Solved[x][y] = false;
                pex[x][y]->setEnabled(true);
            }
        // Level 2 never uses pictures 7, 8, 10 and 11, leaving 16 of its 20.
        if (level == 2)
            for (int n : {7, 8, 10, 11})
                used[n] = true;

        // r is Random(range)/100+1 capped at top: level 1 draws from 9 pictures, level 4 from 17,
        // levels 2 and 3 from 20, e.g. Random 1234 gives 13. Each pool holds at least eight
        // numbers, so the draw loop can end.
        int range = 1999, top = 20;
        if (level == 1) {
            range = 899;
            top = 9;
        } else if (level == 4) {
            range = 1699;
            top = 17;
        }
        // Eight different picture numbers are drawn, retrying on any number already used.
        for (int i = 1; i <= 8; ++i) {
            int r = 0;
            do {
                r = platform::Random(range) / 100 + 1;
                if (r > top)
                    r = top;
                if (r < 1)
                    r = 1;
            } while (used[r]);
            // On level 1, r 5 gives "05a" here and "05b" for its partner below, so the two cards
            // of a pair show different files.
            DealtNames[i] = twoDigits(r) + (level == 1 ? QStringLiteral("a") : QString());
            used[r] = true;
        }
        for (int j = 1; j <= 8; ++j) {
            DealtNames[j + 8] = DealtNames[j];
            if (level == 1)
                DealtNames[j + 8].back() = QLatin1Char('b');
        }
        // Every name gets its level in front: level 3, r 14 gives "3_14" on both cards of the
        // pair.
        for (int j = 1; j <= 16; ++j)
            DealtNames[j] = QString::number(level) + QStringLiteral("_") + DealtNames[j];

        // The sixteen names fill the grid in order, column by column, before the shuffle.
        int k = 1;
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y)
                CardNames[x][y] = DealtNames[k++];

        // 1000 swaps of two cells chosen at random; a swap of a cell with itself leaves the grid
        // unchanged.
        for (int n = 0; n < 1000; ++n) {
            const int a = clampIndex(platform::Random(49) / 10);
            const int b = clampIndex(platform::Random(490) / 100);
            const int c = clampIndex(platform::Random(4900) / 1000);
            const int d = clampIndex(platform::Random(49000) / 10000);
            std::swap(CardNames[a][b], CardNames[c][d]);
        }

        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y) {
                Turned[x][y] = false;
                pex[x][y]->show();
            }

        // Busy is released here because RedrawCards takes it again for itself.
        Busy = false;
        Midi_spoustec->setEnabled(true);
        img_uvodnihelp->hide();
        // The counters and the help button appear with the first deal and stay until FormHide.
        for (QWidget* w : std::initializer_list<QWidget*>{img_ok, img_bad, img_time, lbl_dobre, lbl_spatne, lbl_cas, btn_help})
            w->show();
        uvodni_blikajici_ikony->setEnabled(false);
        setLevelButtonsMode(PicBtn::dmGlyphOnly);
        StopSound();
        RedrawCards();
    } catch (...) {
        Busy = false;
    }
}

void Tform_pexeso::RedrawCards()
{
    // Turned cards show their face, the others the back of the current Level.
    Busy = true;
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y) {
            platform::TImage* card = pex[x][y];
            if (!card->isEnabled())
                continue;  // a solved card keeps its face
            const QString rel = Turned[x][y] ? FacePicture(CardNames[x][y]) : BackPicture(Level);
            const QImage pic = platform::tryLoadPicture(DataPath + rel);
            // A missing picture stops the redraw, leaving the remaining cards as they were.
            if (pic.isNull()) {
                Busy = false;
                return;
            }
            card->setPicture(pic);
        }
    Busy = false;
}

// ---- playing ----

void Tform_pexeso::pex_11Click(int tag)
{
    // PairState 2 means a pair is being judged, so no card may turn meanwhile.
    if (Busy || ClickBusy || PairState == 2)
        return;
    ClickBusy = true;
    int turned = 0;
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y)
            turned += Turned[x][y] ? 1 : 0;
    // A third card is refused while two are face up.
    if (turned >= 2) {
        ClickBusy = false;
        return;
    }
    StopSound();
    const int X = tag / 10, Y = tag % 10;
    if (X < 1 || X > 4 || Y < 1 || Y > 4) {
        ClickBusy = false;
        return;
    }
    bool repeat = false;
    // The first card is remembered; clicking it again turns nothing and skips the flip sound, but
    // its name is spoken again.
    if (turned == 0) {
        FirstX = X;
        FirstY = Y;
        Turned[X][Y] = true;
    } else if (X == FirstX && Y == FirstY) {
        repeat = true;
    } else {
        Turned[X][Y] = true;
    }
    if (!repeat)
        PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_otoc.wav"), 1);
    // Running marks a game in progress, which stops the idle count of restartTimer.
    Running = true;
    RedrawCards();
    PlaySoundFile(DataPath + CardSound(CardNames[X][Y]), 1);
    // ClickBusy is held through the wait, so kontrola_soutezeTimer cannot judge in the middle of a
    // click.
    Delay(5);
    LastKey = 0;
    ClickBusy = false;
}

void Tform_pexeso::kontrola_soutezeTimer()
{
    // PairState 0 means no card is turned, 1 one card, 2 a pair under judgement.
    if (IntroRunning || ClickBusy || PairState >= 2)
        return;
    PairState = 0;
    if (!Running)
        return;
    int ax = 0, ay = 0;
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y)
            if (Turned[x][y]) {
                ax = x;
                ay = y;
            }
    if (ax == 0)
        return;
    PairState = 1;
    int bx = 0, by = 0;
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y)
            if (Turned[x][y] && (x != ax || y != ay)) {
                bx = x;
                by = y;
            }
    if (bx == 0)
        return;
    PairState = 2;

    QString first = CardNames[ax][ay], second = CardNames[bx][by];
    // Level 1 partners differ only in the last letter, so "1_05a" and "1_05b" both become "1_05"
    // and match.
    if (Level == 1) {
        first.chop(1);
        second.chop(1);
    }
    const bool match = first == second;
    if (match) {
        // Solved is set before the wait, so the pair counts as found even if the pause is long.
        Solved[ax][ay] = true;
        Solved[bx][by] = true;
    }
    // A level chosen during a wait deals a new board: this judgement then belongs to no board.
    const int board = deals_;
    // The wait keeps both faces visible before the verdict.
    Delay(13);
    if (board != deals_)
        return;
    // A miss adds to the bad count, waits again, then turns both cards back.
    if (!match) {
        PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_bad.wav"), 1);
        BadCount += 1;
        lbl_spatne->setText(QString::number(BadCount));
        Delay(4);
        if (board != deals_)
            return;
        for (auto& column : Turned)
            column.fill(false);
        RedrawCards();
        PairState = 0;
        return;
    }
    PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_ok.wav"), 1);
    GoodCount += 1;
    lbl_dobre->setText(QString::number(GoodCount));
    // On a match, solved cards are disabled so RedrawCards leaves them face up.
    for (auto& column : Turned)
        column.fill(false);
    bool all = true;
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y) {
            if (Solved[x][y])
                pex[x][y]->setEnabled(false);
            else
                all = false;
        }
    PairState = 0;
    // With every card solved the game stops, so restartTimer starts counting toward a new deal.
    if (all) {
        PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_brav.wav"), 1);
        Running = false;
        Midi_spoustec->setEnabled(true);
    }
}

// restart's Tag counts ticks without play; on the 21st idle tick the same level is dealt again.
void Tform_pexeso::restartTimer()
{
    if (Running) {
        restart->Tag = 0;
        return;
    }
    restart->Tag += 1;
    if (restart->Tag > 20) {
        restart->Tag = 0;
        LevelClick(Level);
    }
}

// ---- hover speech, closing and level-button states ----

void Tform_pexeso::wav_spoustecTimer()
{
    // Closing happens here, a tick after BTN_KonecClick sets the flag; wave sound is stopped
    // first, and any error from the player is ignored.
    if (ClosingRequested) {
        platform::IgnoreErrors([&] {
            if (WavPlayer->Mode() == TMediaPlayer::mpPlaying)
                WavPlayer->Stop();
        });
        if (isVisible())
            Close();
        return;
    }
    // During play the current level's button is disabled; otherwise all four are enabled.
    for (int n = 1; n <= 4; ++n)
        btn_pexeso[n]->setEnabled(Running ? n != Level : true);

    // Tag counts the ticks the mouse has rested; after more than 5, and only with effects on, the
    // hover sound plays once and HoverIndex is cleared.
    wav_spoustec->Tag += 1;
    if (HoverIndex == 0) {
        wav_spoustec->Tag = 0;
        return;
    }
    if (wav_spoustec->Tag > 5 && EffectsEnabled) {
        platform::speakUnderHourglass([&] {
            const QString file = HoverSoundFile(HoverIndex);
            // A hover index without a file, such as 5, is not spoken.
            if (!file.isEmpty())
                PlaySoundFile(DataPath + file, 17);
        });
        HoverIndex = 0;
    }
}

void Tform_pexeso::uvodni_blikajici_ikonyTimer()
{
    // Tag flips between 0 and 1 on each tick, alternating glyph and text on the level buttons.
    uvodni_blikajici_ikony->Tag = uvodni_blikajici_ikony->Tag == 0 ? 1 : 0;
    setLevelButtonsMode(uvodni_blikajici_ikony->Tag == 1 ? PicBtn::dmGlyphOnly : PicBtn::dmTextOnly);
}

void Tform_pexeso::btn_pexesoMouseEnter(int level)
{
    // Hovering a level stops the blinking and leaves the glyphs shown.
    HoverIndex = level;
    uvodni_blikajici_ikony->setEnabled(false);
    setLevelButtonsMode(PicBtn::dmGlyphOnly);
}

void Tform_pexeso::BTN_KonecMouseEnter()
{
    HoverIndex = 9;
}

void Tform_pexeso::BTN_KonecMouseExit()
{
    HoverIndex = 0;
}

void Tform_pexeso::btn_helpMouseEnter()
{
    HoverIndex = 8;
}

void Tform_pexeso::btn_helpClick()
{
    // Help also resets the idle count. Before play it speaks kv_phel1; during play PairState 0, 1
    // and 2 give kv_phel2, kv_phel3 and kv_phel4.
    restart->Tag = 0;
    QString file = QStringLiteral("\\zvuky\\kv_phel1.wav");
    if (Running)
        file = QStringLiteral("\\zvuky\\kv_phel%1.wav").arg(PairState + 2);
    PlaySoundFile(DataPath + file, 1);
}

// ---- counters, skip, end ----

void Tform_pexeso::img_okClick()
{
    // Each counter speaks what it counts, cutting off any sound already playing.
    StopSound();
    PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_s1.wav"), 1);
}

void Tform_pexeso::img_badClick()
{
    StopSound();
    PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_s2.wav"), 1);
}

void Tform_pexeso::img_timeClick()
{
    StopSound();
    PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_s3.wav"), 1);
}

void Tform_pexeso::stitClick()
{
    // A click on the shield stores 27 in LastKey; pex_11Click, LevelClick and the reset clear it
    // back to 0.
    LastKey = 27;
}

void Tform_pexeso::BTN_KonecClick()
{
    // Only the music timer stops and the flag is set; wav_spoustecTimer performs the close on its
    // next tick.
    Midi_spoustec->setEnabled(false);
    platform::processMessages();
    platform::processMessages();
    ClosingRequested = true;
}

void Tform_pexeso::FormCloseQuery(bool& canClose)
{
    // The game never refuses to close.
    canClose = true;
}

void Tform_pexeso::hideEvent(QHideEvent* e)
{
    // The shell's own hiding runs before this game's cleanup.
    TGameShell::hideEvent(e);
    FormHide();
}

void Tform_pexeso::FormHide()
{
    // Arms the next activation to restart through starter, stops sound and music, disables the
    // idle restart and hides every game control.
    ActivatePending = true;
    StopSound();
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y)
            pex[x][y]->hide();
    Midi_spoustec->setEnabled(false);
    platform::IgnoreErrors([&] {
        if (MIDIPlayer->Mode() == TMediaPlayer::mpPlaying)
            MIDIPlayer->Stop();
    });
    restart->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{img_ok, img_bad, img_time, lbl_dobre, lbl_spatne, lbl_cas,
                                                      BTN_Konec, btn_help})
        w->hide();
    for (int n = 1; n <= 4; ++n)
        btn_pexeso[n]->hide();
}
