// The bound-in artwork: one table of every resource, drawn with simple shapes.
#include "ArtworkGen.h"

#include "Catalog.h"
#include "Draw.h"
#include "Sound.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <QtMath>

namespace demodata {

namespace {

// The kind chooses the drawing function and bit depth in writeArtwork; only Cursor is saved as
// PNG.
enum class Art { Backdrop, Corner, Wait, Strip, Strip24, Brush, Picture, Cursor };

// One line per resource. name: resource name with extension (":/art/" + name);
// icon: what a strip or picture shows ("exit", "left", "num:3", "thumb:<data path>", ...).
struct ArtItem {
    Art kind;
    const char* name;
    // Read only for Corner, Strip, Strip24 and Picture; the other kinds draw fixed sizes (35, 100,
    // 360 x 54, 32).
    int w, h;
    const char* icon;
    // Written both into the PNG text keys and into cursors.txt.
    int hotX = 0, hotY = 0;  // cursors
};

const std::vector<ArtItem>& artTable()
{
    // Built once on first use; its order is the order of the qrc entries and of cursors.txt.
    static const std::vector<ArtItem> table = {
        {Art::Backdrop, "pozadi.bmp", 35, 35, ""},
        {Art::Corner, "roh_LH.bmp", 18, 19, "LH"},
        {Art::Corner, "roh_PH.bmp", 19, 18, "PH"},
        {Art::Corner, "roh_LD.bmp", 19, 18, "LD"},
        {Art::Corner, "roh_PD.bmp", 18, 19, "PD"},
        {Art::Cursor, "cursors/sipka1.png", 32, 32, "arrow", 0, 0},
        {Art::Cursor, "cursors/sipka2.png", 32, 32, "arrow2", 0, 0},
        {Art::Cursor, "cursors/ruka1.png", 32, 32, "hand", 9, 1},
        {Art::Cursor, "cursors/ruka2.png", 32, 32, "grab", 16, 16},
        {Art::Cursor, "cursors/ruka3.png", 32, 32, "open", 16, 16},
        {Art::Cursor, "cursors/hodiny1.png", 32, 32, "hourglass", 16, 16},
        {Art::Cursor, "cursors/pastelka.png", 32, 32, "crayon", 1, 30},
        {Art::Cursor, "cursors/mluveni.png", 32, 32, "speech", 16, 16},
        // kelvo
        {Art::Wait, "kelvo/FORM_Menu/wait_image.bmp", 100, 100, "Kelvo"},
        {Art::Strip, "kelvo/form_fidla/BTN_Konec.bmp", 360, 54, "exit"},
        {Art::Strip, "kelvo/form_rozdily/BTN_Konec.bmp", 360, 54, "exit"},
        {Art::Strip, "kelvo/form_rozdily/btn_obraz1.bmp", 360, 54, "thumb:_kelvo/obrazky/roz_1_a.bmp"},
        {Art::Strip, "kelvo/form_rozdily/btn_obraz2.bmp", 360, 54, "thumb:_kelvo/obrazky/roz_2_a.bmp"},
        {Art::Strip, "kelvo/form_rozdily/btn_obraz3.bmp", 360, 54, "thumb:_kelvo/obrazky/roz_3_a.bmp"},
        {Art::Strip, "kelvo/form_rozdily/btn_obraz4.bmp", 360, 54, "thumb:_kelvo/obrazky/roz_4_a.bmp"},
        {Art::Strip, "kelvo/form_rozdily/btn_obraz5.bmp", 360, 54, "thumb:_kelvo/obrazky/roz_5_a.bmp"},
        {Art::Strip, "kelvo/form_rozdily/btn_obraz6.bmp", 360, 54, "thumb:_kelvo/obrazky/roz_6_a.bmp"},
        {Art::Picture, "kelvo/form_rozdily/pocitadlo.bmp", 64, 70, "counter"},
        {Art::Picture, "kelvo/form_rozdily/img_budik.bmp", 60, 64, "clock"},
        {Art::Strip, "kelvo/form_jen_jeden/BTN_Konec.bmp", 360, 54, "exit"},
        {Art::Strip, "kelvo/form_jen_jeden/btn_obraz1.bmp", 360, 54, "thumb:_kelvo/obrazky/jen_1_a2.bmp"},
        {Art::Strip, "kelvo/form_jen_jeden/btn_obraz2.bmp", 360, 54, "thumb:_kelvo/obrazky/jen_2_a2.bmp"},
        {Art::Strip, "kelvo/form_jen_jeden/btn_obraz3.bmp", 360, 54, "thumb:_kelvo/obrazky/jen_3_a2.bmp"},
        {Art::Strip, "kelvo/form_jen_jeden/btn_obraz4.bmp", 360, 54, "thumb:_kelvo/obrazky/jen_4_a2.bmp"},
        {Art::Strip, "kelvo/form_jen_jeden/btn_obraz5.bmp", 360, 54, "thumb:_kelvo/obrazky/jen_5_a2.bmp"},
        {Art::Strip, "kelvo/form_jen_jeden/btn_obraz6.bmp", 360, 54, "thumb:_kelvo/obrazky/jen_6_a2.bmp"},
        {Art::Picture, "kelvo/form_jen_jeden/img_budik.bmp", 55, 61, "clock"},
        {Art::Strip, "kelvo/form_pexeso/btn_pexeso1.bmp", 360, 54, "lvl:1"},
        {Art::Strip, "kelvo/form_pexeso/btn_pexeso2.bmp", 360, 54, "lvl:2"},
        {Art::Strip, "kelvo/form_pexeso/btn_pexeso3.bmp", 360, 54, "lvl:3"},
        {Art::Strip, "kelvo/form_pexeso/btn_pexeso4.bmp", 360, 54, "lvl:4"},
        {Art::Strip, "kelvo/form_pexeso/btn_help.bmp", 360, 54, "help"},
        {Art::Strip, "kelvo/form_pexeso/BTN_Konec.bmp", 360, 54, "exit"},
        {Art::Picture, "kelvo/form_pexeso/img_ok.bmp", 70, 70, "ok"},
        {Art::Picture, "kelvo/form_pexeso/img_bad.bmp", 70, 70, "bad"},
        {Art::Picture, "kelvo/form_pexeso/img_time.bmp", 100, 100, "clock"},
        {Art::Strip, "kelvo/FORM_Kresl/BTN_vlevo.bmp", 360, 54, "left"},
        {Art::Strip, "kelvo/FORM_Kresl/BTN_Vzor.bmp", 360, 54, "eye"},
        {Art::Strip, "kelvo/FORM_Kresl/BTN_obrys.bmp", 360, 54, "eraser"},
        {Art::Strip, "kelvo/FORM_Kresl/BTN_Konec.bmp", 360, 54, "exit"},
        {Art::Strip, "kelvo/FORM_Kresl/BTN_vpravo.bmp", 360, 54, "right"},
        {Art::Brush, "kelvo/FORM_Kresl/BMP_SwapStetec.bmp", 360, 54, "brush"},
        // dovra
        {Art::Wait, "dovra/FORMRizeni/wait_image.bmp", 100, 100, "QZ 4"},
        {Art::Wait, "dovra/FORM_Menu/wait_image.bmp", 100, 100, "Menu"},
        // tumbel
        {Art::Strip, "tumbel/form_tata/btn_obraz1.bmp", 360, 54, "thumb:_tumbel/obrazky/tata_1.bmp"},
        {Art::Strip, "tumbel/form_tata/btn_obraz2.bmp", 360, 54, "thumb:_tumbel/obrazky/tata_2.bmp"},
        {Art::Strip, "tumbel/form_tata/btn_obraz3.bmp", 360, 54, "thumb:_tumbel/obrazky/tata_3.bmp"},
        {Art::Strip, "tumbel/form_tata/btn_obraz4.bmp", 360, 54, "thumb:_tumbel/obrazky/tata_4.bmp"},
        {Art::Strip, "tumbel/form_tata/btn_obraz5.bmp", 360, 54, "thumb:_tumbel/obrazky/tata_5.bmp"},
        {Art::Strip, "tumbel/form_tata/btn_obraz6.bmp", 360, 54, "thumb:_tumbel/obrazky/tata_6.bmp"},
        {Art::Strip, "tumbel/form_tata/BTN_Konec.bmp", 360, 54, "exit"},
        {Art::Strip, "tumbel/form_tata/na_obrazek.bmp", 360, 54, "pic"},
        {Art::Strip, "tumbel/form_tata/na_text.bmp", 360, 54, "text"},
        {Art::Strip, "tumbel/form_tata/na_rty.bmp", 360, 54, "mouth"},
        {Art::Strip, "tumbel/form_tata/na_puzzle.bmp", 360, 54, "puzzle"},
        // vrenko
        {Art::Strip, "vrenko/FormPrinter/btn_konec.bmp", 360, 54, "exit"},
        {Art::Strip, "vrenko/FormPrinter/btn_print.bmp", 360, 54, "print"},
        {Art::Strip, "vrenko/FormPrinter/btn_setup.bmp", 360, 54, "setup"},
        {Art::Strip24, "vrenko/form_about/btn_konec.bmp", 270, 54, "exit"},
    };
    return table;
}

const QColor kInk(30, 30, 60);
const QColor kNavy(0, 0, 128);
// Background of the backdrop, wait and small pictures, and the hub of the setup icon.
const QColor kFormColor(64, 160, 224);

// The picture of a strip icon, drawn into r (state 0 colours).
void drawIcon(QPainter& p, const QString& icon, const QRect& r)
{
    // Saving and restoring keeps the pen, brush and mirror transform from leaking into the
    // caller's painter.
    p.save();
    p.setPen(QPen(kInk, 2));
    const QRectF rf(r);
    // The text after the first colon: "num:3" gives "3", a thumb gives its data path, and icons
    // with no colon give an empty string.
    const QString arg = icon.section(QLatin1Char(':'), 1);
    if (icon == QLatin1String("exit")) {
        p.setBrush(QColor(150, 90, 40));
        p.drawRect(QRect(r.x() + r.width() / 4, r.y() + 2, r.width() / 2, r.height() - 5));  // a door
        p.setBrush(QColor(250, 210, 40));
        // Knob at two thirds of the width, on the vertical centre.
        p.drawEllipse(QPoint(r.x() + r.width() * 2 / 3, r.center().y()), 3, 3);
        p.setBrush(QColor(230, 50, 50));
        // Overlay starting at 55% across and down, 45% wide and 40% tall.
        drawShape(p, 11, QRectF(r.x() + r.width() * 0.55, r.y() + r.height() * 0.55, r.width() * 0.45, r.height() * 0.4),
                  QColor(230, 50, 50));
    } else if (icon == QLatin1String("left") || icon == QLatin1String("right")) {
        QTransform t;
        if (icon == QLatin1String("left")) {
            // Mirrors around the rect's centre (x becomes 2 * cx - x) and is combined with the
            // current transform, so "left" is the "right" shape flipped.
            t.translate(r.center().x() * 2, 0);
            t.scale(-1, 1);
        }
        p.setTransform(t, true);
        drawShape(p, 11, rf.adjusted(4, 6, -4, -6), QColor(60, 190, 80));
    } else if (icon == QLatin1String("eye")) {
        p.setBrush(Qt::white);
        p.drawEllipse(rf.adjusted(2, 10, -2, -10));
        p.setBrush(QColor(40, 120, 220));
        p.drawEllipse(rf.center(), r.height() / 5.0, r.height() / 5.0);
    } else if (icon == QLatin1String("eraser")) {
        p.setBrush(QColor(240, 130, 160));
        p.drawPolygon(QPolygon({QPoint(r.x() + 6, r.bottom() - 12), QPoint(r.x() + 30, r.y() + 6),
                                QPoint(r.right() - 6, r.y() + 20), QPoint(r.x() + 22, r.bottom() - 4)}));
    } else if (icon.startsWith(QLatin1String("lvl")) || icon.startsWith(QLatin1String("num"))) {
        // A non-numeric argument converts to 0, which gives the colour for 0.
        p.setBrush(friendlyColor(arg.toUInt() * 3));
        p.drawRoundedRect(rf.adjusted(6, 2, -6, -3), 8, 8);
        drawCaption(p, r.adjusted(6, 2, -6, -3), arg, Qt::white, 34);
    } else if (icon == QLatin1String("help")) {
        p.setBrush(QColor(250, 210, 40));
        p.drawEllipse(rf.adjusted(10, 2, -10, -3));
        drawCaption(p, r.adjusted(10, 2, -10, -3), QStringLiteral("?"), kInk, 34);
    } else if (icon == QLatin1String("print")) {
        p.setBrush(QColor(200, 200, 210));
        p.drawRect(QRect(r.x() + 4, r.y() + 16, r.width() - 9, r.height() - 30));
        p.setBrush(Qt::white);
        p.drawRect(QRect(r.x() + 14, r.y() + 2, r.width() - 29, 16));
        p.drawRect(QRect(r.x() + 14, r.bottom() - 16, r.width() - 29, 14));
    } else if (icon == QLatin1String("setup")) {
        drawShape(p, 14, rf.adjusted(8, 2, -8, -3), QColor(170, 170, 180));
        p.setBrush(kFormColor);
        p.drawEllipse(rf.center(), 7, 7);
    } else if (icon == QLatin1String("pic")) {
        drawShape(p, 12, rf.adjusted(10, 2, -10, -3), QColor(230, 120, 60));
    } else if (icon == QLatin1String("text")) {
        p.setBrush(Qt::white);
        p.drawRect(rf.adjusted(12, 2, -12, -3));
        for (int y = r.y() + 10; y < r.bottom() - 6; y += 7)
            p.drawLine(r.x() + 17, y, r.right() - 17, y);
    } else if (icon == QLatin1String("mouth")) {
        p.setBrush(QColor(220, 40, 60));
        // Angles are in sixteenths of a degree; the first chord is the lower half, and the second
        // the upper half of a narrower rect.
        p.drawChord(rf.adjusted(6, 6, -6, -6), 0, -180 * 16);
        p.drawChord(rf.adjusted(6, 14, -6, -12), 0, 180 * 16);
    } else if (icon == QLatin1String("puzzle")) {
        // Four squares in a 2 x 2 grid around the centre; a 60 x 49 box gives s = 22.
        const int s = std::min(r.width(), r.height()) / 2 - 2;
        for (int i = 0; i < 4; ++i) {
            p.setBrush(friendlyColor(quint32(i) * 5 + 2));
            p.drawRect(QRect(r.center().x() - s + (i % 2) * s, r.center().y() - s + (i / 2) * s, s, s));
        }
    } else if (icon.startsWith(QLatin1String("thumb"))) {
        // Fallback used when the path is not in the data table, so a thumbnail is still drawn.
        File f{Kind::Picture, arg, Style::None, 0, 0, 8, QString(), {}};
        // find the picture in the data table to draw it the same way
        for (const File& g : expand(treeTable()))
            if (g.path == arg)
                f = g;
        // If several entries match, the last one is drawn.
        const QImage full = drawPicture(f);
        // Fits inside r less 2 pixels, keeping the aspect ratio; nearest-neighbour scaling adds no
        // blended colours.
        const QImage thumb = full.scaled(r.size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::FastTransformation);
        const QPoint at(r.x() + (r.width() - thumb.width()) / 2, r.y() + (r.height() - thumb.height()) / 2);
        p.drawImage(at, thumb);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(at, thumb.size()).adjusted(-1, -1, 0, 0));
    } else {
        // Any unknown icon name is drawn as its own text.
        drawCaption(p, r, icon, kInk, 16);
    }
    p.restore();
}

// Five states: up, disabled (grey and white), down (shifted, darker), exclusive (as down), mouse over (lit).
QImage strip(const QString& icon, int w, int h)
{
    // Each state is one fifth of the width: 360 gives 72, and 270 gives 54.
    const int cell = w / 5;
    QImage img = canvas(w, h, stripKeyColor());
    // content inside columns 6..cell-7 of each picture, rows 2..h-3: the bottom-left pixel stays key colour
    const QRect box(6, 2, cell - 12, h - 5);
    for (int state = 0; state < 5; ++state) {
        // Each state is drawn on its own key-coloured cell, then copied to x = state * cell.
        QImage pic = canvas(cell, h, stripKeyColor());
        QPainter p(&pic);
        // The mouse-over highlight lies behind the icon, 4 pixels wider and 1 taller on each side
        // than box.
        if (state == 4) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 240, 120));
            p.drawRoundedRect(QRectF(box).adjusted(-4, -1, 4, 1), 10, 10);
        }
        // The icon has its own image so that the pixel passes can tell its pixels from the
        // key-coloured background.
        QImage icn = canvas(cell, h, stripKeyColor());
        {
            QPainter ip(&icn);
            drawIcon(ip, icon, box);
        }
        if (state == 1) {
            // disabled: a white relief under a grey silhouette
            QImage grey = icn.copy();
            // Each icon pixel turns grey, and a background pixel to its lower right turns white;
            // the y + 1 < h - 1 test keeps the bottom row clear.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < cell; ++x)
                    if (icn.pixelColor(x, y) != stripKeyColor()) {
                        grey.setPixelColor(x, y, QColor(128, 128, 128));
                        if (x + 1 < cell && y + 1 < h - 1 && icn.pixelColor(x + 1, y + 1) == stripKeyColor())
                            pic.setPixelColor(x + 1, y + 1, Qt::white);
                    }
            // The grey pass goes second, so the silhouette covers any white that fell under it.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < cell; ++x)
                    if (grey.pixelColor(x, y) != stripKeyColor())
                        pic.setPixelColor(x, y, grey.pixelColor(x, y));
        } else {
            // Down and exclusive move the icon one pixel right and down, and pixels pushed past
            // the cell are dropped.
            const QPoint shift = (state == 2 || state == 3) ? QPoint(1, 1) : QPoint(0, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < cell; ++x) {
                    const QColor c = icn.pixelColor(x, y);
                    if (c == stripKeyColor())
                        continue;
                    const int tx = x + shift.x(), ty = y + shift.y();
                    // The last row is never painted, so the bottom-left key pixel set at 774
                    // stays.
                    if (tx >= cell || ty >= h - 1)
                        continue;
                    QColor out = c;
                    if (state == 2 || state == 3)
                        out = c.darker(125);
                    else if (state == 4)
                        out = c.lighter(115);
                    // A darker or lighter colour that lands exactly on the key colour is swapped
                    // for another, so it stays distinct from the key.
                    if (out == stripKeyColor())
                        out = QColor(254, 0, 254);
                    pic.setPixelColor(tx, ty, out);
                }
        }
        // The painter is ended before pic is changed directly and copied into the strip.
        p.end();
        pic.setPixelColor(0, h - 1, stripKeyColor());
        QPainter sp(&img);
        sp.drawImage(state * cell, 0, pic);
    }
    return img;
}

