// rozdily: Tform_rozdily, spot the eight differences between two pictures, on the shared game frame.
#include "games/differences/rozdily.h"

#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Pictures.h"
#include "platform/Timer.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

#include <QMouseEvent>
#include <QPainter>

using platform::TImage;
using platform::TMediaPlayer;
using PicBtn::TPictureButton;

namespace {

// Frame state of this unit: the constructor gives it to TGameShell and rozdily::ShellState returns
// it.
TShellUnitState unitState;

// One difference of one picture: marker offset, rectangle corners.
struct Difference {
    // mdx and mdy place the difference's marker relative to the changed picture. left, top, right
    // and bottom bound the area a click must fall strictly inside.
    int mdx, mdy, left, top, right, bottom;
};

// By picture 1..6, difference 1..8.
constexpr Difference kDifferences[48] = {
    {3, 70, 4, 68, 46, 109},  // 1.1
    {76, 50, 82, 50, 117, 99},  // 1.2
    {119, 66, 122, 74, 152, 104},  // 1.3
    {129, 113, 131, 112, 168, 145},  // 1.4
    {36, 147, 36, 135, 80, 194},  // 1.5
    {122, 249, 122, 242, 158, 303},  // 1.6
    {181, 247, 181, 251, 215, 284},  // 1.7
    {158, 300, 168, 311, 189, 340},  // 1.8
    {91, 52, 95, 64, 124, 91},  // 2.1
    {216, 65, 210, 47, 267, 130},  // 2.2
    {44, 93, 59, 104, 81, 124},  // 2.3
    {176, 114, 180, 124, 210, 148},  // 2.4
    {100, 175, 108, 184, 141, 214},  // 2.5
    {210, 214, 210, 214, 249, 260},  // 2.6
    {115, 255, 125, 260, 152, 287},  // 2.7
    {5, 315, 8, 321, 43, 353},  // 2.8
    {165, 43, 150, 63, 211, 89},  // 3.1
    {55, 79, 58, 89, 97, 116},  // 3.2
    {141, 101, 150, 116, 175, 133},  // 3.3
    {164, 165, 175, 167, 204, 207},  // 3.4
    {31, 196, 39, 207, 76, 241},  // 3.5
    {83, 193, 89, 197, 133, 227},  // 3.6
    {213, 191, 211, 197, 248, 227},  // 3.7
    {3, 279, 4, 266, 39, 317},  // 3.8
    {156, 55, 150, 63, 201, 106},  // 4.1
    {9, 127, 3, 137, 61, 170},  // 4.2
    {78, 117, 88, 120, 113, 152},  // 4.3
    {140, 161, 135, 170, 177, 205},  // 4.4
    {40, 183, 34, 185, 87, 224},  // 4.5
    {51, 244, 61, 245, 87, 288},  // 4.6
    {201, 245, 177, 245, 258, 311},  // 4.7
    {148, 323, 150, 324, 186, 359},  // 4.8
    {179, 30, 179, 27, 210, 104},  // 5.1
    {130, 71, 134, 92, 179, 116},  // 5.2
    {117, 133, 134, 116, 179, 150},  // 5.3
    {15, 185, 7, 177, 70, 240},  // 5.4
    {109, 174, 113, 177, 153, 217},  // 5.5
    {181, 207, 179, 217, 224, 257},  // 5.6
    {82, 310, 89, 320, 113, 344},  // 5.7
    {173, 309, 179, 320, 210, 344},  // 5.8
    {124, 30, 103, 31, 178, 77},  // 6.1
    {24, 115, 32, 122, 61, 161},  // 6.2
    {120, 114, 126, 122, 155, 149},  // 6.3
    {74, 200, 81, 205, 116, 241},  // 6.4
    {1, 247, 4, 258, 32, 287},  // 6.5
    {200, 241, 197, 258, 249, 287},  // 6.6
    {101, 301, 103, 299, 143, 338},  // 6.7
    {205, 292, 209, 287, 249, 338},  // 6.8
};

// Rearranges kDifferences into the flat layout of DifferenceTable at compile time. For 0-based
// picture p and difference i, the marker pair goes to 16p + 2i, the top-left corner to 96 + 32p +
// 2i and the bottom-right to 96 + 32p + 16 + 2i; for p = 1, i = 2 these are entries 20–21, 132–133
// and 148–149.
constexpr std::array<int, 288> buildTable()
{
    std::array<int, 288> t{};
    for (int p = 0; p < 6; ++p)
        for (int i = 0; i < 8; ++i) {
            const Difference& d = kDifferences[8 * p + i];
            t[16 * p + 2 * i] = d.mdx;
            t[16 * p + 2 * i + 1] = d.mdy;
            // 96 is 6 pictures × 8 markers × 2 values, so the corner blocks start after all marker
            // offsets and take 32 values per picture.
            const int base = 96 + 32 * p;
            t[base + 2 * i] = d.left;
            t[base + 2 * i + 1] = d.top;
            t[base + 16 + 2 * i] = d.right;
            t[base + 16 + 2 * i + 1] = d.bottom;
        }
    return t;
}

const QColor kAqua(0, 255, 255);

}  // namespace

