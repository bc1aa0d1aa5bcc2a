// Omaluj: TFORM_Kresl, the colouring game of kelvo.
#include "games/colouring/Omaluj.h"
#include "platform/Errors.h"

#include "games/colouring/OmalujFills.h"
#include "games/colouring/Pastel.h"
#include "games/colouring/PastelCanvas.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Paths.h"
#include "platform/Pictures.h"
#include "platform/Timer.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

#include <QEvent>
#include <QFile>
#include <QPixmap>
#include <algorithm>

using PicBtn::TPictureButton;
using platform::TImage;

namespace {

// Form and button background as a colour value with red in the low byte, which is why RGB(64, 160,
// 224) is 0xE0A040 = 14721088.
constexpr std::uint32_t kFormColor = 14721088;  // RGB(64, 160, 224)
// White as a colour value; pastelky1Change shows this crayon on the brush glyph as light grey.
constexpr std::uint32_t kWhite = 16777215;
// The darkest grey crayon, which pastelky1Change shows on the brush glyph as black.
constexpr std::uint32_t kDarkestGrey = 0x141414;  // RGB(20, 20, 20)
// Outline colour of the brush in BMP_SwapStetec: each flood fill in TintBrushGlyph stops at it.
constexpr QRgb kBrushBorder = 0x0B0B0B;           // RGB(11, 11, 11)
// Pictures per series: the arrow buttons wrap from 1 to this number and from it back to 1.
constexpr int kPictureCount = 18;

// Resource name of this form's art: art("BTN_vlevo") gives the form's folder followed by
// "BTN_vlevo".
QString art(const char* name)
{
    return QStringLiteral("kelvo/FORM_Kresl/") + QLatin1String(name);
}

}  // namespace

