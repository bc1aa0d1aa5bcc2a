// vq_main: the rhymes form: components, start-up, introduction, music, hover sounds, exit.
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
#include "shared/pozadi.h"

#include <QFrame>
#include <QPalette>

using platform::TImage;
using platform::TMediaPlayer;
using platform::TTimer;
using PicBtn::TPictureButton;

// The two titles differ only by a space. tumbel's main sets this one as the application title, and
// the constructor sets RhymesFormTitle as the window title.
const char* const RhymesAppTitle = "Básničky s tatinkom - QZ4";
const char* const RhymesFormTitle = "Básničky s tatinkom - QZ 4";

// The destructor clears this pointer when the form is deleted. tumbel's close-request handler
// checks it for null before calling BTN_KonecClick.
Tform_tata* form_tata = nullptr;

namespace {

// Used for the form, for every button's background and for hlavni_hrdinka's background, so that
// all of them blend into one colour.
constexpr quint32 kFormColor = 14721088;  // RGB 64, 160, 224

QString media(const char* relative)
{
    // No separator is added, so each relative path must begin with '/'. For example,
    // "/animace/tata_u.avi" gives DataPath + "/animace/tata_u.avi".
    return DataPath + QLatin1String(relative);
}

// Every button starts hidden, shows its glyph only, has no border, uses cursor slot 7 and carries
// the given tag. A glyph resource is loaded only when glyph is non-null. btn_showokpuzzle and
// btn_text get their glyphs later from SetHintGlyph and SetTextGlyph.
TPictureButton* makeButton(QWidget* parent, const char* name, const QRect& r, int tag, const char* glyph)
{
    auto* b = new TPictureButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(r);
    b->setTag(tag);
    if (glyph)
        b->setGlyph(platform::resourcePicture(QStringLiteral("tumbel/form_tata/") + QLatin1String(glyph)));
    b->setNumGlyphs(5);
    b->setColor(kFormColor);
    b->setDisplayMode(PicBtn::dmGlyphOnly);
    b->setNoBorder(true);
    // registerCursorSlots fills slot 7 with the "ruka1" cursor.
    platform::setWidgetCursor(b, 7);
    b->hide();
    return b;
}

TImage* makeImage(QWidget* parent, const QString& name, const QRect& r)
{
    auto* i = new TImage(parent);
    i->setObjectName(name);
    i->setGeometry(r);
    return i;
}

TImage* makeCorner(QWidget* parent, const char* name, int x, int y)
{
    const QImage pic = platform::resourcePicture(QLatin1String(name));
    // The 18×18 rectangle is only a start: setAutoSize lets the picture decide the final size.
    auto* i = makeImage(parent, QLatin1String(name), QRect(x, y, 18, 18));
    i->setAutoSize(true);
    i->setTransparent(true);
    i->setPicture(pic);
    return i;
}

// Loads named resource cursors and registers each one under one or more slot numbers. A cursor
// that fails to load is skipped, so its slots are not registered here.
void registerCursorSlots()
{
    const auto load = [](const char* name, std::initializer_list<int> numbers) {
        QCursor c;
        if (!platform::loadResourceCursor(QLatin1String(name), c))
            return;
        for (int s : numbers)
            platform::registerCursor(s, c);
    };
    platform::IgnoreErrors([&] {
        // The "sipka1" cursor serves both the standard arrow slot and slot 5.
        load("sipka1", {platform::crArrow, 5});
        load("sipka2", {6});
        load("ruka1", {7});
        load("ruka2", {11});
        load("ruka3", {12});
        load("hodiny1", {platform::crHourGlass});
        // The rhymes program carries no crayon cursor: slot 9 stays empty.
    });
}

}  // namespace

// ---- Building ---------------------------------------------------------------------------

Tform_tata::Tform_tata(QWidget* parent) : platform::TForm(parent, 640, 480)
{
    setObjectName(QStringLiteral("form_tata"));
    setWindowTitle(QString::fromUtf8(RhymesFormTitle));
    setColor(platform::colorFromValue(kFormColor));
    QFont f(QStringLiteral("System"));
    f.setPixelSize(13);
    setFont(f);
    platform::setWidgetCursor(this, platform::crArrow);
    buildComponents();
    FormCreate();
}