namespace rozdily {

const std::array<int, 288> DifferenceTable = buildTable();

TShellUnitState& ShellState()
{
    return unitState;
}

}  // namespace rozdily

namespace {

// Creates a hidden bold Arial label in aqua at (x, y). The "00:00" text is set before adjustSize,
// so the label is sized for a clock reading.
platform::TLabel* makeLabel(QWidget* parent, const char* name, int x, int y, int pixelSize)
{
    auto* l = new platform::TLabel(parent, QStringLiteral("00:00"));
    l->setAutoSize(true);
    l->setObjectName(QLatin1String(name));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelSize);
    f.setBold(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, kAqua);
    l->setPalette(pal);
    l->move(x, y);
    l->adjustSize();
    l->hide();
    return l;
}

// Returns false and leaves the old picture when the file cannot be loaded. LoadDifferencesPicture
// uses the result to arm the changed picture only when it loaded.
bool loadInto(TImage* img, const QString& relPath)
{
    const QImage pic = platform::tryLoadPicture(DataPath + relPath);
    if (pic.isNull())
        return false;
    img->setPicture(pic);
    return true;
}

}  // namespace

Tform_rozdily::Tform_rozdily(QWidget* owner) : TGameShell(owner, TShellConfig::differences(), &unitState)
{
    const QString art = QStringLiteral("kelvo/form_rozdily/");

    vzor = new TImage(this);
    vzor->setObjectName(QStringLiteral("vzor"));
    vzor->setGeometry(4, 6, 280, 400);
    vzor->setAutoSize(true);
    // The model uses the same handler as the changed picture. Coordinates are local to each
    // picture, so a click on either side is tested against the same rectangles.
    vzor->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) { cilMouseDown(b, m, x, y); };

    cil = new TImage(this);
    cil->setObjectName(QStringLiteral("cil"));
    cil->setGeometry(284, 6, 280, 400);
    cil->setAutoSize(true);
    platform::setWidgetCursor(cil, platform::crArrow);
    cil->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) { cilMouseDown(b, m, x, y); };

    for (int i = 1; i <= 8; ++i) {
        auto* d = new TImage(this);
        d->setObjectName(QStringLiteral("dilek_%1").arg(i));
        d->setProperty("Tag", i);
        d->setAutoSize(true);
        // Every marker starts at the changed picture's corner. LoadDifferencesPicture moves each
        // one to its offset.
        d->setGeometry(cil->x(), cil->y(), 45, 43);
        // A shown marker covers its difference and takes the click from the picture below, so it
        // plays the same sound as clicking a difference that is already found.
        d->OnClick = [this] { dilek_1Click(); };
        // Without a picture a marker would still take the clicks meant for the pictures.
        d->hide();
        dilek[i] = d;
    }

    pocitadlo = new TImage(this);
    pocitadlo->setObjectName(QStringLiteral("pocitadlo"));
    pocitadlo->setAutoSize(true);
    pocitadlo->move(566, 72);
    pocitadlo->setPicture(platform::resourcePicture(art + QStringLiteral("pocitadlo")));
    pocitadlo->OnClick = [this] { lbl_pocitadloClick(); };
    pocitadlo->hide();

    lbl_pocitadlo = makeLabel(this, "lbl_pocitadlo", 594, 144, 24);
    lbl_pocitadlo->setCaption(QStringLiteral("8"));
    lbl_pocitadlo->OnClick = [this] { lbl_pocitadloClick(); };

    img_budik = new TImage(this);
    img_budik->setObjectName(QStringLiteral("img_budik"));
    img_budik->setAutoSize(true);
    img_budik->move(574, 260);
    img_budik->setPicture(platform::resourcePicture(art + QStringLiteral("img_budik")));
    img_budik->OnClick = [this] { img_budikClick(); };
    img_budik->hide();

    lbl_budik = makeLabel(this, "lbl_budik", 572, 328, 24);
    lbl_budik->OnClick = [this] { img_budikClick(); };
    // Larger label for the final time, shown by PictureSolved.
    lbl_cas2 = makeLabel(this, "lbl_cas2", 86, 308, 40);

    // The game's creation steps.
    Seconds = 0;
    PictureNumber = 0;
    Remaining = 0;
    HitBusy = false;
    MissCount = 0;

    // Called after every widget and counter above exists.
    FormCreate();
}

