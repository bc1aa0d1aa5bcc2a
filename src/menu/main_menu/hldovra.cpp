// hldovra: TFORM_Menu, dovra's main menu of seven part tiles with reveal, captions, spoken names and music.
#include "menu/main_menu/hldovra.h"
#include "platform/Errors.h"

#include "menu/environment/PartTable.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Paths.h"
#include "platform/Pictures.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/Technic2.h"

#include <QEvent>
#include <algorithm>
#include <QLabel>
#include <QMouseEvent>

namespace hldovra {

// Set by ChoosePart to the chosen part, 1 to 7. Leaving through Escape, the exit tile or the wait
// image leaves it unchanged (0 at start).
std::uint8_t MenuChoice = 0;

namespace {

constexpr quint32 FormColor = 14721088;  // RGB 64, 160, 224
// Midi_spoustecTimer compares the player's Mode with this value to decide whether the piece must
// be started again.
constexpr int ModeStopped = 1;
// WAVSpoustec ticks every 100 ms, so an item must stay hovered about 1.4 s before its name is
// spoken.
constexpr int SpeakTicks = 13;  // a name is spoken on the 14th tick of rest

// code is the key used by AVI_obr, tileOf, Hovered and the click callbacks. rect is in form
// pixels.
struct TileSpec {
    int code;
    QRect rect;
    const char* clip;  // under DataPath
};
// Parts 1 to 4 fill the top row in 160-pixel columns and parts 5 to 7 the lower row, followed by
// the exit and about tiles. FormCreate loads the clips by code, not in this order.
const TileSpec kTiles[9] = {
    {1, {0, 20, 160, 200}, "/animace/hlmenu_1.avi"},   {2, {160, 20, 160, 200}, "/animace/hlmenu_2.avi"},
    {3, {320, 20, 160, 200}, "/animace/hlmenu_3.avi"}, {4, {480, 20, 160, 200}, "/animace/hlmenu_4.avi"},
    {5, {0, 245, 160, 200}, "/animace/hlmenu_5.avi"},  {6, {160, 245, 160, 200}, "/animace/hlmenu_6.avi"},
    {7, {320, 245, 160, 200}, "/animace/hlmenu_7.avi"}, {CodeExit, {500, 248, 120, 120}, "/animace/konec.avi"},
    {CodeAbout, {526, 392, 45, 45}, "/animace/about.avi"},
};
// Indexed by part number, with index 0 unused. Each caption sits just below its tile: y 221 under
// tiles ending at 220, and about 446 under those ending at 445.
const QPoint kCaptionAt[8] = {{}, {11, 221}, {174, 221}, {351, 221}, {486, 221}, {38, 446}, {202, 448}, {352, 446}};

// Returns a path relative to DataPath. Every code outside 1 to 7 and CodeExit gets the sound used
// for the about icon.
QString spokenName(int code)
{
    if (code >= 1 && code <= 7)
        return QStringLiteral("/zvuky/hm_iko%1.WAV").arg(code);
    if (code == CodeExit)
        return QStringLiteral("/zvuky/hm_kon.WAV");
    return QStringLiteral("/zvuky/hm_cink.WAV");  // the about icon
}

QFont arialBold(int pixels, bool italic = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    f.setBold(true);
    f.setItalic(italic);
    return f;
}

}  // namespace


TFORM_Menu::TFORM_Menu(QWidget* owner) : platform::TForm(owner, 640, 480)
{
    setWindowTitle(QStringLiteral("QZ 4 - Hlavné menu"));
    setColor(platform::colorFromValue(FormColor));
    platform::setWidgetCursor(this, platform::crArrow);

    // Graphic controls, in the order of the form resource.
    for (int n = 1; n <= 7; ++n) {
        // Captions start hidden. WAVSpoustecTimer shows only the one of the hovered part.
        auto* l = new platform::TLabel(this);
        l->setText(QString::fromUtf8(dovra::Part(n)->title));
        l->setGeometry(QRect(kCaptionAt[n], QSize(dovra::Part(n)->captionWidth, 14)));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setFont(arialBold(11));
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 128));
        l->setPalette(p);
        platform::setWidgetCursor(l, 7);
        // Clicking a caption chooses its part, just as clicking the tile does.
        l->OnClick = [this, n] { ChoosePart(n); };
        l->hide();
        pop[n] = l;
    }
    wait_image = new platform::TImage(this);
    wait_image->move(270, 190);
    wait_image->resize(100, 100);
    wait_image->setAutoSize(true);
    wait_image->setPicture(platform::resourcePicture(QStringLiteral("dovra/FORM_Menu/wait_image")));
    // While the tiles are hidden, a double-click on the wait image is the only mouse way out.
    wait_image->OnDblClick = [this] { Leave(); };
    // Covers the whole tile area, so any click on the about picture reaches bmp_aboutClick.
    bmp_about = new platform::TImage(this);
    bmp_about->setGeometry(0, 20, 640, 440);
    platform::setWidgetCursor(bmp_about, 7);
    bmp_about->OnClick = [this] { bmp_aboutClick(); };
    bmp_about->hide();
    addCorners(platform::resourcePicture(QStringLiteral("roh_LH")), platform::resourcePicture(QStringLiteral("roh_PH")),
               platform::resourcePicture(QStringLiteral("roh_LD")), platform::resourcePicture(QStringLiteral("roh_PD")),
               0xF);
    // Both lines stay hidden until F12 enables Timereggs.
    Labeleggs1 = new QLabel(QStringLiteral("Pimbala 4"), this);
    Labeleggs1->setGeometry(449, 463, 178, 16);
    Labeleggs1->setFont(arialBold(13, true));
    Labeleggs2 = new QLabel(QStringLiteral("Pimbala 4"), this);
    Labeleggs2->setGeometry(8, 464, 173, 16);
    Labeleggs2->setFont(arialBold(12));
    for (QLabel* l : {Labeleggs1, Labeleggs2}) {
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 255, 255));
        l->setPalette(p);
        l->hide();
    }

    // The tiles (windowed controls, above the graphic ones).
    for (const TileSpec& s : kTiles) {
        auto* t = new TAVI_torq1(this);
        t->setAutoSize(false);
        t->setCenter(false);
        t->setTransparent(false);
        t->setColor(platform::colorFromValue(FormColor));
        t->setRepetitions(1);
        t->setTimers(true);
        t->setGeometry(s.rect);
        t->hide();
        platform::setWidgetCursor(t, 7);
        setWindowed(t);
        const int code = s.code;
        // These callbacks feed Hovered and HoverCode, which the caption, speech and clip timers
        // read.
        t->OnMouseEnter = [this, code](QObject*) { ItemEnter(code); };
        t->OnMouseExit = [this, code](QObject*) { ItemExit(code); };
        // Only tiles 1 to 4 and the exit tile report opening, and clipsReady waits for exactly
        // these five.
        if ((code >= 1 && code <= 4) || code == CodeExit)
            t->OnOpen = [this, code](QObject*) { ClipOpened[code] = true; };
        if (code >= 1 && code <= 7)
            t->OnClick = [this, code](QObject*) { ChoosePart(code); };
        else if (code == CodeExit)
            t->OnClick = [this](QObject*) { Leave(); };
        else
            t->OnClick = [this](QObject*) { iko_aboutClick(); };
        // The about tile is kept apart from AVI_obr. tileOf hides this difference from the loops.
        if (code == CodeAbout)
            iko_about = t;
        else
            AVI_obr[code] = t;
    }

    MIDIPlayer = new platform::TMediaPlayer(this);

    SpoustecObrazku = new platform::TTimer(this, 10, true);
    SpoustecObrazku->OnTimer = [this] { SpoustecObrazkuTimer(); };
    // Drives the startup wait every 100 ms, before the reveal timer takes over.
    UvodniZobrazeni = new platform::TTimer(this, 100, false);
    UvodniZobrazeni->OnTimer = [this] { UvodniZobrazeniTimer(); };
    // Reveals one more tile every 400 ms, counting its progress in Tag.
    postupne_vykresleni = new platform::TTimer(this, 400, false);
    postupne_vykresleni->OnTimer = [this] { postupne_vykresleniTimer(); };
    WAVSpoustec = new platform::TTimer(this, 100, false);
    WAVSpoustec->OnTimer = [this] { WAVSpoustecTimer(); };
    Midi_spoustec = new platform::TTimer(this, 200, false);
    Midi_spoustec->OnTimer = [this] { Midi_spoustecTimer(); };
    Timereggs = new platform::TTimer(this, 3000, false);
    Timereggs->OnTimer = [this] { TimereggsTimer(); };

    stackControls(this);
    // FormCreate runs after every control and timer exists, because it loads clips into the tiles
    // and enables UvodniZobrazeni.
    FormCreate();
}