Tform_tata::~Tform_tata()
{
    FormDestroy();
    if (form_tata == this)
        form_tata = nullptr;
}

void Tform_tata::buildComponents()
{
    // Graphic controls in declaration order (later ones above earlier ones).
    podklad = makeImage(this, QStringLiteral("podklad"), QRect(0, 7, 640, 400));
    podklad->hide();
    roh_PH = makeCorner(this, "roh_PH", 622, 0);
    roh_LH = makeCorner(this, "roh_LH", 0, 0);
    roh_LD = makeCorner(this, "roh_LD", 0, 462);
    roh_PH->hide();
    roh_LH->hide();

    // Indexed by button number 1–6; index 0 is unused. Button n sits at x = lefts[n], y = 418. For
    // example, button 3 sits at x = 145.
    static const int lefts[7] = {0, 20, 82, 145, 207, 270, 332};
    for (int n = 1; n <= 6; ++n) {
        const QByteArray name = "btn_obraz" + QByteArray::number(n);
        if (n == 6)
            continue;  // declared last, above the shield
        // The button's name is also its glyph resource name, and its tag is its number.
        btn_obraz[n] = makeButton(this, name.constData(), QRect(lefts[n], 418, 60, 60), n, name.constData());
    }
    BTN_Konec = makeButton(this, "BTN_Konec", QRect(555, 419, 64, 60), 0, "BTN_Konec");
    BTN_Konec->setImageIndex(1);
    roh_PD = makeCorner(this, "roh_PD", 622, 462);

    // Both buttons get tag 6 and no glyph here. FormCreate gives them glyphs copied from na_rty
    // and from na_text.
    btn_showokpuzzle = makeButton(this, "btn_showokpuzzle", QRect(454, 418, 60, 60), 6, nullptr);
    btn_showokpuzzle->setButtonLayout(PicBtn::blGlyphTop);
    btn_showokpuzzle->setSpacing(0);
    btn_showokpuzzle->setImageIndex(1);
    {
        QFont bf(QStringLiteral("System"));
        bf.setPixelSize(13);
        bf.setBold(true);
        btn_showokpuzzle->setFont(bf);
        btn_showokpuzzle->setFontColor(0x0000FF);  // red
    }
    btn_text = makeButton(this, "btn_text", QRect(486, 418, 60, 60), 6, nullptr);
    btn_text->setEnabled(false);

    // Each tag holds the column in its tens digit and the row in its units digit. Tag 32 gives c =
    // 3, r = 2 and the rectangle (320, 107, 160, 100). Together the 16 tiles cover the same
    // 640×400 area as podklad. The listed order sets how the tiles stack.
    static const int pieceOrder[16] = {11, 41, 31, 21, 12, 22, 32, 42, 13, 23, 33, 43, 14, 24, 34, 44};
    for (int tag : pieceOrder) {
        const int c = tag / 10, r = tag % 10;
        auto* p = makeImage(this, QStringLiteral("puzz_%1").arg(tag), QRect((c - 1) * 160, 7 + (r - 1) * 100, 160, 100));
        // The tag is kept as a dynamic property, and PieceTag reads it back.
        p->setProperty("Tag", tag);
        p->setAutoSize(true);
        platform::setWidgetCursor(p, 12);
        // All 16 pieces share the puzz_11 handlers, and each call passes in the piece that
        // received the event.
        p->OnMouseDown = [this, p](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) { puzz_11MouseDown(p, b, x, y); };
        p->OnMouseMove = [this, p](Qt::KeyboardModifiers, int x, int y) { puzz_11MouseMove(p, x, y); };
        p->OnMouseUp = [this, p](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) { puzz_11MouseUp(p, b, x, y); };
        p->OnCancelMode = [this] { puzz_11CancelMode(); };
        puzz[c][r] = p;
    }
    puzz_swap = makeImage(this, QStringLiteral("puzz_swap"), QRect(0, 7, 160, 100));
    puzz_swap->setAutoSize(true);
    // Slot 11 holds the "ruka2" cursor, and this image's mouse-up goes to the same handler as the
    // pieces.
    platform::setWidgetCursor(puzz_swap, 11);
    puzz_swap->hide();
    puzz_swap->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) { puzz_11MouseUp(puzz_swap, b, x, y); };
    puzz_swap2 = makeImage(this, QStringLiteral("puzz_swap2"), QRect(0, 7, 160, 100));
    puzz_swap2->setAutoSize(true);
    puzz_swap2->hide();
    puzz_swap2->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) { puzz_11MouseUp(puzz_swap2, b, x, y); };

    // A shield over almost the whole 640×480 form. Clicking it calls stitClick, which skips the
    // speech under way.
    stit = makeImage(this, QStringLiteral("stit"), QRect(0, 0, 639, 479));
    platform::setWidgetCursor(stit, platform::crArrow);
    stit->hide();
    stit->OnClick = [this] { stitClick(); };

    // These four buttons start hidden, and no code here shows them. na_rty, na_text and na_obrazek
    // supply the glyphs that are copied onto btn_showokpuzzle and btn_text.
    na_obrazek = makeButton(this, "na_obrazek", QRect(458, 456, 60, 60), 0, "na_obrazek");
    na_text = makeButton(this, "na_text", QRect(398, 454, 60, 60), 0, "na_text");
    na_rty = makeButton(this, "na_rty", QRect(512, 454, 60, 60), 0, "na_rty");
    na_puzzle = makeButton(this, "na_puzzle", QRect(574, 452, 60, 60), 0, "na_puzzle");
    // Created after stit so that this button lies above the shield, unlike buttons 1–5.
    btn_obraz[6] = makeButton(this, "btn_obraz6", QRect(lefts[6], 418, 60, 60), 6, "btn_obraz6");

    // The index n is captured by value, so each button reports its own number to
    // btn_obrazMouseEnter. This number later selects the hover sound.
    for (int n = 1; n <= 6; ++n) {
        TPictureButton* b = btn_obraz[n];
        b->setButtonLayout(PicBtn::blGlyphTop);
        b->setSpacing(0);
        b->setImageIndex(0);
        b->OnClick = [this](TPictureButton* s) { btn_obraz1Click(s); };
        b->OnMouseEnter = [this, n](TPictureButton*) { btn_obrazMouseEnter(n); };
        b->OnMouseExit = [this](TPictureButton*) { btn_obraz1MouseExit(); };
    }
    BTN_Konec->OnClick = [this](TPictureButton*) { BTN_KonecClick(); };
    BTN_Konec->OnMouseEnter = [this](TPictureButton*) { BTN_KonecMouseEnter(); };
    // Leaving the end button clears HoverIndex, just as leaving a picture button does.
    BTN_Konec->OnMouseExit = [this](TPictureButton*) { btn_obraz1MouseExit(); };
    btn_showokpuzzle->OnClick = [this](TPictureButton*) { btn_showokpuzzleClick(); };
    btn_showokpuzzle->OnMouseExit = [this](TPictureButton*) { btn_showokpuzzleMouseExit(); };
    btn_text->OnClick = [this](TPictureButton*) { btn_textClick(); };
    // na_obrazek, na_text and na_rty all run btn_showokpuzzleClick, while na_puzzle runs
    // btn_textClick.
    for (TPictureButton* b : {na_obrazek, na_text, na_rty})
        b->OnClick = [this](TPictureButton*) { btn_showokpuzzleClick(); };
    na_puzzle->OnClick = [this](TPictureButton*) { btn_textClick(); };
    // Loaded runs once for each of the 13 buttons, after all their properties and handlers are
    // set.
    for (TPictureButton* b : {btn_obraz[1], btn_obraz[2], btn_obraz[3], btn_obraz[4], btn_obraz[5], btn_obraz[6], BTN_Konec,
                              btn_showokpuzzle, btn_text, na_obrazek, na_text, na_rty, na_puzzle})
        b->Loaded();

    // Windowed controls, above every graphic control.
    MIDIPlayer = new TMediaPlayer(this);
    WavPlayer = new TMediaPlayer(this);

    oddeleni = new QFrame(this);
    oddeleni->setObjectName(QStringLiteral("oddeleni"));
    // The separator runs from x = −8 to 642, so it reaches past both form edges. It sits at y =
    // 413, just above the button row at y = 418.
    oddeleni->setGeometry(-8, 413, 650, 2);
    oddeleni->setFrameShape(QFrame::NoFrame);
    oddeleni->setAutoFillBackground(true);
    {
        QPalette pal = oddeleni->palette();
        pal.setColor(QPalette::Window, platform::colorFromValue(13795890));
        oddeleni->setPalette(pal);
    }
    oddeleni->hide();
    setWindowed(oddeleni);

    mluvici_mys = new TAVI_torq1(this);
    mluvici_mys->setObjectName(QStringLiteral("mluvici_mys"));
    mluvici_mys->setGeometry(395, 167, 100, 170);
    mluvici_mys->setAutoSize(false);
    // One repetition per activation. During the introduction, PlaySpeechAndWait calls
    // setActive(true) again at every check.
    mluvici_mys->setRepetitions(1);
    mluvici_mys->setStopFrame(8);
    // Clicking either animation has the same effect as clicking the shield: it skips the current
    // wait.
    mluvici_mys->OnClick = [this](QObject*) { stitClick(); };
    setWindowed(mluvici_mys);

    hlavni_hrdinka = new TAVI_torq1(this);
    hlavni_hrdinka->setObjectName(QStringLiteral("hlavni_hrdinka"));
    hlavni_hrdinka->setGeometry(84, 128, 160, 200);
    hlavni_hrdinka->setAutoSize(false);
    hlavni_hrdinka->setCenter(false);
    hlavni_hrdinka->setColor(platform::colorFromValue(kFormColor));
    hlavni_hrdinka->setStartFrame(0);
    hlavni_hrdinka->setTimers(true);
    hlavni_hrdinka->setTransparent(false);
    hlavni_hrdinka->hide();
    hlavni_hrdinka->OnClick = [this](QObject*) { stitClick(); };
    setWindowed(hlavni_hrdinka);

    // Each player is 100×50, plays no sound and starts hidden. Its OnStart and OnStop handlers
    // show and hide it.
    const auto makePlayer = [this](const char* name, int x, int y) {
        auto* a = new TAviPlayer(this, TAviPlayer::Build::Newer);
        a->setObjectName(QLatin1String(name));
        a->setGeometry(x, y, 100, 50);
        a->setCenter(false);
        a->setPlaySound(false);
        a->setTransparent(false);
        a->hide();
        setWindowed(a);
        return a;
    };
    animace_1 = makePlayer("animace_1", 358, 44);
    animace_2 = makePlayer("animace_2", 384, 74);
    animace_1->OnStart = [this](QObject*) { animace_1Start(); };
    animace_1->OnStop = [this](QObject*) { animace_1Stop(); };
    animace_2->OnStart = [this](QObject*) { animace_2Start(); };
    animace_2->OnStop = [this](QObject*) { animace_2Stop(); };

    // Runs once every control exists, so that all of them take part in the stacking.
    stackControls(this);

    delay_qz = new TTimer(this, 100, false);
    delay_qz->OnTimer = [this] { delay_qzTimer(); };
    // This timer checks every 2 s whether the music has stopped and replays it if so. The music
    // therefore loops, with a gap of up to 2 s.
    Midi_spoustec = new TTimer(this, 2000, false);
    Midi_spoustec->OnTimer = [this] { Midi_spoustecTimer(); };
    // The sound timer ticks every 100 ms. wav_spoustecTimer counts these ticks to delay the hover
    // sounds.
    wav_spoustec = new TTimer(this, 100, true);
    wav_spoustec->OnTimer = [this] { wav_spoustecTimer(); };
    starter = new TTimer(this, 500, true);
    starter->OnTimer = [this] { startertimerTimer(); };
    uvodni_blikajici_ikony = new TTimer(this, 500, false);
    uvodni_blikajici_ikony->OnTimer = [this] { uvodni_blikajici_ikonyTimer(); };
    zhases_napovedy = new TTimer(this, 10000, false);
    zhases_napovedy->OnTimer = [this] { zhases_napovedyTimer(); };
    pozadavek = new TTimer(this, 150, true);
    pozadavek->OnTimer = [this] { pozadavekTimer(); };
}