// Builds the controls in code and wires their events, then runs the creation steps: picture 1 of
// series 1 is loaded, the music is opened and two timers start. The fill writer exists before the
// first LoadPicture, which hands it the stored list.
TFORM_Kresl::TFORM_Kresl(QWidget* owner)
    : platform::TForm(owner, 640, 480), writer_(std::make_unique<omaluj::TFillWriter>())
{
    setObjectName(QStringLiteral("FORM_Kresl"));
    setWindowTitle(QStringLiteral("Reruzurovura"));
    setColor(platform::colorFromValue(kFormColor));
    platform::setWidgetCursor(this, platform::crArrow);

    // BMP_plocha shows canvas_, the drawing being coloured; a click on it fills an area.
    BMP_plocha = new TImage(this);
    BMP_plocha->setObjectName(QStringLiteral("BMP_plocha"));
    BMP_plocha->setGeometry(0, 0, 640, 424);
    platform::setWidgetCursor(BMP_plocha, 9);
    BMP_plocha->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
        BMP_plochaMouseDown(b, s, x, y);
    };

    // The model lies over the canvas at the same place and shares its click handler, so a click
    // while the model shows still colours the canvas.
    BMP_vzor = new TImage(this);
    BMP_vzor->setObjectName(QStringLiteral("BMP_vzor"));
    BMP_vzor->setGeometry(0, 0, 640, 424);
    platform::setWidgetCursor(BMP_vzor, 9);
    BMP_vzor->OnMouseDown = BMP_plocha->OnMouseDown;
    BMP_vzor->hide();

    // A strip of brush glyphs that is never shown: pastelky1Change tints it and hands it to
    // BTN_barvy as that button's glyph.
    BMP_SwapStetec = new TImage(this);
    BMP_SwapStetec->setObjectName(QStringLiteral("BMP_SwapStetec"));
    BMP_SwapStetec->setAutoSize(true);
    BMP_SwapStetec->move(280, 0);
    BMP_SwapStetec->setPicture(platform::resourcePicture(art("BMP_SwapStetec")).convertToFormat(QImage::Format_RGB32));
    BMP_SwapStetec->hide();

    struct ButtonRow {
        TPictureButton** button;
        const char* name;
        QRect bounds;
        bool glyph;
    };
    const ButtonRow buttons[] = {
        {&BTN_vlevo, "BTN_vlevo", {24, 425, 75, 54}, true},   {&BTN_barvy, "BTN_barvy", {128, 425, 75, 54}, false},
        {&BTN_Vzor, "BTN_Vzor", {233, 426, 75, 52}, true},    {&BTN_obrys, "BTN_obrys", {337, 425, 75, 52}, true},
        {&BTN_Konec, "BTN_Konec", {442, 424, 75, 56}, true},  {&BTN_vpravo, "BTN_vpravo", {547, 425, 75, 54}, true},
    };
    for (const ButtonRow& row : buttons) {
        auto* b = new TPictureButton(this);
        b->setObjectName(QLatin1String(row.name));
        b->setGeometry(row.bounds);
        b->setColor(kFormColor);
        // BTN_barvy alone gets no glyph from the resources, since pastelky1Change gives it the
        // tinted brush strip.
        if (row.glyph)
            b->setGlyph(platform::resourcePicture(art(row.name)));
        b->setNumGlyphs(5);
        b->setDisplayMode(PicBtn::dmGlyphOnly);
        b->setNoBorder(true);
        platform::setWidgetCursor(b, 7);
        *row.button = b;
    }
    BTN_vlevo->OnClick = [this](TPictureButton*) { BTN_vlevoClick(); };
    BTN_vlevo->OnMouseEnter = [this](TPictureButton*) { BTN_vlevoMouseEnter(); };
    BTN_vlevo->OnMouseExit = [this](TPictureButton*) { BTN_vlevoMouseExit(); };
    BTN_barvy->OnClick = [this](TPictureButton*) { BTN_barvyClick(); };
    BTN_barvy->OnMouseEnter = [this](TPictureButton*) { BTN_barvyMouseEnter(); };
    BTN_barvy->OnMouseExit = [this](TPictureButton*) { BTN_barvyMouseExit(); };
    BTN_Vzor->OnClick = [this](TPictureButton*) { BTN_VzorClick(); };
    BTN_Vzor->OnMouseEnter = [this](TPictureButton*) { BTN_VzorMouseEnter(); };
    BTN_Vzor->OnMouseExit = [this](TPictureButton*) { BTN_VzorMouseExit(); };
    BTN_obrys->OnClick = [this](TPictureButton*) { BTN_obrysClick(); };
    BTN_obrys->OnMouseEnter = [this](TPictureButton*) { BTN_obrysMouseEnter(); };
    BTN_obrys->OnMouseExit = [this](TPictureButton*) { BTN_obrysMouseExit(); };
    BTN_Konec->OnClick = [this](TPictureButton*) { BTN_KonecClick(); };
    BTN_Konec->OnMouseEnter = [this](TPictureButton*) { BTN_KonecMouseEnter(); };
    BTN_Konec->OnMouseExit = [this](TPictureButton*) { BTN_KonecMouseExit(); };
    BTN_vpravo->OnClick = [this](TPictureButton*) { BTN_vpravoClick(); };
    BTN_vpravo->OnMouseEnter = [this](TPictureButton*) { BTN_vpravoMouseEnter(); };
    BTN_vpravo->OnMouseExit = [this](TPictureButton*) { BTN_vpravoMouseExit(); };
    for (const ButtonRow& row : buttons)
        (*row.button)->Loaded();

    // The crayon palette: hidden until the pointer rests on BTN_barvy or that button is clicked;
    // crayon 6 is selected at the start.
    pastelky1 = new Tpastelky(this);
    pastelky1->setObjectName(QStringLiteral("pastelky1"));
    pastelky1->setGeometry(0, 347, 640, 77);
    pastelky1->SetForegroundIndex(6);
    pastelky1->SetSelection(6);
    platform::setWidgetCursor(pastelky1, 7);
    setWindowed(pastelky1);
    pastelky1->hide();
    pastelky1->OnChange = [this](QObject*) { pastelky1Change(); };
    pastelky1->OnMouseEnter = [this](QObject*) { pastelky1MouseEnter(); };
    pastelky1->OnMouseExit = [this](QObject*) { pastelky1MouseExit(); };

    // The lower corners only (the form has no upper ones).
    addCorners(QImage(), QImage(), platform::resourcePicture(QStringLiteral("roh_LD")),
               platform::resourcePicture(QStringLiteral("roh_PD")), 0x0C);
    // addCorners makes all four corners; the upper two are deleted at once, so only the lower ones
    // remain and are placed below.
    for (const char* name : {"roh_LH", "roh_PH"})
        delete findChild<TImage*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    roh_LD = findChild<TImage*>(QStringLiteral("roh_LD"), Qt::FindDirectChildrenOnly);
    roh_PD = findChild<TImage*>(QStringLiteral("roh_PD"), Qt::FindDirectChildrenOnly);
    if (roh_LD)
        roh_LD->move(0, 462);
    if (roh_PD)
        roh_PD->move(622, 461);

    MIDIPlayer = new platform::TMediaPlayer(this);
    MIDIPlayer->setObjectName(QStringLiteral("MIDIPlayer"));

    // WAVSpoustec counts how long the pointer rests on one button before its name is spoken,
    // Midi_spoustec restarts stopped music, Timer_paleta opens the palette and ZpozdeniPastelek
    // closes it.
    WAVSpoustec = new platform::TTimer(this, 100, false);
    WAVSpoustec->OnTimer = [this] { WAVSpoustecTimer(); };
    Midi_spoustec = new platform::TTimer(this, 2000, false);
    Midi_spoustec->OnTimer = [this] { Midi_spoustecTimer(); };
    Timer_paleta = new platform::TTimer(this, 100, false);
    Timer_paleta->OnTimer = [this] { Timer_paletaTimer(); };
    ZpozdeniPastelek = new platform::TTimer(this, 80, false);
    ZpozdeniPastelek->OnTimer = [this] { ZpozdeniPastelekTimer(); };

    stackControls(this);

    // ---- FormCreate ----
    HoverIndex = 0;
    LastHoverIndex = 0;
    WAVSpoustec->Tag = 0;
    pastelky1->SetForegroundIndex(6);
    // Called by hand so the brush glyph and the crayon cursor match crayon 6 before the first
    // click.
    pastelky1Change();
    PaletteTicks = 0;
    SeriesNo = 1;
    PictureNo = 1;
    // A picture that fails must not stop the form from being built; FormActivate loads picture 1
    // again at the first showing.
    platform::IgnoreErrors([&] {
        LoadPicture(1, 1);
    });
    if (MusicEnabled) {
        // Any failure of the music is only reported; the form then runs without it.
        try {
            MIDIPlayer->setFileName(DataPath + QStringLiteral("\\hudba\\omaluj.mid"));
            MIDIPlayer->Close();
            MIDIPlayer->Open();
        } catch (...) {
            platform::ShowMessage(QStringLiteral("Nelze nalezt hudbu pro omalovavani..."));
        }
    }
    platform::setScreenCursor(platform::crDefault);
    // Timers enabled in the form resource.
    WAVSpoustec->setEnabled(true);
    ZpozdeniPastelek->setEnabled(true);
}