TFORM_Menu::~TFORM_Menu() = default;

TAVI_torq1* TFORM_Menu::tileOf(int code) const
{
    if (code == CodeAbout)
        return iko_about;
    return code >= 1 && code <= 9 ? AVI_obr[code] : nullptr;
}

void TFORM_Menu::FormCreate()
{
    dovra::RegisterCursorSlots(false);
    bmp_about->move(0, 20);
    bmp_about->hide();
    bmp_about->setPicture(platform::tryLoadPicture(DataPath + QStringLiteral("/obrazky/about.bmp")));

    platform::setScreenCursor(platform::crHourGlass);
    StartTicks = HoverCode = LastSpoken = 0;
    WAVSpoustec->Tag = 0;
    LaunchHidden = false;
    std::fill(std::begin(ClipOpened), std::end(ClipOpened), false);
    std::fill(std::begin(Hovered), std::end(Hovered), false);

    for (int code : {int(CodeExit), 1, 2, 3, 4, 5, 6, 7, int(CodeAbout)}) {
        // Every code in the list has a row in kTiles, so the search always finds one.
        const TileSpec& s = *std::find_if(std::begin(kTiles), std::end(kTiles),
                                          [code](const TileSpec& t) { return t.code == code; });
        // A missing clip only shows a message. If one of the five awaited tiles never reports
        // opening, startup waits for the long timeout instead.
        try {
            tileOf(code)->setFileName(DataPath + QString::fromLatin1(s.clip));
        } catch (...) {
            platform::ShowMessage(code == CodeAbout ? QStringLiteral("Animace about-menu nebyla nalezena!")
                                                    : QStringLiteral("Animace č. %1 nebyla nalezena!").arg(code));
        }
    }

    if (MusicEnabled) {
        const QString music = DataPath + QStringLiteral("/hudba/hlmenu.mid");
        try {
            MIDIPlayer->setFileName(music);
            // Closing first lets Open start from a player that may already hold a file.
            MIDIPlayer->Close();
            MIDIPlayer->Open();
        } catch (...) {
            platform::ShowMessage(QStringLiteral("Nenalez soubor s hudbou:") + platform::displayPath(music));
        }
    }

    platform::setScreenCursor(platform::crDefault);
    UvodniZobrazeni->setEnabled(true);
}