// ---- Start-up ---------------------------------------------------------------------------

void Tform_tata::FormCreate()
{
    platform::Randomize();
    PuzzleActive = false;
    LoadBusy = false;

    roh_LD->setTransparentColor(QColor(0, 0, 128));  // navy
    // Both bottom corners are hidden on screens at most 640 pixels wide.
    if (platform::screenSize().width() < 641) {
        roh_LD->hide();
        roh_PD->hide();
    }

    ClosingRequested = false;
    PictureMode = true;
    PuzzleSolved = false;
    SkipWait = false;
    // 1 is the value held when no Escape has been pressed. FormKeyPress and stitClick set it to
    // 27.
    LastKey = 1;

    platform::IgnoreErrors([&] {
        // PictureMode was just set to true, so the text button takes na_text's glyph.
        SetTextGlyph();
        btn_text->setEnabled(false);
    });
    SetHintGlyph(na_rty);
    btn_showokpuzzle->setEnabled(false);

    SavedPictureMode = true;
    stit->move(0, 0);

    DragTag = 0;
    CurrentPicture = 0;
    Dropping = false;
    RequestedPicture = 0;
    RequestPending = false;

    try {
        // A missing animation only shows a message, and the form is still built.
        mluvici_mys->setFileName(media("/animace/mir_mluv.avi"));
    } catch (...) {
        platform::ShowMessage(QStringLiteral("Nenalezena animace Mirty..."));
    }
    try {
        hlavni_hrdinka->setFileName(media("/animace/tata_u.avi"));
    } catch (...) {
        platform::ShowMessage(QStringLiteral("Nenalezena animace tatinka..."));
    }

    // The puzzle pieces stay hidden until a board is shown.
    SetPiecesVisible(false);
    registerCursorSlots();

    // The music file is only opened here. Midi_spoustec plays it once the introduction has enabled
    // that timer. Closing and then opening reopens the player with the new file name.
    if (MusicEnabled) {
        const QString path = media("/hudba/vq.mid");
        try {
            MIDIPlayer->setFileName(path);
            MIDIPlayer->Close();
            MIDIPlayer->Open();
        } catch (...) {
            platform::ShowMessage(QStringLiteral("Nenalez soubor s hudbou:") + platform::displayPath(path));
        }
    }
    platform::setScreenCursor(platform::crDefault);
}