// Stops the palette timer and the music; the fills are not saved here, that is left to the end
// button and FormCloseQuery.
TFORM_Kresl::~TFORM_Kresl()
{
    // FormDestroy
    Timer_paleta->setEnabled(false);
    if (MusicEnabled) {
        Midi_spoustec->setEnabled(false);
        platform::IgnoreErrors([&] {
            MIDIPlayer->Stop();
        });
        MIDIPlayer->Close();
    }
}

// ---- showing and hiding ----

bool TFORM_Kresl::event(QEvent* e)
{
    // Handled before the base class, so hover speech and music stop whenever another window takes
    // the focus.
    if (e->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return platform::TForm::event(e);
}

void TFORM_Kresl::FormActivate()
{
    // Picture 1 is shown anew at the first showing only: a later activation (after any message
    // box) must not throw away the colouring of the picture on screen.
    PaletteTicks = 0;
    if (!activated_) {
        activated_ = true;
        PictureNo = 1;
        LoadPicture(1, SeriesNo);
    }
    // The hover count starts from zero, so no name is spoken straight after a message box closes.
    WAVSpoustec->Tag = 0;
    WAVSpoustec->setEnabled(true);
    // The tune starts from its beginning at each activation; Midi_spoustec then keeps it looping.
    if (MusicEnabled) {
        platform::IgnoreErrors([&] {
            MIDIPlayer->Rewind();
            MIDIPlayer->Play();
        });
        Midi_spoustec->setEnabled(true);
    }
}

void TFORM_Kresl::FormDeactivate()
{
    WAVSpoustec->Tag = 0;
    WAVSpoustec->setEnabled(false);
    if (MusicEnabled) {
        Midi_spoustec->setEnabled(false);
        platform::IgnoreErrors([&] {
            MIDIPlayer->Stop();
        });
    }
}

void TFORM_Kresl::Midi_spoustecTimer()
{
    if (!MusicEnabled)
        return;
    platform::IgnoreErrors([&] {
        // Restarting a stopped tune at each tick makes the music loop while the form is active.
        if (MIDIPlayer->Mode() == platform::TMediaPlayer::mpStopped)
            MIDIPlayer->Play();
    });
}

// ---- pictures ----

QString TFORM_Kresl::PictureFile(const char* kind, int n, int s) const
{
    // Path of picture n in series s: kind "om_o", n = 3, s = 2 gives DataPath +
    // "\SERIE2\om_o2_03.BMP"; n is padded to two digits, s is not.
    return DataPath + QStringLiteral("\\SERIE%1\\").arg(s) + QLatin1String(kind) + QString::number(s)
           + QLatin1Char('_') + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) + QStringLiteral(".BMP");
}