Tform_rozdily::~Tform_rozdily() = default;

// The frame's clock text goes to both the running clock and the final-time label.
void Tform_rozdily::ShowClock(const QString& text)
{
    lbl_budik->setCaption(text);
    lbl_cas2->setCaption(text);
}

// Any effect still playing is stopped first, so effects never overlap.
void Tform_rozdily::PlayEffect(const QString& relPath)
{
    StopSound();
    PlaySoundFile(DataPath + relPath, 1);
}

// ---- choice of a picture ----

void Tform_rozdily::btn_obraz1Click(TPictureButton* sender)
{
    // Ignored while a click is being handled, which includes the whole closing speech of a solved
    // picture.
    if (HitBusy)
        return;
    MarkChoiceButtons();
    sender->setNumGlyphs(1);
    // The button's tag 1..6 picks the picture.
    PictureNumber = sender->tag();
    LoadDifferencesPicture();
}

void Tform_rozdily::LoadDifferencesPicture()
{
    const int p = PictureNumber;
    // Any other number returns before anything on the form changes.
    if (p < 1 || p > 6)
        return;
    const auto& t = rozdily::DifferenceTable;
    for (int i = 1; i <= 8; ++i) {
        // Same layout as DifferenceTable, read with 1-based picture and difference: picture 2,
        // difference 3 reads the marker from 20–21, the top-left from 132–133 and the bottom-right
        // from 148–149.
        MarkerOffsets[i] = QPoint(t[16 * (p - 1) + 2 * (i - 1)], t[16 * (p - 1) + 2 * (i - 1) + 1]);
        const int base = 96 + 32 * (p - 1);
        DiffTopLeft[i] = QPoint(t[base + 2 * (i - 1)], t[base + 2 * (i - 1) + 1]);
        DiffBottomRight[i] = QPoint(t[base + 16 + 2 * (i - 1)], t[base + 16 + 2 * (i - 1) + 1]);
    }

    lbl_cas2->hide();
    // The clock goes back to zero and stays stopped until the first click on a picture starts it.
    Seconds = 0;
    lbl_budik->setCaption(QStringLiteral("00:00"));
    pocitac_casu->setEnabled(false);
    zkouseni_mirta->hide();
    vzor->show();
    pocitadlo->show();
    lbl_pocitadlo->show();
    img_budik->show();
    lbl_budik->show();
    for (int tag = 1; tag <= 6; ++tag)
        choiceButton(tag)->show();

    // For picture 3 the files are "roz_3_a.bmp" (model), "roz_3_b1.bmp" (changed picture) and
    // "roz_3_1.bmp" to "roz_3_8.bmp" (markers).
    const QString prefix = QStringLiteral("\\obrazky\\roz_%1_").arg(p);
    loadInto(vzor, prefix + QStringLiteral("a.bmp"));
    // Cursor 7 is set only when the changed picture loaded; otherwise the cursor stays as it was.
    if (loadInto(cil, prefix + QStringLiteral("b1.bmp")))
        platform::setWidgetCursor(cil, 7);

    for (int i = 1; i <= 8; ++i) {
        Found[i] = false;
        dilek[i]->hide();
        // Each marker is hidden before its picture is loaded, so a new picture never shows an old
        // marker. A marker appears only once its difference is found.
        loadInto(dilek[i], prefix + QString::number(i) + QStringLiteral(".bmp"));
        dilek[i]->move(cil->x() + MarkerOffsets[i].x(), cil->y() + MarkerOffsets[i].y());
        platform::setWidgetCursor(dilek[i], 7);
    }

    // Remaining counts down with each find, and ClockRunning is true while it is above zero.
    Remaining = 8;
    lbl_pocitadlo->setCaption(QStringLiteral("8"));
    StopSound();
    // kv_rzby8 opens the count. Each find then plays kv_rzby<Remaining>, and reaching zero hands
    // over to PictureSolved's speech.
    PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\kv_rzby8.wav"), 1);
}