// ---- Speech -----------------------------------------------------------------------------

// A player without an open file has no mode of its own: it reads as stopped, so that every
// wait ends and the form can close.
bool Tform_tata::SpeechPlaying() const
{
    // True only in the playing mode. Open and seeking count as neither playing nor stopped.
    return WavPlayer->Mode() == TMediaPlayer::mpPlaying;
}

bool Tform_tata::SpeechStopped() const
{
    const auto m = WavPlayer->Mode();
    return m == TMediaPlayer::mpStopped || m == TMediaPlayer::mpNotReady;
}

// Blocks in three stages: first until the player leaves the open mode, then until it leaves
// seeking, and then until playback ends. Any stage ends early on SkipWait. If the file fails to
// open, a message is shown and Play is still tried.
void Tform_tata::PlaySpeechAndWait(Speech kind, const QString& path, const QString& failureMessage)
{
    try {
        WavPlayer->setFileName(path);
        WavPlayer->Close();
        WavPlayer->Open();
    } catch (...) {
        platform::ShowMessage(failureMessage);
    }
    platform::IgnoreErrors([&] {
        WavPlayer->Play();
    });
    platform::IgnoreErrors([&] {
        mluvici_mys->setActive(true);
    });

    platform::IgnoreErrors([&] {
        SkipWait = false;
        // Only the introduction resets LastKey. Other speeches keep its current value.
        if (kind == Speech::Intro)
            LastKey = 1;
        // SkipWait was cleared just above, so a skip that came before this point is dropped.
        platform::waitUntil([this] { return SkipWait || WavPlayer->Mode() != TMediaPlayer::mpOpen; });
        if (!SkipWait)
            platform::waitUntil([this] { return SkipWait || WavPlayer->Mode() != TMediaPlayer::mpSeeking; });
        if (!SkipWait) {
            platform::waitUntil([this, kind] {
                // During the introduction the talking animation is started again at every check.
                // Apart from a skip, only the end of playback stops this wait.
                if (kind == Speech::Intro) {
                    platform::IgnoreErrors([&] {
                        mluvici_mys->setActive(true);
                    });
                }
                if (!SpeechPlaying() || SkipWait)
                    return true;
                if (kind != Speech::Intro && ClosingRequested)
                    return true;
                // A picture request ends the rhyme and the prompt, and also the final speech:
                // the request waits for the ending to be over, which then follows at once.
                return kind != Speech::Intro && RequestPending;
            });
        }
    });
    // Cleared again so that a skip does not carry over into the next wait.
    SkipWait = false;
}