static QString missingPictureMessage(const QString& path)
{
    return QStringLiteral("Nelze otevřít soubor: ") + platform::displayPath(path)
           + QStringLiteral(". Restartujte počítač a spusťte QZ znovu. Pokud chyba přetrvá, přeinstalujte QZ.");
}

void TFORM_Kresl::ShowCanvas()
{
    BMP_plocha->setPicture(canvas_);
}

// Fills are read under the members SeriesNo and PictureNo, not under s and n, so every caller sets
// those first.
void TFORM_Kresl::LoadPicture(int n, int s)
{
    platform::setScreenCursor(platform::crHourGlass);
    const QString outline = PictureFile("om_o", n, s);
    QString error;
    const QImage pic = platform::tryLoadPicture(outline, &error);
    if (pic.isNull()) {
        // The drawing keeps what it showed; the fills of this picture are not saved over the
        // stored ones, since they were not painted on its outline.
        outlineLoaded_ = false;
        platform::ShowMessage(missingPictureMessage(outline));
    } else {
        canvas_ = pic.convertToFormat(QImage::Format_RGB32);
        outlineLoaded_ = true;
    }
    const QString model = PictureFile("om_b", n, s);
    const QImage vzor = platform::tryLoadPicture(model, &error);
    // A missing model leaves BMP_vzor showing the previous picture's model.
    if (vzor.isNull())
        platform::ShowMessage(missingPictureMessage(model));
    else
        BMP_vzor->setPicture(vzor);
    omaluj::TStoredSet stored = omaluj::TStoredSet::Same;
    // LoadFills flushes the writer first, so fills of this picture still being stored are read
    // back.
    LoadFills(&stored);
    ReplayFills();
    ShowCanvas();
    if (outlineLoaded_) {
        // Further fills are appended to the stored records: those must be the list shown, numbered
        // 1..n. Records loading skipped, gaps and fills painted over are dropped from the store.
        // A key loading left alone stays as it is until the child changes the picture.
        const QStringList kept = omaluj::CompactFills(canvas_, Seznam_Vyplni);
        // Left: the writer starts from the list as loaded, passed with false, and the store is not
        // rewritten.
        if (stored == omaluj::TStoredSet::Left) {
            writer_->Begin(s, n, Seznam_Vyplni, false);
        } else if (stored == omaluj::TStoredSet::Same && kept.size() == Seznam_Vyplni.size()) {
            writer_->Begin(s, n, Seznam_Vyplni);
        } else {
            // Otherwise the compacted list replaces both the list shown and the stored records.
            Seznam_Vyplni = kept;
            writer_->Replace(s, n, Seznam_Vyplni);
        }
    }
    platform::setScreenCursor(platform::crDefault);
}