// The colouring game's brush: closed outlines of RGB(11,11,11) around the four fill seeds of the
// frames at x 0, 144 and 288: (+36,5), (+30,22), (+36,22), (+41,22).
QImage brushStrip()
{
    // Antialiasing off gives no blended edge pixels, so the outlines stay closed and are exactly
    // this colour.
    const QColor outline(11, 11, 11);
    QImage img = canvas(360, 54, stripKeyColor());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int frame = 0; frame < 5; ++frame) {
        // Frames are 72 pixels apart; the down states 2 and 3 shift by (1, 1), so frame 3 starts
        // at (217, 1).
        const int ox = frame * 72 + ((frame == 2 || frame == 3) ? 1 : 0);
        const int oy = (frame == 2 || frame == 3) ? 1 : 0;
        // The disabled frame fills with grey and gives the handle a white body.
        const QColor fill = frame == 1 ? QColor(128, 128, 128) : QColor(247, 183, 149);
        // The highlight is drawn first, so the brush lies on top of it.
        if (frame == 4) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 240, 120));
            p.drawRoundedRect(QRect(frame * 72 + 14, 0, 44, 52), 8, 8);
        }
        p.setPen(QPen(outline, 1));
        // handle: interior x 33..39, y 1..12
        p.setBrush(frame == 1 ? QColor(Qt::white) : QColor(200, 140, 70));
        // An aliased 1-pixel pen outlines one pixel beyond the rect size, so (32, 0, 8, 13) covers
        // x 32..40 and y 0..13.
        p.drawRect(QRect(ox + 32, oy + 0, 8, 13));
        p.setBrush(fill);
        // The outline spans x 34..38 and y 2..11, leaving an interior of 35..37 by 3..10.
        p.drawRect(QRect(ox + 34, oy + 2, 4, 9));  // the painted stripe holds (36,5)
        // ferrule
        p.setBrush(QColor(170, 170, 180));
        p.drawRect(QRect(ox + 26, oy + 13, 20, 3));
        // three tufts: interiors 28..33, 35..38, 40..44 on rows 17..29
        p.setBrush(fill);
        // Neighbouring tufts share their border columns 34 and 39.
        p.drawRect(QRect(ox + 27, oy + 16, 7, 14));
        p.drawRect(QRect(ox + 34, oy + 16, 5, 14));
        p.drawRect(QRect(ox + 39, oy + 16, 6, 14));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(frame == 1 ? QColor(128, 128, 128) : kInk, 1));
        // A line at row 36, below the tufts; it is grey in the disabled frame.
        p.drawLine(ox + 28, oy + 36, ox + 44, oy + 36);
    }
    p.end();
    // Runs after the painter ends; the bottom-left pixel of each of the five frames is set to the
    // key colour.
    for (int frame = 0; frame < 5; ++frame)
        img.setPixelColor(frame * 72, 53, stripKeyColor());
    return img;
}