// ---- Introduction -----------------------------------------------------------------------

void Tform_tata::FormShow()
{
    // The introduction comes 500 ms after the form is shown, however long its creation took.
    if (starter->enabled()) {
        // The restart happens only while starter is still enabled. After the introduction has run,
        // starter is disabled, so showing the form again does nothing.
        starter->setEnabled(false);
        starter->setEnabled(true);
    }
}

void Tform_tata::startertimerTimer()
{
    // A tick before the form is on screen (a message box of its creation) waits for the show.
    if (!isVisible())
        return;
    // Disabling the timer at the first tick while the form is visible makes the introduction run
    // only once.
    starter->setEnabled(false);
    platform::setScreenCursor(platform::crDefault);
    btn_showokpuzzle->setEnabled(false);

    hlavni_hrdinka->show();
    platform::IgnoreErrors([&] {
        hlavni_hrdinka->setActive(true);
    });
    StopSound();
    stit->setGeometry(0, 0, 639, 479);
    stit->show();
    StopAnimations();

    const QString intro = media("/zvuky/vq_uvod.wav");
    // This wait does not check ClosingRequested. On close it still ends, because FormCloseQuery
    // closes the player, which then no longer reads as playing.
    PlaySpeechAndWait(Speech::Intro, intro,
                      QStringLiteral("Nenalez soubor s uvodem:") + platform::displayPath(intro));

    platform::IgnoreErrors([&] {
        WavPlayer->Stop();
    });
    platform::IgnoreErrors([&] {
        mluvici_mys->setActive(false);
    });
    stit->hide();
    if (ClosingRequested)
        return;  // the form is closing: no choice is offered

    // The icon blinking and the music start only after a full introduction. The end button and the
    // six picture buttons then appear.
    uvodni_blikajici_ikony->setEnabled(true);
    Midi_spoustec->setEnabled(true);

    oddeleni->show();
    BTN_Konec->show();
    for (int n = 1; n <= 6; ++n)
        btn_obraz[n]->show();
    btn_showokpuzzle->show();
}