// ---- colouring ----

void TFORM_Kresl::BMP_plochaMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    // The crayon's colour value, red in the low byte: ValueToRgb turns 0x0000FF into the pixel
    // 0xFF0000.
    const std::uint32_t c = pastelky1->ForegroundColor();
    if (canvas_.isNull() || X < 0 || Y < 0 || X >= canvas_.width() || Y >= canvas_.height())
        return;
    // Alpha is masked off so the comparisons see only RGB.
    const QRgb here = canvas_.pixel(X, Y) & 0xFFFFFF;
    // A click on black or on an area already of this colour adds no record; the fill below still
    // runs.
    const bool recorded = here != 0 && here != omaluj::ValueToRgb(c);
    if (recorded)
        Seznam_Vyplni << omaluj::FillRecord(X, Y, std::int32_t(c));
    omaluj::FillArea(canvas_, X, Y, c);
    ShowCanvas();
    // Painted first; stored right after by the writer thread, so that the colouring survives a
    // crash before the picture is left and the next click never waits for the store.
    if (recorded && outlineLoaded_)
        writer_->Post(Seznam_Vyplni, canvas_);
}

void TFORM_Kresl::pastelky1Change()
{
    platform::setScreenCursor(platform::crHourGlass);
    const std::uint32_t fc = pastelky1->ForegroundColor();
    // The brush glyph shows white as light grey and the darkest grey as black.
    stetecColour_ = fc == kWhite ? 0xEEEEEE : fc == kDarkestGrey ? 0 : fc;
    // The strip is tinted at offsets 0, 144 and 288, each time at the same four seed points inside
    // the brush outline.
    TintBrushGlyph(0);
    TintBrushGlyph(144);
    TintBrushGlyph(288);
    // The glyph count is set again after the strip is handed over, matching the five given in the
    // constructor.
    BTN_barvy->setGlyph(BMP_SwapStetec->picture());
    BTN_barvy->setNumGlyphs(5);
    SetCrayonCursor();
    platform::setScreenCursor(platform::crDefault);
}

void TFORM_Kresl::TintBrushGlyph(int offset)
{
    QImage strip = BMP_SwapStetec->picture();
    if (strip.isNull())
        return;
    BMP_SwapStetec->setPicture(QImage());  // one owner of the pixels while they change
    const QRgb rgb = omaluj::ValueToRgb(stetecColour_);
    // Seeds are relative to offset; each fill colours one part of the brush up to kBrushBorder.
    pastel::floodFillBorder(strip, offset + 36, 5, kBrushBorder, rgb);
    pastel::floodFillBorder(strip, offset + 30, 22, kBrushBorder, rgb);
    pastel::floodFillBorder(strip, offset + 36, 22, kBrushBorder, rgb);
    pastel::floodFillBorder(strip, offset + 41, 22, kBrushBorder, rgb);
    BMP_SwapStetec->setPicture(strip);
}