QImage backdropTile()
{
    QImage img = canvas(35, 35, kFormColor);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(kFormColor.lighter(115));
    p.drawEllipse(QRect(5, 5, 12, 12));
    p.setBrush(kFormColor.darker(110));
    p.drawRect(QRect(22, 22, 8, 8));
    p.setPen(kFormColor.lighter(130));
    p.drawPoint(28, 8);
    p.drawPoint(8, 28);
    return img;
}

// The circles are centred on a corner chosen by the name: first letter L gives column 0, otherwise
// w - 1; last letter H gives row 0, otherwise h - 1. "PD" gives (w-1, h-1), so only a quarter of
// each circle shows.
QImage corner(const QString& which, int w, int h)
{
    QImage img = canvas(w, h, kNavy);
    QPainter p(&img);
    const QPoint c(which.endsWith('H') ? 0 : 0, 0);
    const int cx = which.startsWith('L') ? 0 : w - 1;
    const int cy = which.endsWith('H') ? 0 : h - 1;
    Q_UNUSED(c);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 60));
    p.drawEllipse(QPoint(cx, cy), 14, 14);
    p.setBrush(QColor(230, 60, 60));
    p.drawEllipse(QPoint(cx, cy), 7, 7);
    return img;
}

QImage waitPicture(const QString& label)
{
    QImage img = canvas(100, 100, kFormColor);
    QPainter p(&img);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(255, 255, 240));
    p.drawEllipse(QRect(4, 4, 91, 91));
    p.setBrush(QColor(240, 190, 60));
    p.drawPolygon(QPolygon({QPoint(32, 18), QPoint(68, 18), QPoint(50, 48), QPoint(68, 78), QPoint(32, 78), QPoint(50, 48)}));
    // The label goes in the band at y 78..93, and a second caption goes at the top.
    drawCaption(p, QRect(10, 78, 80, 16), label, kInk, 12);
    drawCaption(p, QRect(10, 4, 80, 14), QStringLiteral("Čakaj…"), kInk, 11);
    return img;
}