void Tform_tata::FormKeyPress(QChar& key)
{
    // Escape (27) skips the current wait and records 27 in LastKey. All other keys are ignored.
    if (key.unicode() == 27) {
        SkipWait = true;
        LastKey = 27;
    }
}

void Tform_tata::stitClick()
{
    LastKey = 27;
    SkipWait = true;
}

// ---- Music, blinking, hover sounds ------------------------------------------------------

void Tform_tata::Midi_spoustecTimer()
{
    platform::IgnoreErrors([&] {
        // The music is replayed only when it is enabled and the player reads as stopped.
        if (MusicEnabled && MIDIPlayer->Mode() == TMediaPlayer::mpStopped)
            MIDIPlayer->Play();
    });
}

void Tform_tata::uvodni_blikajici_ikonyTimer()
{
    // Tag flips between 0 and 1 on each 500 ms tick. Tick 1 sets Tag to 1 and shows glyphs; tick 2
    // sets it to 0 and shows text. So the icons alternate every half second.
    uvodni_blikajici_ikony->Tag = uvodni_blikajici_ikony->Tag == 0 ? 1 : 0;
    const auto mode = uvodni_blikajici_ikony->Tag == 1 ? PicBtn::dmGlyphOnly : PicBtn::dmTextOnly;
    for (int n = 1; n <= 6; ++n)
        btn_obraz[n]->setDisplayMode(mode);
}