void TFORM_Kresl::SetCrayonCursor()
{
    try {
        // Crayon index 6 reads "cur_06.cur": the index is padded to two digits.
        const QString path = DataPath + QStringLiteral("\\kurzory\\cur_%1.cur")
                                            .arg(pastelky1->ForegroundIndex(), 2, 10, QLatin1Char('0'));
        QFile f(platform::resolvePath(path));
        if (!f.open(QIODevice::ReadOnly))
            return;  // no file: slot 9 stays as it was
        const QByteArray bytes = f.readAll();
        const QImage img = QImage::fromData(bytes, "cur");
        // At least 14 bytes, so the words at 10 and 12 read below lie inside the file.
        if (img.isNull() || bytes.size() < 14)
            return;
        // The hot spot stands in the first directory entry, where an icon keeps its planes
        // and bit count.
        auto word = [&bytes](int at) { return int(quint8(bytes[at])) | (int(quint8(bytes[at + 1])) << 8); };
        // The hot spot is clamped into the image, so a damaged entry cannot put it outside the
        // cursor.
        const int hx = std::clamp(word(10), 0, img.width() - 1), hy = std::clamp(word(12), 0, img.height() - 1);
        platform::registerCursor(9, QCursor(QPixmap::fromImage(img), hx, hy));
        // Slot 9 is the cursor canvas and model got in the constructor; setting it again makes
        // both take the new picture.
        platform::setWidgetCursor(BMP_plocha, 9);
        platform::setWidgetCursor(BMP_vzor, 9);
    } catch (...) {
        QCursor c;
        if (platform::loadResourceCursor(QStringLiteral("pastelka"), c))
            platform::registerCursor(9, c);
    }
}

// ---- buttons ----

void TFORM_Kresl::CancelHoverSpeech(int index)
{
    // Clicking a button other than the one spoken last drops its pending speech: with HoverIndex
    // 0, WAVSpoustecTimer stops counting.
    if (EffectsEnabled && LastHoverIndex != index)
        HoverIndex = 0;
}

void TFORM_Kresl::BTN_vlevoClick()
{
    platform::setScreenCursor(platform::crHourGlass);
    CancelHoverSpeech(1);
    // Saved before PictureNo changes, since SaveFills stores under the current number.
    SaveFills();
    // Picture 1 wraps to kPictureCount, 18; BTN_vpravoClick wraps 18 back to 1.
    PictureNo = PictureNo <= 1 ? kPictureCount : PictureNo - 1;
    LoadPicture(PictureNo, SeriesNo);
    platform::setScreenCursor(platform::crDefault);
}

void TFORM_Kresl::BTN_vpravoClick()
{
    platform::setScreenCursor(platform::crHourGlass);
    CancelHoverSpeech(6);
    SaveFills();
    PictureNo = PictureNo >= kPictureCount ? 1 : PictureNo + 1;
    LoadPicture(PictureNo, SeriesNo);
    platform::setScreenCursor(platform::crDefault);
}

void TFORM_Kresl::BTN_barvyClick()
{
    // Opens the palette at once, without the Timer_paleta delay, and drops the button's pending
    // speech.
    HoverIndex = 0;
    pastelky1->show();
}

void TFORM_Kresl::BTN_VzorClick()
{
    // A second click neither cancels speech nor shows the model again; BTN_VzorMouseExit hides it.
    if (BMP_vzor->isVisible())
        return;
    CancelHoverSpeech(4);
    BMP_vzor->show();
}

void TFORM_Kresl::BTN_obrysClick()
{
    platform::setScreenCursor(platform::crHourGlass);
    CancelHoverSpeech(3);
    const QString outline = PictureFile("om_o", PictureNo, SeriesNo);
    QString error;
    const QImage pic = platform::tryLoadPicture(outline, &error);
    if (pic.isNull()) {
        // The canvas keeps its picture, yet the list below is cleared in either case.
        platform::ShowMessage(missingPictureMessage(outline));
    } else {
        canvas_ = pic.convertToFormat(QImage::Format_RGB32);
        outlineLoaded_ = true;
        ShowCanvas();
        // The store follows the drawing: a crash after clearing shows the cleared picture.
        writer_->Replace(SeriesNo, PictureNo, {});
    }
    Seznam_Vyplni.clear();
    platform::setScreenCursor(platform::crDefault);
}

