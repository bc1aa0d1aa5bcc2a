// TFORM_Menu: the games menu of kelvo.
#include "games/games_menu/hlm_kelvo.h"
#include "platform/Errors.h"

#include "games/shell/GameShell.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Paths.h"
#include "platform/Pictures.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/Technic2.h"
#include "shared/pozadi.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QStyleHints>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "games/memory/pexeso.h"
#include "games/dice_duel/fidla.h"
#include "games/colouring/Omaluj.h"
#include "games/differences/rozdily.h"
#include "games/missing_piece/jen_jeden.h"

namespace {

// The menu's background colour, which is also given to every tile.
constexpr quint32 kFormColor = 14721088;

// Runner for one game type. It creates the form with the given owner and shows it modally; the
// unique_ptr deletes the form when ShowModal returns or throws.
template <class Form>
TGameRunner runnerOf()
{
    return [](QWidget* owner) {
        std::unique_ptr<Form> form(new Form(owner));
        form->ShowModal();
    };
}

// Menu codes 1, 2, 4, 5 and 6 map to their games. Any other code, including the exit tile's 9,
// gives an empty runner.
TGameRunner builtInRunner(int code)
{
    switch (code) {
    case 1: return runnerOf<Tform_pexeso>();
    case 2: return runnerOf<Tform_fidla>();
    case 4: return runnerOf<TFORM_Kresl>();
    case 5: return runnerOf<Tform_rozdily>();
    case 6: return runnerOf<Tform_jen_jeden>();
    default: return {};
    }
}

// Holds the runners set by setGameRunner. As a function-local static, it is created on first use.
std::map<int, TGameRunner>& runnerOverrides()
{
    static std::map<int, TGameRunner> map;
    return map;
}


}  // namespace

// An override for the code wins over the built-in game. The result may be empty, and OpenGame then
// runs nothing.
TGameRunner gameRunner(int code)
{
    auto it = runnerOverrides().find(code);
    if (it != runnerOverrides().end())
        return it->second;
    return builtInRunner(code);
}

// An empty runner removes the override and brings back the built-in game. A non-empty one replaces
// any earlier override for that code.
void setGameRunner(int code, TGameRunner runner)
{
    if (runner)
        runnerOverrides()[code] = std::move(runner);
    else
        runnerOverrides().erase(code);
}

// Texts that TimereggsTimer cycles through, one every 3 s after F12.
const char* const TFORM_Menu::CreditLines[5] = {
    "Pimbala 4", "Hry pre najmenších", "Program a obrázky: Torq Team", "Hudba a zvuky: Torq Team",
    "Ďakujeme, že sa hráš s nami!"};