void Tform_tata::btn_obrazMouseEnter(int n)
{
    // Entering any picture button stops the blinking and leaves all six showing their glyphs.
    HoverIndex = n;
    wav_spoustec->wake();
    uvodni_blikajici_ikony->setEnabled(false);
    for (int i = 1; i <= 6; ++i)
        btn_obraz[i]->setDisplayMode(PicBtn::dmGlyphOnly);
}

void Tform_tata::BTN_KonecMouseEnter()
{
    // The value 8 selects the end button's sound, vq_kon.WAV.
    HoverIndex = 8;
    wav_spoustec->wake();
}

void Tform_tata::btn_obraz1MouseExit()
{
    // HoverIndex 0 means no button is hovered. The next tick resets the tick count, which cancels
    // any pending hover sound.
    HoverIndex = 0;
}

void Tform_tata::wav_spoustecTimer()
{
    // Text mode: the text button is off while the board is being played.
    if (PuzzleActive && !PuzzleSolved)
        btn_text->setEnabled(false);

    // Closing comes first. If the speech has stopped, the form closes; if speech is still playing,
    // it is stopped so that a later tick can close.
    bool closed = false;
    platform::IgnoreErrors([&] {
        if (ClosingRequested && SpeechStopped()) {
            Close();
            closed = true;
        }
    });
    if (closed)
        return;
    platform::IgnoreErrors([&] {
        if (ClosingRequested && SpeechPlaying())
            WavPlayer->Stop();
    });
    if (SpeechPlaying())
        return;

    platform::IgnoreErrors([&] {
        // Tag counts the 100 ms ticks while a button stays hovered. Six ticks (about 0.6 s) make
        // Tag 6 > 5, which plays the sound. With effects off, Tag keeps rising and no sound plays.
        wav_spoustec->Tag = wav_spoustec->Tag + 1;
        if (HoverIndex == 0) {
            wav_spoustec->Tag = 0;
            // Nothing to do until a button is entered, the end is asked for or a board starts.
            if (!ClosingRequested && !PuzzleActive)
                wav_spoustec->rest();
            return;
        }
        if (wav_spoustec->Tag > 5 && EffectsEnabled) {
            // Any other index uses its own file. For example, HoverIndex 3 gives DataPath +
            // "/zvuky/vq_iko3.WAV".
            const QString path = HoverIndex == 8 ? media("/zvuky/vq_kon.WAV")
                                                 : DataPath + QStringLiteral("/zvuky/vq_iko%1.WAV").arg(HoverIndex);
            platform::speakUnderHourglass([&] { PlayEffect(path, 17); });
            // Each hover plays at most one sound, since the next tick clears Tag.
            HoverIndex = 0;
        }
    });
}

void Tform_tata::PlayEffect(const QString& path, int flags)
{
    PlaySoundFile(path, flags);
}

// ---- Animations -------------------------------------------------------------------------