bool TFORM_Menu::clipsReady() const
{
    return ClipOpened[1] && ClipOpened[2] && ClipOpened[3] && ClipOpened[4] && ClipOpened[CodeExit];
}

void TFORM_Menu::PlaySound(const QString& path)
{
    PlaySoundFile(path, 1);
}

void TFORM_Menu::StopSounds()
{
    StopSound();
}

void TFORM_Menu::UvodniZobrazeniTimer()
{
    // Enabled on every tick, so captions already follow the mouse during the wait.
    WAVSpoustec->setEnabled(true);
    ++StartTicks;
    // Normal start: at least six ticks (about 0.6 s) and all five clips open. After 201 ticks
    // (about 20 s) the reveal starts anyway, but without enabling Midi_spoustec here.
    if (clipsReady() && StartTicks > 5) {
        UvodniZobrazeni->setEnabled(false);
        Midi_spoustec->setEnabled(true);
        WAVSpoustec->setEnabled(true);
        postupne_vykresleni->setEnabled(true);
    } else if (StartTicks > 200) {
        UvodniZobrazeni->setEnabled(false);
        postupne_vykresleni->setEnabled(true);
        WAVSpoustec->setEnabled(true);
    }
}

// Tile k appears once Tag exceeds k + 1, so tile 1 appears on the tick with Tag 3 and tile 7 with
// Tag 9. Tag 10 adds the exit and about tiles and starts the music. Tag then reaches 11 and the
// timer stops: eleven ticks, about 4.4 s.
void TFORM_Menu::postupne_vykresleniTimer()
{
    // After a part was chosen the reveal must not bring the tiles back.
    if (LaunchHidden)
        return;
    const int t = postupne_vykresleni->Tag;
    for (int k = 1; k <= 7; ++k) {
        if (t <= k + 1)
            continue;
        // The chime plays only when the tile is first shown, so later ticks that show it again
        // stay silent.
        if (AVI_obr[k]->isHidden())
            PlaySound(DataPath + QStringLiteral("/zvuky/hm_cink%1.WAV").arg(k));
        if (k == 1)
            wait_image->hide();
        AVI_obr[k]->show();
    }
    if (t > 9) {
        if (AVI_obr[CodeExit]->isHidden())
            PlaySound(DataPath + QStringLiteral("/zvuky/hm_cink8.WAV"));
        if (MusicEnabled) {
            platform::IgnoreErrors([&] {
                MIDIPlayer->Rewind();
                MIDIPlayer->Play();
                Midi_spoustec->setEnabled(true);
            });
        }
        AVI_obr[CodeExit]->show();
        iko_about->show();
    }
    if (++postupne_vykresleni->Tag > 10) {
        postupne_vykresleni->setEnabled(false);
        postupne_vykresleni->Tag = 0;
    }
}