TFORM_Menu::TFORM_Menu(QWidget* owner) : platform::TForm(owner, 640, 480)
{
    setObjectName(QStringLiteral("FORM_Menu"));
    setWindowTitle(QStringLiteral("Kelvo - Pimbala "));
    setColor(platform::colorFromValue(kFormColor));
    platform::setWidgetCursor(this, platform::crArrow);

    // One row per tile: its code, position and square size, clip, spoken name, and the message
    // shown when the clip fails to load.
    struct TileDef {
        int code;
        int x, y, size;
        const char* clip;
        const char* speech;
        const char* missing;
    };
    static const TileDef defs[6] = {
        {1, 30, 60, 160, "\\animace\\menu1.avi", "\\zvuky\\kv_iko1.WAV", "Animace č. 1 nebyla nalezena!"},
        {2, 240, -10, 160, "\\animace\\menu2.avi", "\\zvuky\\kv_iko2.WAV", "Animace č. 2 nebyla nalezena!"},
        {4, 440, 56, 160, "\\animace\\menu4.avi", "\\zvuky\\kv_iko4.WAV", "Animace č. 4 nebyla nalezena!"},
        {5, 334, 300, 160, "\\animace\\menu5.avi", "\\zvuky\\kv_iko22.WAV", "Animace č. 5 nebyla nalezena!"},
        {6, 120, 300, 160, "\\animace\\menu6.avi", "\\zvuky\\kv_iko23.WAV", "Animace č. 6 nebyla nalezena!"},
        {9, 270, 190, 100, "\\animace\\konec.avi", "\\zvuky\\kv_kon.WAV", "Animace č. 9 nebyla nalezena!"},
    };
    // tiles[i] and items[i] follow the order of defs, so items[5] is the exit tile.
    TAVI_torq1** tiles[6] = {&AVI_obr1, &AVI_obr2, &AVI_obr4, &AVI_obr5, &AVI_obr6, &AVI_obr9};
    for (int i = 0; i < 6; ++i) {
        const TileDef& d = defs[i];
        auto* t = new TAVI_torq1(this);
        t->setObjectName(QStringLiteral("AVI_obr%1").arg(d.code));
        t->setGeometry(d.x, d.y, d.size, d.size);
        t->setActive(false);
        t->setAutoSize(false);
        t->setCenter(false);
        t->setColor(platform::colorFromValue(kFormColor));
        t->setRepetitions(1);
        t->setTimers(true);
        t->setTransparent(false);
        platform::setWidgetCursor(t, 7);
        setWindowed(t);
        t->hide();
        // Copied so that each lambda captures the code of its own tile.
        const int code = d.code;
        t->OnMouseEnter = [this, code](QObject*) { ItemMouseEnter(code); };
        t->OnMouseExit = [this, code](QObject*) { ItemMouseExit(code); };
        // The exit tile closes the menu; every other tile opens the game of its code.
        if (code == 9)
            t->OnClick = [this](QObject*) { AVI_obr9Click(); };
        else
            t->OnClick = [this, code](QObject*) { OpenGame(code); };
        *tiles[i] = t;
        items[i].code = d.code;
        items[i].tile = t;
        items[i].clip = d.clip;
        items[i].speech = d.speech;
        items[i].missingMessage = d.missing;
    }

    // Captions exist only for the five game tiles; the exit tile gets none here.
    struct CaptionDef {
        int code, x, y, w;
        const char* text;
    };
    static const CaptionDef caps[5] = {{1, 82, 223, 41, "Pexeso"},
                                       {2, 266, 151, 105, "Čarodejník Zaduvove"},
                                       {4, 491, 217, 74, "Reruzurovura"},
                                       {5, 364, 463, 89, "Nájdi 8 rozdielov"},
                                       {6, 142, 461, 104, "Nájdi chýbajúci kús"}};
    QLabel** labels[5] = {&pop1, &pop2, &pop4, &pop5, &pop6};
    for (int i = 0; i < 5; ++i) {
        const CaptionDef& c = caps[i];
        auto* l = new platform::TLabel(this, QString::fromUtf8(c.text));
        l->setObjectName(QStringLiteral("pop%1").arg(c.code));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(11);
        f.setBold(true);
        l->setFont(f);
        // A caption wider than its box gets a wider box on the same centre: the child reads the
        // whole name.
        const QFontMetrics fm = l->fontMetrics();
        // The widest of the box, the text advance and the bounding box plus 2 px wins. Example: a
        // 41-wide box at x 82 with text 60 px wide gives w = 60 and x = 82 + 20 − 30 = 72, still
        // centred on 102.
        const int w = std::max({c.w, fm.horizontalAdvance(l->text()), fm.boundingRect(l->text()).width() + 2});
        l->setGeometry(c.x + c.w / 2 - w / 2, c.y, w, 14);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 128));
        l->setPalette(p);
        platform::setWidgetCursor(l, 7);
        const int code = c.code;
        // A click on a caption opens the same game as its tile.
        l->OnClick = [this, code] { OpenGame(code); };
        l->hide();
        *labels[i] = l;
        items[i].caption = l;
    }

    wait_image = new platform::TImage(this);
    wait_image->setObjectName(QStringLiteral("wait_image"));
    wait_image->setAutoSize(true);
    wait_image->move(270, 190);
    wait_image->resize(100, 100);
    wait_image->setPicture(platform::resourcePicture(QStringLiteral("kelvo/FORM_Menu/wait_image")));
    // A double click on the wait picture closes the menu, as the exit tile does.
    wait_image->OnDblClick = [this] { wait_imageDblClick(); };

    addCorners(platform::resourcePicture(QStringLiteral("roh_LH")), platform::resourcePicture(QStringLiteral("roh_PH")),
               platform::resourcePicture(QStringLiteral("roh_LD")), platform::resourcePicture(QStringLiteral("roh_PD")),
               0x0F);

    // Builds the two hidden labels that TimereggsTimer shows. The second one's text is then
    // replaced by the credit lines.
    auto eggLabel = [this](const char* name, int x, int y, int w, int px, bool italic) {
        auto* l = new QLabel(QStringLiteral("Pimbala 4"), this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, w, 16);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(px);
        f.setBold(true);
        f.setItalic(italic);
        l->setFont(f);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 255, 255));
        l->setPalette(p);
        l->hide();
        return l;
    };
    Labeleggs1 = eggLabel("Labeleggs1", 449, 463, 178, 13, true);
    Labeleggs2 = eggLabel("Labeleggs2", 8, 464, 173, 12, false);

    MIDIPlayer = new platform::TMediaPlayer(this);

    SpoustecObrazku = new platform::TTimer(this, 10, true);
    SpoustecObrazku->OnTimer = [this] { SpoustecObrazkuTimer(); };
    // One shot: its handler turns it off on the first tick, so it only reveals the menu after
    // loading.
    UvodniZobrazeni = new platform::TTimer(this, 100, false);
    UvodniZobrazeni->OnTimer = [this] { UvodniZobrazeniTimer(); };
    // Counts hover time in 100 ms ticks for captions and spoken names.
    WAVSpoustec = new platform::TTimer(this, 100, false);
    WAVSpoustec->OnTimer = [this] { WAVSpoustecTimer(); };
    // Checks the music every 200 ms and restarts it when it has stopped.
    Midi_spoustec = new platform::TTimer(this, 200, false);
    Midi_spoustec->OnTimer = [this] { Midi_spoustecTimer(); };
    // Enabled only by F12. Each 3 s tick shows the next credit line.
    Timereggs = new platform::TTimer(this, 3000, false);
    Timereggs->OnTimer = [this] { TimereggsTimer(); };

    stackControls(this);
    FormCreate();
}