QImage smallPicture(const QString& icon, int w, int h)
{
    QImage img = canvas(w, h, kFormColor);
    QPainter p(&img);
    p.setPen(QPen(kInk, 2));
    // Inset 3 pixels at the left and top and 4 at the right and bottom.
    const QRect r = img.rect().adjusted(3, 3, -4, -4);
    if (icon == QLatin1String("clock")) {
        p.setBrush(QColor(230, 60, 60));
        // Two red circles, each a third of r's width, at the top corners.
        p.drawEllipse(QRect(r.x(), r.y(), r.width() / 3, r.width() / 3));
        p.drawEllipse(QRect(r.right() - r.width() / 3, r.y(), r.width() / 3, r.width() / 3));
        p.setBrush(Qt::white);
        p.drawEllipse(r.adjusted(2, 6, -2, 0));
        // Hands from the centre, pointing up and to the right.
        p.drawLine(r.center(), r.center() + QPoint(0, -r.height() / 3));
        p.drawLine(r.center(), r.center() + QPoint(r.width() / 4, 0));
    } else if (icon == QLatin1String("counter")) {
        p.setBrush(QColor(255, 255, 240));
        p.drawRoundedRect(r, 8, 8);
        // a magnifying glass: differences still to find
        p.setBrush(QColor(150, 210, 250));
        p.drawEllipse(QRect(r.x() + 8, r.y() + 8, r.width() - 24, r.width() - 24));
        p.setPen(QPen(kInk, 5));
        p.drawLine(r.x() + r.width() - 18, r.y() + r.width() - 18, r.right() - 6, r.bottom() - 6);
    } else if (icon == QLatin1String("ok")) {
        drawShape(p, 5, QRectF(r), QColor(60, 190, 80));
    } else if (icon == QLatin1String("bad")) {
        drawShape(p, 8, QRectF(r), QColor(230, 60, 60));
    } else {
        drawCaption(p, r, icon, kInk, 14);
    }
    return img;
}