// ---- clicks on the pictures ----

void Tform_rozdily::cilMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    // Clicks after the last find, or during another click's handling, are dropped.
    if (Remaining == 0 || HitBusy)
        return;
    HitBusy = true;
    // The clock starts on any click, hit or miss.
    pocitac_casu->setEnabled(true);

    int xhit = 0, yhit = 0;
    // Differences are searched in order. Each one whose x range holds the click is stored in xhit,
    // and the search stops at the first whose rectangle holds the click fully. Example: inside
    // only difference 1's x range, then fully inside 4, gives xhit = yhit = 4. Inside only 1's x
    // range gives xhit 1 and yhit 0, which is a miss.
    for (int i = 1; i <= 8; ++i) {
        if (DiffTopLeft[i].x() < x && x < DiffBottomRight[i].x()) {
            xhit = i;
            if (DiffTopLeft[i].y() < y && y < DiffBottomRight[i].y()) {
                yhit = i;
                break;
            }
        }
    }
    StopSound();

    // A miss where some x range matched alternates its sound: kv_rne1, kv_rne2, kv_rne1 and so on.
    if (xhit != yhit) {
        MissCount += 1;
        if (MissCount > 2)
            MissCount = 1;
        PlayEffect(QStringLiteral("\\zvuky\\kv_rne%1.wav").arg(MissCount));
        HitBusy = false;
        return;
    }
    // A click outside every x range makes no sound.
    if (xhit == 0) {
        HitBusy = false;
        return;
    }

    const int i = xhit;
    // A second click on a difference that is already found counts neither as a find nor as a miss.
    if (Found[i]) {
        PlayEffect(QStringLiteral("\\zvuky\\kv_rne3.wav"));
        HitBusy = false;
        return;
    }
    Found[i] = true;
    dilek[i]->show();
    Remaining -= 1;
    lbl_pocitadlo->setCaption(QString::number(Remaining));
    if (Remaining != 0) {
        PlayEffect(QStringLiteral("\\zvuky\\kv_rzby%1.wav").arg(Remaining));
        HitBusy = false;
        return;
    }
    // PictureSolved clears HitBusy itself, so it stays set through the closing speech.
    PictureSolved();
}