// Only one item counts as hovered at a time. The clip timer is woken only while tiles are on
// screen.
void TFORM_Menu::ItemEnter(int code)
{
    std::fill(std::begin(Hovered), std::end(Hovered), false);
    Hovered[code] = true;
    HoverCode = code;
    if (!LaunchHidden)
        SpoustecObrazku->wake();
    WAVSpoustec->wake();
}

void TFORM_Menu::ItemExit(int code)
{
    Hovered[code] = false;
    HoverCode = 0;
}

// Starts the hovered tile's clip. It runs every 10 ms, but starts nothing while the reveal is
// still running.
void TFORM_Menu::SpoustecObrazkuTimer()
{
    // Nothing to loop while no item is hovered: the timer rests until the mouse enters one.
    if (std::none_of(std::begin(Hovered), std::end(Hovered), [](bool h) { return h; })) {
        SpoustecObrazku->rest();
        return;
    }
    if (postupne_vykresleni->enabled())
        return;
    for (int code : {1, 2, 3, 4, 5, 6, 7, int(CodeExit), int(CodeAbout)}) {
        TAVI_torq1* t = tileOf(code);
        // Checking Active keeps a clip that is already playing from being restarted on every tick.
        if (Hovered[code] && !t->Active()) {
            platform::IgnoreErrors([&] {
                t->setActive(true);
            });
        }
    }
}

// Hovering the exit tile hides every caption. Hovering the about tile leaves the captions as they
// are, since it falls into neither branch.
void TFORM_Menu::WAVSpoustecTimer()
{
    if (HoverCode == 0 || HoverCode == CodeExit) {
        for (int n = 1; n <= 7; ++n)
            pop[n]->hide();
    } else if (HoverCode >= 1 && HoverCode <= 7) {
        for (int n = 1; n <= 7; ++n)
            pop[n]->setVisible(n == HoverCode);
    }
    if (HoverCode == 0) {
        WAVSpoustec->Tag = 0;
        WAVSpoustec->rest();  // pop-ups hidden: nothing to do until an item is entered
        return;
    }
    if (postupne_vykresleni->enabled())
        return;
    // The same item is not spoken twice in a row. bmp_aboutClick clears LastSpoken so names are
    // spoken again afterwards.
    if (HoverCode == LastSpoken) {
        WAVSpoustec->Tag = 0;
        return;
    }
    // Ticks 1 to 13 only count, and the 14th speaks.
    if (++WAVSpoustec->Tag <= SpeakTicks)
        return;
    // Recorded even when effects are off, so turning effects on later does not speak an item
    // already passed.
    LastSpoken = HoverCode;
    WAVSpoustec->Tag = 0;
    if (!EffectsEnabled)
        return;
    platform::speakUnderHourglass([&] { PlaySound(DataPath + spokenName(HoverCode)); });
}

// While the piece plays, the timer skips until the rest of the piece has elapsed. It then restarts
// the piece once the player reports the stopped mode.
void TFORM_Menu::Midi_spoustecTimer()
{
    if (!clipsReady() || !MusicEnabled || postupne_vykresleni->enabled())
        return;
    platform::IgnoreErrors([&] {
        if (MIDIPlayer->Mode() == ModeStopped)
            MIDIPlayer->Play();
        else  // nothing to do before the piece's end
            Midi_spoustec->skipFor(MIDIPlayer->Length() - MIDIPlayer->Position());
    });
}

void TFORM_Menu::TimereggsTimer()
{
    Labeleggs1->show();
    Labeleggs2->show();
    // Tag cycles 1 to 5: from 0 it goes to 1, and after 5 it returns to 1. The shown credit line
    // changes every 3 s.
    if (++Timereggs->Tag > 5)
        Timereggs->Tag = 1;
    Labeleggs2->setText(dovra::CreditLine(Timereggs->Tag));
}