// Cursors: 32 x 32 with alpha.
QImage cursorPicture(const QString& icon)
{
    // The transparent fill leaves only the drawn shapes opaque.
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    if (icon == QLatin1String("arrow") || icon == QLatin1String("arrow2")) {
        const QColor fill = icon == QLatin1String("arrow") ? QColor(Qt::white) : QColor(250, 210, 40);
        p.setBrush(fill);
        // The tip is at (0, 0), the hot spot the table gives the arrows.
        p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(0, 22), QPoint(6, 17), QPoint(10, 26), QPoint(14, 24), QPoint(10, 16),
                                QPoint(17, 16)}));
    } else if (icon == QLatin1String("hand") || icon == QLatin1String("open") || icon == QLatin1String("grab")) {
        p.setBrush(QColor(255, 225, 190));
        if (icon == QLatin1String("hand")) {
            // The finger covers x 7..11 from row 0, which holds the table's hot spot (9, 1).
            p.drawRoundedRect(QRect(7, 0, 5, 16), 2, 2);  // pointing finger
            p.drawRoundedRect(QRect(4, 12, 18, 16), 5, 5);
        } else if (icon == QLatin1String("open")) {
            for (int i = 0; i < 4; ++i)
                p.drawRoundedRect(QRect(7 + i * 5, 3 + (i % 2) * 2, 4, 14), 2, 2);
            p.drawRoundedRect(QRect(6, 13, 21, 16), 5, 5);
            p.drawRoundedRect(QRect(1, 14, 8, 5), 2, 2);
        } else {
            p.drawRoundedRect(QRect(6, 8, 21, 18), 6, 6);
            for (int i = 0; i < 3; ++i)
                p.drawLine(12 + i * 5, 8, 12 + i * 5, 14);
        }
    } else if (icon == QLatin1String("hourglass")) {
        p.setBrush(QColor(240, 190, 60));
        p.drawPolygon(QPolygon({QPoint(7, 2), QPoint(25, 2), QPoint(16, 16), QPoint(25, 30), QPoint(7, 30), QPoint(16, 16)}));
        p.drawLine(5, 1, 27, 1);
        p.drawLine(5, 31, 27, 31);
    } else if (icon == QLatin1String("speech")) {
        p.setBrush(Qt::white);
        p.drawEllipse(QRect(2, 3, 28, 20));
        p.drawPolygon(QPolygon({QPoint(8, 20), QPoint(6, 30), QPoint(14, 22)}));
        p.setBrush(QColor(220, 40, 60));
        p.drawEllipse(QRect(10, 9, 12, 8));
    } else {  // crayon
        QPoint hot;
        // The painter on img is ended before a different image is returned; the table gives the
        // same hot spot, (1, 30), that crayonCursor reports.
        p.end();
        return crayonCursor(QColor(247, 183, 149), &hot);
    }
    return img;
}