void Tform_tata::animace_1Start() { animace_1->show(); }
// Each player is visible only while it runs.
void Tform_tata::animace_1Stop() { animace_1->hide(); }
void Tform_tata::animace_2Start() { animace_2->show(); }
void Tform_tata::animace_2Stop() { animace_2->hide(); }

void Tform_tata::StopAnimations()
{
    // Both players are deactivated and hidden inside a single IgnoreErrors call.
    platform::IgnoreErrors([&] {
        animace_1->setActive(false);
        animace_1->hide();
        animace_2->setActive(false);
        animace_2->hide();
    });
}

// ---- Exit -------------------------------------------------------------------------------

void Tform_tata::BTN_KonecClick()
{
    // Does not close the form itself. It stops the music timer, sets the flag that ends any
    // non-introduction speech wait, and wakes the sound timer, whose ticks stop the speech and
    // then close the form.
    Midi_spoustec->setEnabled(false);
    ClosingRequested = true;
    wav_spoustec->wake();
}

void Tform_tata::FormCloseQuery(bool& canClose)
{
    // Closing is always allowed.
    canClose = true;
    // However the form is closed, every wait and the loading under way end at their next check.
    ClosingRequested = true;
    // The sound timer is stopped so that its tick cannot call Close again during the close.
    wav_spoustec->setEnabled(false);
    platform::setScreenCursor(platform::crHourGlass);
    // Any pending picture request is dropped together with its timer.
    RequestPending = false;
    pozadavek->setEnabled(false);
    for (int n = 1; n <= 6; ++n)
        btn_obraz[n]->hide();
    animace_1->hide();
    animace_2->hide();
    // Repaints so the hidden controls vanish at once, before the speech player is closed and the
    // backdrop released.
    repaint();
    platform::IgnoreErrors([&] {
        WavPlayer->Close();
    });
    Midi_spoustec->setEnabled(false);
    platform::IgnoreErrors([&] {
        ReleaseBackdrop(QString());
    });
}

void Tform_tata::FormDestroy()
{
    // The music is cleaned up only when MusicEnabled is set, which matches FormCreate, where it
    // was opened only under that condition.
    if (!MusicEnabled)
        return;
    platform::IgnoreErrors([&] {
        Midi_spoustec->setEnabled(false);
        MIDIPlayer->Stop();
        MIDIPlayer->Close();
    });
}

// ---- Small helpers ----------------------------------------------------------------------

TImage* Tform_tata::Piece(int c, int r) const
{
    // Both indices must lie in 1–4. For example, Piece(5, 1) returns nullptr, and PieceTag turns
    // that into 0.
    if (c < 1 || c > 4 || r < 1 || r > 4)
        return nullptr;
    return puzz[c][r];
}

int Tform_tata::PieceTag(const TImage* piece)
{
    return piece ? piece->property("Tag").toInt() : 0;
}

void Tform_tata::SetPiecesVisible(bool on)
{
    // Needs all 16 pieces, which buildComponents creates.
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r)
            puzz[c][r]->setVisible(on);
}

void Tform_tata::SetHintGlyph(TPictureButton* from)
{
    platform::IgnoreErrors([&] {
        // The glyph count is set to 5 again after the glyph is replaced.
        btn_showokpuzzle->setGlyph(from->glyph());
        btn_showokpuzzle->setNumGlyphs(5);
    });
}

void Tform_tata::SetTextGlyph()
{
    platform::IgnoreErrors([&] {
        // In picture mode the button wears na_text's glyph; otherwise it wears na_obrazek's.
        btn_text->setGlyph((PictureMode ? na_text : na_obrazek)->glyph());
        btn_text->setNumGlyphs(5);
    });
}

QString Tform_tata::PicturePath(bool textPage) const
{
    // For example, CurrentPicture 3 with textPage true gives DataPath + "/obrazky/tata_3_c.bmp".
    // With textPage false it gives "tata_3.bmp".
    return DataPath + QStringLiteral("/obrazky/tata_%1%2.bmp").arg(CurrentPicture).arg(textPage ? "_c" : "");
}