void Tform_rozdily::PictureSolved()
{
    // The choice buttons are hidden, so no other picture can be chosen while the speech plays.
    for (int tag = 1; tag <= 6; ++tag)
        choiceButton(tag)->hide();
    // The shield is 420 high during the speech and goes back to 479 afterwards.
    stit->resize(stit->width(), 420);
    stit->show();
    LastKey = 0;
    platform::setWidgetCursor(cil, platform::crArrow);

    PlaySpeechAndWait(QStringLiteral("\\zvuky\\kv_rzby0.wav"), QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem."));
    // On closing the method returns with HitBusy still set, so no further click is handled.
    if (ClosingRequested)
        return;

    stit->hide();
    stit->resize(stit->width(), 479);
    PlayEffect(QStringLiteral("\\zvuky\\kv_brav.wav"));
    uvodni_blikajici_ikony->setEnabled(true);
    pocitac_casu->setEnabled(false);
    lbl_cas2->show();
    vzor->hide();
    pocitadlo->hide();
    lbl_pocitadlo->hide();
    img_budik->hide();
    lbl_budik->hide();
    zkouseni_mirta->show();
    for (int i = 1; i <= 8; ++i)
        dilek[i]->hide();
    // The solved picture's "b2" version replaces the changed picture.
    loadInto(cil, QStringLiteral("\\obrazky\\roz_%1_b2.bmp").arg(PictureNumber));
    for (int tag = 1; tag <= 6; ++tag)
        choiceButton(tag)->show();
    HitBusy = false;
}

// ---- other clicks and keys ----

void Tform_rozdily::dilek_1Click()
{
    PlayEffect(QStringLiteral("\\zvuky\\kv_rne3.wav"));
}

void Tform_rozdily::lbl_pocitadloClick()
{
    PlayEffect(QStringLiteral("\\zvuky\\kv_s4.wav"));
}

void Tform_rozdily::img_budikClick()
{
    PlayEffect(QStringLiteral("\\zvuky\\kv_s3.wav"));
}

void Tform_rozdily::zkouseni_mirtaClick()
{
    // A click while the player is playing is ignored, so repeated clicks do not restart the
    // speech.
    if (WavPlayer->Mode() == TMediaPlayer::mpPlaying)
        return;
    StopSound();
    LastKey = 0;
    WavPlayer->Close();
    try {
        WavPlayer->setFileName(DataPath + QStringLiteral("\\zvuky\\kv_Ruvo2.wav"));
        WavPlayer->Open();
        WavPlayer->Play();
    } catch (...) {
        platform::ShowMessage(QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem."));
    }
}

void Tform_rozdily::FormKeyDown(int& key, Qt::KeyboardModifiers)
{
    // Only F12 does anything here.
    if (key != platform::VK_F12)
        return;
    // Shows the difference areas on both pictures (until they are loaded again).
    QImage target = cil->picture();
    QImage model = vzor->picture();
    auto draw = [this](QImage& img, const QColor& brush, int i) {
        if (img.isNull())
            return;
        // QPainter cannot paint on indexed images, so other formats are first converted to RGB32.
        // A null picture is skipped.
        if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32)
            img = img.convertToFormat(QImage::Format_RGB32);
        QPainter p(&img);
        p.setPen(Qt::black);
        p.setBrush(brush);
        const QPoint tl = DiffTopLeft[i], br = DiffBottomRight[i];
        // Width and height are one short, so with the one-pixel pen the outline ends one pixel
        // inside the bottom-right corner: corners (10, 20) and (30, 50) give drawRect(10, 20, 19,
        // 29), which covers x 10..29.
        p.drawRect(tl.x(), tl.y(), br.x() - tl.x() - 1, br.y() - tl.y() - 1);
    };
    for (int i = 1; i <= 8; ++i) {
        draw(target, QColor(0, 128, 0), i);
        draw(model, QColor(255, 255, 0), i);
    }
    // Only pictures that are loaded are put back.
    if (!target.isNull())
        cil->setPicture(target);
    if (!model.isNull())
        vzor->setPicture(model);
}