void TFORM_Kresl::BTN_KonecClick()
{
    platform::setScreenCursor(platform::crHourGlass);
    WAVSpoustec->setEnabled(false);
    Midi_spoustec->setEnabled(false);
    SaveFills();
    // Marks the fills as saved, so FormCloseQuery does not save them a second time.
    closingSaved_ = true;
    CancelHoverSpeech(5);
    platform::setScreenCursor(platform::crDefault);
    Close();
}

void TFORM_Kresl::FormCloseQuery(bool& canClose)
{
    // A close that did not come through the end button keeps the colouring as well.
    if (!closingSaved_)
        SaveFills();
    closingSaved_ = true;
    canClose = true;
}

void TFORM_Kresl::FormKeyDown(int& key, Qt::KeyboardModifiers)
{
    // Left and right turn the pages, space opens the palette, Escape ends as the end button does.
    switch (key) {
    case platform::VK_LEFT: BTN_vlevoClick(); break;
    case platform::VK_RIGHT: BTN_vpravoClick(); break;
    case platform::VK_SPACE: BTN_barvyClick(); break;
    case platform::VK_ESCAPE: BTN_KonecClick(); break;
    default: break;
    }
}

// ---- palette showing and hiding ----

void TFORM_Kresl::StartPaletteHideDelay()
{
    ZpozdeniPastelek->setEnabled(true);
    // Each start counts from zero, so every new start waits the full delay.
    ZpozdeniPastelek->Tag = 0;
}

void TFORM_Kresl::StopPaletteHideDelay()
{
    ZpozdeniPastelek->setEnabled(false);
    ZpozdeniPastelek->Tag = 0;
}

// Shows the palette on the sixth tick after the pointer came onto BTN_barvy; leaving that button
// stops this timer first.
void TFORM_Kresl::Timer_paletaTimer()
{
    PaletteTicks += 1;
    if (PaletteTicks >= 6) {
        Timer_paleta->setEnabled(false);
        PaletteTicks = 0;
        pastelky1->show();
    }
}

// Hides the palette on the fourth tick after the pointer left it or came onto another button;
// coming back onto the palette stops the count.
void TFORM_Kresl::ZpozdeniPastelekTimer()
{
    ZpozdeniPastelek->Tag += 1;
    if (ZpozdeniPastelek->Tag >= 4) {
        ZpozdeniPastelek->setEnabled(false);
        ZpozdeniPastelek->Tag = 0;
        pastelky1->hide();
    }
}

void TFORM_Kresl::pastelky1MouseEnter() { StopPaletteHideDelay(); }
void TFORM_Kresl::pastelky1MouseExit() { StartPaletteHideDelay(); }

void TFORM_Kresl::BTN_vlevoMouseEnter()
{
    HoverIndex = 1;
    // Resting on any button but BTN_barvy starts the palette's hide delay.
    StartPaletteHideDelay();
}

void TFORM_Kresl::BTN_barvyMouseEnter()
{
    HoverIndex = 2;
    // A running hide is cancelled and the show count starts from zero.
    StopPaletteHideDelay();
    PaletteTicks = 0;
    Timer_paleta->setEnabled(true);
}

void TFORM_Kresl::BTN_obrysMouseEnter()
{
    HoverIndex = 3;
    StartPaletteHideDelay();
}

void TFORM_Kresl::BTN_VzorMouseEnter()
{
    HoverIndex = 4;
    StartPaletteHideDelay();
}

void TFORM_Kresl::BTN_KonecMouseEnter()
{
    HoverIndex = 5;
    StartPaletteHideDelay();
}

void TFORM_Kresl::BTN_vpravoMouseEnter()
{
    HoverIndex = 6;
    StartPaletteHideDelay();
}

void TFORM_Kresl::BTN_vlevoMouseExit() { HoverIndex = 0; }