// Parent folders are created first, and the hot spot is stored in PNG text keys. The image is
// encoded into memory, so a failed encode writes nothing.
bool savePng(const QImage& img, const QString& path, QPoint hot)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage out = img;
    out.setText(QStringLiteral("HotspotX"), QString::number(hot.x()));
    out.setText(QStringLiteral("HotspotY"), QString::number(hot.y()));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!out.save(&buf, "PNG"))
        return false;
    return writeFile(path, bytes);
}

bool saveBmpStable(const QImage& img, const QString& path, int bits)
{
    // bits is 8 or 24, as chosen by the art kind.
    return writeFile(path, bmpBytes(img, bits));
}

}  // namespace

// A crayon with its tip at the bottom left; hotspot, when given, receives the tip.
QImage crayonCursor(const QColor& c, QPoint* hotspot)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    // a crayon lying from the top right to the tip at the bottom left
    p.setBrush(c);
    // The points (26, -1) and (33, 6) lie outside the 32 x 32 image, so those corners are clipped.
    p.drawPolygon(QPolygon({QPoint(9, 16), QPoint(26, -1), QPoint(33, 6), QPoint(16, 23)}));
    p.setBrush(QColor(230, 200, 150));
    p.drawPolygon(QPolygon({QPoint(9, 16), QPoint(16, 23), QPoint(1, 30)}));
    p.setBrush(c);
    p.drawPolygon(QPolygon({QPoint(4, 24), QPoint(8, 27), QPoint(1, 30)}));
    if (hotspot)
        *hotspot = QPoint(1, 30);
    return img;
}