TFORM_Menu::~TFORM_Menu() = default;

// Loads every clip and the music while the hourglass shows, then arms UvodniZobrazeni, which
// reveals the menu once loading is over.
void TFORM_Menu::FormCreate()
{
    // The corners were made with the form (bottom-left keyed on navy, all four hidden on a
    // narrow screen).
    TGameShell::RegisterCursorSlots();
    platform::setScreenCursor(platform::crHourGlass);
    HoverCode = 0;
    LastSpoken = 0;
    // WAVSpoustec's Tag is its hover tick counter.
    WAVSpoustec->Tag = 0;
    for (TMenuItem& it : items)
        it.hovered = false;
    // Clips: the exit tile first.
    static const int order[6] = {9, 1, 2, 4, 5, 6};
    // A clip that fails to load shows its message, and the loop goes on with the next tile.
    for (int code : order) {
        TMenuItem* it = item(code);
        try {
            it->tile->setFileName(DataPath + QString::fromLatin1(it->clip));
        } catch (...) {
            platform::ShowMessage(QString::fromUtf8(it->missingMessage));
        }
    }
    // Music (started by its loop after the first showing).
    if (MusicEnabled) {
        // The music is only opened here. Midi_spoustec starts playing it once UvodniZobrazeniTimer
        // enables that timer.
        const QString path = DataPath + QStringLiteral("\\hudba\\kelvo_menu.mid");
        try {
            MIDIPlayer->setFileName(path);
            MIDIPlayer->Close();
            MIDIPlayer->Open();
        } catch (...) {
            platform::ShowMessage(QStringLiteral("Nenalez soubor s hudbou:") + platform::displayPath(path));
        }
    }
    platform::setScreenCursor(platform::crDefault);
    UvodniZobrazeni->setEnabled(true);
}

// Linear search by code; it returns null for a code no item has.
TFORM_Menu::TMenuItem* TFORM_Menu::item(int code)
{
    for (TMenuItem& it : items)
        if (it.code == code)
            return &it;
    return nullptr;
}

bool TFORM_Menu::Hovered(int code) const
{
    for (const TMenuItem& it : items)
        if (it.code == code)
            return it.hovered;
    return false;
}