void TFORM_Menu::hideItems()
{
    AVI_obr[CodeExit]->hide();
    iko_about->hide();
    for (int n = 1; n <= 7; ++n) {
        AVI_obr[n]->hide();
        pop[n]->hide();
    }
}

// MenuChoice is set before Close, so the code that runs after the form reads the new part.
void TFORM_Menu::ChoosePart(int n)
{
    MenuChoice = std::uint8_t(n);
    HideForLaunch();
    Close();
}

void TFORM_Menu::HideForLaunch()
{
    platform::setScreenCursor(platform::crHourGlass);
    WAVSpoustec->setEnabled(false);
    // Set before the tiles are hidden, so neither the reveal nor the clip timer brings them back.
    LaunchHidden = true;
    StopSounds();
    platform::IgnoreErrors([&] {
        if (MusicEnabled) {
            Midi_spoustec->setEnabled(false);
            MIDIPlayer->Stop();
        }
    });
    platform::IgnoreErrors([&] {
        WAVSpoustec->setEnabled(false);
        StopSounds();
    });
    hideItems();
    // Two message passes let the hidden tiles and then the wait image be painted before the form
    // closes.
    platform::processMessages();
    wait_image->show();
    repaint();
    platform::processMessages();
}

void TFORM_Menu::Leave()
{
    WAVSpoustec->setEnabled(false);
    Close();
}

void TFORM_Menu::FormKeyDown(int& key, Qt::KeyboardModifiers)
{
    // Escape leaves without touching MenuChoice. F12 starts the credit lines.
    if (key == platform::VK_ESCAPE)
        Leave();
    else if (key == platform::VK_F12)
        Timereggs->setEnabled(true);
}

// Music stops inside IgnoreErrors, so a player failure does not keep the timers running.
void TFORM_Menu::FormClose()
{
    platform::setScreenCursor(platform::crHourGlass);
    if (MusicEnabled) {
        platform::IgnoreErrors([&] {
            Midi_spoustec->setEnabled(false);
            MIDIPlayer->Stop();
            MIDIPlayer->Close();
        });
    }
    // The form stays hidden until the control loop frees it (after the part has run):
    // nothing of it may run meanwhile.
    for (platform::TTimer* t : {SpoustecObrazku, UvodniZobrazeni, postupne_vykresleni, WAVSpoustec, Midi_spoustec,
                                Timereggs})
        t->setEnabled(false);
    // Each tile is stopped inside its own IgnoreErrors, so one failing tile does not leave the
    // rest playing.
    for (int code : {1, 2, 3, 4, 5, 6, 7, int(CodeExit), int(CodeAbout)}) {
        platform::IgnoreErrors([&] {
            tileOf(code)->setActive(false);
        });
    }
}

// Disables WAVSpoustec, so no captions are shown and no names spoken while the about picture
// covers the form. LaunchHidden stays false.
void TFORM_Menu::iko_aboutClick()
{
    platform::setScreenCursor(platform::crHourGlass);
    WAVSpoustec->setEnabled(false);
    StopSounds();
    hideItems();
    platform::processMessages();
    wait_image->show();
    repaint();
    platform::processMessages();
    platform::setScreenCursor(7);
    bmp_about->show();
    platform::IgnoreErrors([&] {
        PlaySound(DataPath + QStringLiteral("/zvuky/hm_about.WAV"));
    });
}

// Restarts the reveal from Tag 0. The tiles are hidden again, so each reappears with its chime.
void TFORM_Menu::bmp_aboutClick()
{
    bmp_about->hide();
    postupne_vykresleni->Tag = 0;
    repaint();
    // Painting is off while the tiles are hidden, so the half-cleared form is never shown.
    setUpdatesEnabled(false);
    hideItems();
    platform::processMessages();
    wait_image->show();
    setUpdatesEnabled(true);
    repaint();
    platform::setScreenCursor(platform::crHourGlass);
    WAVSpoustec->Tag = 0;
    WAVSpoustec->setEnabled(true);
    postupne_vykresleni->Tag = 0;
    postupne_vykresleni->setEnabled(true);
    // Cleared so that the first item hovered after the about screen has its name spoken again.
    LastSpoken = 0;
    platform::setScreenCursor(platform::crDefault);
}

}  // namespace hldovra