// Builds a cursor file: a 6-byte header (0, type 2, one image), a 16-byte entry with size 32, hot
// spot, data size and offset, then a bitmap header of doubled height, 32-bit BGRA rows bottom-up,
// and a 1-bit mask.
QByteArray curFile(const QImage& src, QPoint hot)
{
    // Any source size is stretched to 32 x 32.
    const QImage img = src.convertToFormat(QImage::Format_ARGB32).scaled(32, 32);
    QByteArray dib;
    auto put16 = [](QByteArray& b, quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); };
    auto put32 = [](QByteArray& b, quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); };
    put32(dib, 40);
    put32(dib, 32);
    put32(dib, 64);  // colour and mask
    put16(dib, 1);
    put16(dib, 32);
    put32(dib, 0);
    // 4096 colour bytes plus a 128-byte mask.
    put32(dib, 32 * 32 * 4 + 32 * 4);
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, 0);
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; ++x) {
            const QRgb px = img.pixel(x, y);
            dib.append(char(qBlue(px))).append(char(qGreen(px))).append(char(qRed(px))).append(char(qAlpha(px)));
        }
    // Each mask row is 32 bits with the leftmost pixel in the top bit, stored big-endian; a bit is
    // set only where alpha is 0.
    for (int y = 31; y >= 0; --y) {
        quint32 bits = 0;
        for (int x = 0; x < 32; ++x)
            if (qAlpha(img.pixel(x, y)) == 0)
                bits |= 0x80000000u >> x;
        char c[4];
        qToBigEndian(bits, c);
        dib.append(c, 4);
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 2);  // cursor
    put16(out, 1);
    out.append(char(32)).append(char(32)).append(char(0)).append(char(0));
    put16(out, quint16(hot.x()));
    put16(out, quint16(hot.y()));
    put32(out, quint32(dib.size()));
    // 22 bytes is the 6-byte header plus the 16-byte entry, so the bitmap starts right after them.
    put32(out, 22);
    out.append(dib);
    return out;
}