void TFORM_Kresl::BTN_barvyMouseExit()
{
    HoverIndex = 0;
    PaletteTicks = 0;
    Timer_paleta->setEnabled(false);
}

void TFORM_Kresl::BTN_obrysMouseExit() { HoverIndex = 0; }

void TFORM_Kresl::BTN_VzorMouseExit()
{
    HoverIndex = 0;
    // The model shows only while the pointer stays on its button after the click.
    BMP_vzor->hide();
}

void TFORM_Kresl::BTN_KonecMouseExit() { HoverIndex = 0; }
void TFORM_Kresl::BTN_vpravoMouseExit() { HoverIndex = 0; }

// ---- hover speech ----

QString TFORM_Kresl::HoverSoundFile(int index)
{
    // Sound per hover index: 1 left, 2 colours, 3 outline, 4 model, 5 end, 6 right; any other
    // index gives an empty name.
    switch (index) {
    case 1: return QStringLiteral("\\zvuky\\kv_iko6.WAV");
    case 2: return QStringLiteral("\\zvuky\\kv_iko10.WAV");
    case 3: return QStringLiteral("\\zvuky\\kv_iko8.WAV");
    case 4: return QStringLiteral("\\zvuky\\kv_iko9.WAV");
    case 5: return QStringLiteral("\\zvuky\\kv_iko7.WAV");
    case 6: return QStringLiteral("\\zvuky\\kv_iko5.WAV");
    default: return QString();
    }
}

void TFORM_Kresl::WAVSpoustecTimer()
{
    // The count runs only while the pointer is on a button other than the one spoken last; the
    // name is spoken on the fifteenth tick.
    if (HoverIndex == 0 || HoverIndex == LastHoverIndex) {
        WAVSpoustec->Tag = 0;
        return;
    }
    WAVSpoustec->Tag += 1;
    if (WAVSpoustec->Tag <= 14)
        return;
    // Set even with effects off, so the same button is not counted again until another has been.
    LastHoverIndex = HoverIndex;
    WAVSpoustec->Tag = 0;
    if (!EffectsEnabled)
        return;
    // The cursor in use is put back afterwards, since it may be the crayon or a button cursor.
    const int keep = platform::screenCursor();
    platform::setScreenCursor(platform::crHourGlass);
    platform::IgnoreErrors([&] {
        PlaySoundFile(DataPath + HoverSoundFile(HoverIndex), 17);
    });
    platform::setScreenCursor(keep);
}

// ---- the fill store on this form ----

bool TFORM_Kresl::DecodeFill(const QString& record, int& X, int& Y, std::int32_t& Colour)
{
    return omaluj::DecodeFill(record, X, Y, Colour);
}

void TFORM_Kresl::ReplayFills()
{
    platform::setScreenCursor(platform::crHourGlass);
    // Replays onto canvas_ in place, so canvas_ must already hold the outline the records belong
    // to.
    omaluj::ReplayFills(canvas_, Seznam_Vyplni);
    platform::setScreenCursor(platform::crDefault);
}

void TFORM_Kresl::CompactFills()
{
    Seznam_Vyplni = omaluj::CompactFills(canvas_, Seznam_Vyplni);
}

void TFORM_Kresl::LoadFills(omaluj::TStoredSet* stored)
{
    // Pending writes land first, so the read sees the newest set for the picture.
    writer_->Flush();
    Seznam_Vyplni = omaluj::LoadFills(SeriesNo, PictureNo, stored);
}

void TFORM_Kresl::FlushFills() { writer_->Flush(); }

void TFORM_Kresl::SaveFills()
{
    // Fills shown over another picture's outline (this one's could not be loaded) are not
    // measured against the stored ones: those stay as they are.
    if (!outlineLoaded_)
        return;
    // Fills painted over are dropped before the stored set is replaced.
    CompactFills();
    writer_->Replace(SeriesNo, PictureNo, Seznam_Vyplni);
    // Waits for the write, so a following LoadFills or the closing form finds it finished.
    writer_->Flush();
}