// Runs once after loading. It disables itself, starts the music and hover timers, then shows the
// menu.
void TFORM_Menu::UvodniZobrazeniTimer()
{
    UvodniZobrazeni->setEnabled(false);
    Midi_spoustec->setEnabled(true);
    WAVSpoustec->setEnabled(true);
    wait_image->hide();
    ShowMenu();
}

// Shows every tile with all captions hidden. The next WAVSpoustec tick shows the hovered item's
// caption.
void TFORM_Menu::ShowMenu()
{
    wait_image->hide();
    for (TMenuItem& it : items) {
        it.tile->show();
        if (it.caption)
            it.caption->hide();
    }
    platform::processMessages();
    repaint();
    platform::setScreenCursor(platform::crHourGlass);
    WAVSpoustec->Tag = 0;
    WAVSpoustec->setEnabled(true);
    // LastSpoken is cleared, so the tile under the mouse is spoken again after a game.
    LastSpoken = 0;
    platform::setScreenCursor(platform::crDefault);
}

// Runs before a game opens. It stops the hover timer, sounds and music, hides tiles and captions,
// and shows the wait picture. processMessages and repaint make that visible before the game runs.
void TFORM_Menu::HideMenu()
{
    platform::setScreenCursor(platform::crHourGlass);
    WAVSpoustec->setEnabled(false);
    StopSound();
    platform::IgnoreErrors([&] {
        if (MusicEnabled) {
            Midi_spoustec->setEnabled(false);
            MIDIPlayer->Stop();
        }
    });
    WAVSpoustec->setEnabled(false);
    StopSound();
    for (TMenuItem& it : items) {
        it.tile->hide();
        if (it.caption)
            it.caption->hide();
    }
    platform::processMessages();
    wait_image->show();
    repaint();
    platform::processMessages();
}

// Afterwards exactly one item is hovered. Both timers are woken because they may be resting.
void TFORM_Menu::ItemMouseEnter(int code)
{
    for (TMenuItem& it : items)
        it.hovered = it.code == code;
    HoverCode = code;
    SpoustecObrazku->wake();
    WAVSpoustec->wake();
}

void TFORM_Menu::ItemMouseExit(int code)
{
    if (TMenuItem* it = item(code))
        it->hovered = false;
    HoverCode = 0;
}

// Tile clips play once per activation. This restarts the hovered tile's clip each time it has
// stopped, so it loops for as long as the mouse stays on it.
void TFORM_Menu::SpoustecObrazkuTimer()
{
    // Nothing to loop while no item is hovered: the timer rests until the mouse enters one.
    if (std::none_of(items.begin(), items.end(), [](const TMenuItem& it) { return it.hovered; })) {
        SpoustecObrazku->rest();
        return;
    }
    for (TMenuItem& it : items) {
        if (it.hovered && !it.tile->Active()) {
            platform::IgnoreErrors([&] {
                it.tile->setActive(true);
            });
        }
    }
}

void TFORM_Menu::WAVSpoustecTimer()
{
    // The caption of the hovered item only.
    for (TMenuItem& it : items)
        if (it.caption)
            it.caption->setVisible(it.code == HoverCode);
    // With nothing hovered, or a name already spoken, the counter restarts, so a new name needs
    // the full wait again.
    if (HoverCode == 0 || HoverCode == LastSpoken) {
        WAVSpoustec->Tag = 0;
        if (HoverCode == 0)
            WAVSpoustec->rest();  // captions hidden: nothing to do until an item is entered
        return;
    }
    // The name is spoken at the 14th tick of rest.
    WAVSpoustec->Tag += 1;
    // Ticks 1 to 13 only wait. The 14th, about 1.4 s at 100 ms per tick, speaks the name.
    if (WAVSpoustec->Tag <= 13)
        return;
    // LastSpoken is set even when effects are off, so the same item is not tried again.
    LastSpoken = HoverCode;
    WAVSpoustec->Tag = 0;
    if (!EffectsEnabled)
        return;
    platform::speakUnderHourglass([&] {
        if (TMenuItem* it = item(HoverCode))
            PlaySoundFile(DataPath + QString::fromLatin1(it->speech), 1);
    });
}