// Writes each table entry under dir and keeps going after failures; it returns the paths that
// failed, so an empty list means everything was written.
QStringList writeArtwork(const QString& dir)
{
    QStringList failures;
    QString qrc = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/art\">\n");
    QString cursorIndex = QStringLiteral("# cursor name, hot spot x, hot spot y\n");
    for (const ArtItem& a : artTable()) {
        const QString name = QString::fromUtf8(a.name);
        const QString path = dir + QLatin1Char('/') + name;
        const QString icon = QString::fromUtf8(a.icon);
        bool ok = true;
        switch (a.kind) {
        case Art::Backdrop: ok = saveBmpStable(backdropTile(), path, 8); break;
        case Art::Corner: ok = saveBmpStable(corner(icon, a.w, a.h), path, 8); break;
        case Art::Wait: ok = saveBmpStable(waitPicture(icon), path, 8); break;
        case Art::Strip: ok = saveBmpStable(strip(icon, a.w, a.h), path, 8); break;
        case Art::Strip24: ok = saveBmpStable(strip(icon, a.w, a.h), path, 24); break;
        case Art::Brush: ok = saveBmpStable(brushStrip(), path, 8); break;
        case Art::Picture: ok = saveBmpStable(smallPicture(icon, a.w, a.h), path, 8); break;
        case Art::Cursor:
            ok = savePng(cursorPicture(icon), path, QPoint(a.hotX, a.hotY));
            // baseName drops the folder and extension: "cursors/ruka1.png" becomes "ruka1".
            cursorIndex += QStringLiteral("%1 %2 %3\n").arg(QFileInfo(name).baseName()).arg(a.hotX).arg(a.hotY);
            break;
        }
        if (!ok)
            failures << path;
        // Each entry is listed even when its save failed; the alias equals the file name, so the
        // resource is ":/art/" + name.
        qrc += QStringLiteral("  <file alias=\"%1\">%1</file>\n").arg(name);
    }
    // cursors.txt is listed here but written only after the loop.
    qrc += QStringLiteral("  <file alias=\"cursors/cursors.txt\">cursors/cursors.txt</file>\n");
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    // For these two files the failure list gets a name relative to dir, not the full path.
    if (!writeFile(dir + QStringLiteral("/cursors/cursors.txt"), cursorIndex.toUtf8()))
        failures << QStringLiteral("cursors/cursors.txt");
    if (!writeFile(dir + QStringLiteral("/artwork.qrc"), qrc.toUtf8()))
        failures << QStringLiteral("artwork.qrc");
    return failures;
}

}  // namespace demodata