// Keeps the music looping. A stopped piece is played again; otherwise checks are skipped for the
// rest of the piece, Length minus Position.
void TFORM_Menu::Midi_spoustecTimer()
{
    platform::IgnoreErrors([&] {
        if (MIDIPlayer->Mode() == platform::TMediaPlayer::mpStopped)
            MIDIPlayer->Play();
        else  // nothing to do before the piece's end
            Midi_spoustec->skipFor(MIDIPlayer->Length() - MIDIPlayer->Position());
    });
}

void TFORM_Menu::TimereggsTimer()
{
    Labeleggs1->show();
    Labeleggs2->show();
    // Tag runs from 1 to 5, wraps after 5, and selects CreditLines[Tag - 1].
    Timereggs->Tag += 1;
    if (Timereggs->Tag > 5)
        Timereggs->Tag = 1;
    Labeleggs2->setText(QString::fromUtf8(CreditLines[Timereggs->Tag - 1]));
}

// Records the time and screen position of every press or double-click press it sees. The event is
// passed on unchanged.
bool TFORM_Menu::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        const auto* me = static_cast<const QMouseEvent*>(e);
        lastPress_ = {me->timestamp(), me->globalPosition().toPoint(), true};
    }
    return platform::TForm::eventFilter(o, e);
}

// True only for two valid presses where the second is strictly later and within the platform's
// double-click interval and distance. Example with 400 ms and 5 px: presses 250 ms and 3 px apart
// give true; 500 ms apart gives false.
bool TFORM_Menu::DoubleClickOf(const Press& first, const Press& second)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    const int distance = hints->mouseDoubleClickDistance();
    return first.valid && second.valid && second.time > first.time &&
           second.time - first.time < quint64(hints->mouseDoubleClickInterval()) &&
           std::abs(second.at.x() - first.at.x()) <= distance && std::abs(second.at.y() - first.at.y()) <= distance;
}

void TFORM_Menu::OpenGame(int code)
{
    // A click that belongs to a game's end opens nothing: one that arrives while a game is
    // opening or closing, and the second click of a double click on the game's end button,
    // which lands on the tile under that button.
    if (gameOpen_ || DoubleClickOf(closingPress_, lastPress_))
        return;
    // Set before HideMenu, so clicks the menu receives while the game runs open nothing.
    gameOpen_ = true;
    HideMenu();
    try {
        // An empty runner runs nothing, and the menu comes back at once.
        if (TGameRunner run = gameRunner(code))
            run(nullptr);
    } catch (...) {
        // Any exception from the game shows this message, and the menu is still restored below.
        platform::ShowMessage(QStringLiteral("Nepodarilo se inicializovat nadstavbu..."));
    }
    closingPress_ = lastPress_;  // the press of the click that ended the game
    ShowMenu();
    // Cleared only after the menu is shown again.
    gameOpen_ = false;
}

void TFORM_Menu::AVI_obr9Click()
{
    // The hover timer stops before Close, so no name is spoken while the form closes.
    WAVSpoustec->setEnabled(false);
    Close();
}

void TFORM_Menu::wait_imageDblClick()
{
    AVI_obr9Click();
}

// Escape acts as the exit tile; F12 starts the credits timer.
void TFORM_Menu::FormKeyDown(int& key, Qt::KeyboardModifiers)
{
    if (key == platform::VK_ESCAPE)
        AVI_obr9Click();
    else if (key == platform::VK_F12)
        Timereggs->setEnabled(true);
}

void TFORM_Menu::FormCloseQuery(bool& canClose)
{
    // The backdrop is released on every close request, and closing is always allowed.
    ReleaseBackdrop(QStringLiteral("QZ4-kelvo: Nelze uvolnit pozadi aplikace..."));
    canClose = true;
}

void TFORM_Menu::FormClose()
{
    platform::setScreenCursor(platform::crHourGlass);
    // Music is stopped and closed only when it is enabled, with errors ignored.
    if (MusicEnabled) {
        platform::IgnoreErrors([&] {
            Midi_spoustec->setEnabled(false);
            MIDIPlayer->Stop();
            MIDIPlayer->Close();
        });
    }
}
