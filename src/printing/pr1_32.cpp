// pr1_32: the colouring-page printing form: page list, preview, printer set-up, printing.
#include "pr1_32.h"
#include "platform/Errors.h"

#include "Tech3_32.h"
#include "pr2_32.h"

#include "platform/Application.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Pictures.h"
#include "platform/Timer.h"
#include <QMenu>  // completes the button header
#include "shared/picture_button/PicBtnCtls.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QWindow>
#include <cmath>
#include <cstdint>

// The printing form the program shows; the destructor clears it when that form goes, so it never
// points at a destroyed form.
TFormPrinter* FormPrinter = nullptr;

// ---- The printed page -------------------------------------------------------------------

int MulDiv(int a, int b, int c)
{
    // A zero divisor gives -1 instead of a division by zero.
    if (c == 0)
        return -1;
    // The product is formed in 64 bits, so a * b cannot overflow before dividing; e.g.
    // MulDiv(4800, 15, 1000): 72000 plus the half 500 is 72500, divided by 1000 gives 72.
    const std::int64_t n = std::int64_t(a) * b;
    const std::int64_t half = std::abs(std::int64_t(c)) / 2;
    // Rounding works on magnitudes and the sign is put back afterwards, so halves go away from
    // zero either way: MulDiv(-3, 1, 2) gives -((3 + 1) / 2) = -2.
    std::int64_t q = ((n < 0) != (c < 0)) ? -((std::abs(n) + half) / std::abs(std::int64_t(c)))
                                            : (std::abs(n) + half) / std::abs(std::int64_t(c));
    return int(q);
}

namespace {
// Nearest integer, halves to the even neighbour.
int nearestEven(double x)
{
    // Under the default rounding mode std::nearbyint sends halves to the even neighbour: 7.5 gives
    // 8, 2.5 gives 2.
    return int(std::nearbyint(x));
}
}  // namespace

PrintLayout ComputePrintLayout(int pageWidth, int pageHeight, int dpiX, int dpiY)
{
    PrintLayout l;
    l.pageWidth = pageWidth;
    l.pageHeight = pageHeight;
    // The footer cell is 15 thousandths of the page height; a 4800-pixel page gives 72.
    l.footerHeight = MulDiv(pageHeight, 15, 1000);
    // At 75 dpi the left margin is 7.5, which becomes 8, and the doubled margin 15 gives right = 8
    // + width - 15. The picture therefore runs from 8 to width - 7, one pixel less on the right
    // than on the left. At 600 dpi both margins are 60.
    l.left = nearestEven(dpiX / 10.0);
    l.top = nearestEven(dpiY / 10.0);
    l.right = l.left + pageWidth - nearestEven(dpiX / 5.0);
    l.bottom = l.top + pageHeight - nearestEven(dpiY / 5.0);
    return l;
}

QPoint FooterOrigin(int pageWidth, int pageHeight, int textWidth, int textHeight)
{
    // Integer division truncates: a page 1001 wide with text 500 wide gives x = 250, and y puts
    // the cell's bottom on the page's last row.
    return QPoint((pageWidth - textWidth) / 2, pageHeight - textHeight);
}

QFont FooterFont(int cellHeight, QPaintDevice* device)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    // Heights grow with the pixel size; step down from the cell height to the first that fits.
    int size = std::max(1, cellHeight);
    // The loop steps down one pixel at a time from the cell height. Size 1 is used even if it does
    // not fit, and a cell height of zero or less also gives size 1.
    for (; size > 1; --size) {
        font.setPixelSize(size);
        // Metrics are taken on the target device, so the fit is judged in printer pixels, not
        // screen pixels.
        if (QFontMetrics(font, device).height() <= cellHeight)
            break;
    }
    font.setPixelSize(size);
    return font;
}

QString FooterText()
{
    return QStringLiteral(" Reruzurovura - QZ 4 - (c) Torq Team ");
}

void DrawPageFrame(QPainter& p, const PrintLayout& layout)
{
    // The device's default pen (black, one pixel) and brush (solid white); right and bottom
    // edges of the rectangle are exclusive.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QBrush(Qt::white));
    // A one-pixel pen makes drawRect cover width + 1 pixels, so subtracting one puts the outline
    // on the page's last column and row.
    p.drawRect(0, 0, layout.pageWidth - 1, layout.pageHeight - 1);
}

void DrawPageFooter(QPainter& p, const PrintLayout& layout)
{
    // The font is sized for the painter's device, so the same code fits the footer on any
    // printable area.
    const QFont font = FooterFont(layout.footerHeight, p.device());
    p.setFont(font);
    const QFontMetrics fm(font, p.device());
    const QString text = FooterText();
    const int tw = fm.horizontalAdvance(text);
    const int th = fm.height();
    const QPoint at = FooterOrigin(layout.pageWidth, layout.pageHeight, tw, th);
    // Text is drawn opaque: its cell is filled with the background first.
    p.fillRect(QRect(at.x(), at.y(), tw, th), Qt::white);
    p.setPen(Qt::black);
    // drawText takes the baseline, so the ascent is added to the top of the cell.
    p.drawText(QPoint(at.x(), at.y() + fm.ascent()), text);
}

void DrawPagePicture(QPainter& p, const QRect& dest, const QImage& picture)
{
    // An empty image throws here, and the printing form reports it as a print error.
    if (picture.isNull())
        throw EPrintError("no picture to print");
    // Stretched to the rectangle, the aspect not kept.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        throw EPrintError("the picture cannot be converted");
    // Copied as it is: no lossy compression of the page in the print stream.
    p.setRenderHint(QPainter::LosslessImageRendering, true);
    // The whole image is the source and dest is the target, so the picture is scaled in both
    // directions to fill the picture rectangle.
    p.drawImage(dest, rgb, rgb.rect());
}

// ---- Messages ---------------------------------------------------------------------------

const char* const SupportAddress = "podpora@torqteam.example";

// The page path is shown through platform::displayPath, inside quotes, in the middle of the
// message.
QString PageLoadMessage(const QString& pagePath)
{
    return QStringLiteral("Nastala chyba. Obrázek ") + QLatin1Char('"') + platform::displayPath(pagePath) +
           QLatin1Char('"') +
           QStringLiteral(" nie je možné načítať. Môže to byť spôsobené chybnou inštaláciou. ") +
           QStringLiteral("V prípade opakujúcich sa problémov nás prosím kontaktujte na adrese ") +
           QString::fromUtf8(SupportAddress) + QStringLiteral(". Prosím popíšte problém. Ďakujeme za pochopenie.");
}

const char* const OrientationMessage =
    "Orientácia programu je nastavená na výšku. Teraz program automaticky nastaví orientáciu na šírku, aby "
    "bola dosiahnutá vätšia plocha tlače.";

const char* const PrintErrorMessage =
    "Pri tlači prišlo ku neznámej chybe. Skontrolujte, či máte tlačiareň pripravenú k tlači a že žiaden program "
    "nebráni v prístupe k tlačovému portu. Tlačiareň musí mať podporu tlače A4 na šírku. Skúste tlač po chvíľke "
    "obnoviť znovu...";

QString SetupErrorMessage()
{
    return QStringLiteral(
               "Nastavenie tlačiarne pre tlačenie vyfarbovačiek nie je možné spustiť. Pravdepodobne nemáte "
               "nainštalovanú  žiadnu tlačiareň, alebo na tlačiarni máte nejaký hardwarový, alebo softwarový "
               "konflikt. Ďaľšie informácie hľadajte v dokumentácii výrobcu. V prípade opakujúcich sa problémov "
               "nás prosím kontaktujte na adrese ") +
           QString::fromUtf8(SupportAddress) +
           QStringLiteral(" spolu s popisom problému. Ďakujeme za pochopenie.");
}

// ---- Controls of the form ---------------------------------------------------------------

namespace {

// Background of the bevelled panel, painted before the bevel lines.
const QColor FormBlue(64, 160, 224);  // 14721088

// The panel that fills the form: raised outer and lowered inner bevel.
class TBevelPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The whole widget is filled, and the two bevels are drawn on its outermost two pixel
        // rings.
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, FormBlue);
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        // QRect's right and bottom are inclusive here, so the lines fall on the rectangle's last
        // column and row.
        auto bevel = [&](const QRect& b, const QColor& topLeft, const QColor& bottomRight) {
            p.setPen(topLeft);
            p.drawLine(b.topLeft(), b.topRight());
            p.drawLine(b.topLeft(), b.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(b.bottomLeft(), b.bottomRight());
            p.drawLine(b.topRight(), b.bottomRight());
        };
        bevel(r, light, dark);                                // outer, raised
        // Swapping the colours one pixel inside makes the inner ring look lowered against the
        // raised outer one.
        bevel(r.adjusted(1, 1, -1, -1), dark, light);         // inner, lowered
    }
};

// Hot tracking of the page list: the item under the mouse is underlined.
class HotTrackDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // State_MouseOver only arrives because the list tracks the mouse and its viewport carries
    // WA_Hover (set in buildComponents).
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_MouseOver) {
            option->font.setUnderline(true);
            option->palette.setColor(QPalette::Text, Qt::blue);
        }
    }
};

// Drags the borderless form by a press on its panel, preview or page list. The window
// system moves it where it can; elsewhere the form follows the mouse by hand. A press on
// the page list selects first; the move starts once the mouse has moved a little.
class WindowMover : public QObject {
public:
    WindowMover(QWidget* form, QWidget* list) : QObject(form), form_(form), list_(list) {}

protected:
    // Returning true consumes the event, which happens only while the form is being moved by hand.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            pressGlobal_ = me->globalPosition().toPoint();
            pressWindow_ = form_->pos();
            manual_ = false;
            // A press on the list is passed through so the list can select the item; the move
            // waits for the drag distance.
            if (o == list_) {
                pending_ = true;  // the list handles the press (selection) itself
                return false;
            }
            startMove();
            // When the window system takes the move, the press still reaches the widget; it is
            // eaten only for a manual move.
            return manual_;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            // Hover moves with no button down, which the list's mouse tracking produces, end any
            // pending or manual drag.
            if (me->buttons() == Qt::NoButton) {
                pending_ = manual_ = false;
                return false;
            }
            const QPoint now = me->globalPosition().toPoint();
            // The move starts once the Manhattan distance from the press reaches the start-drag
            // distance; with a distance of 10, moving 6 right and 4 down is enough.
            if (pending_ && (now - pressGlobal_).manhattanLength() >= QApplication::startDragDistance()) {
                pending_ = false;
                startMove();
            }
            if (manual_) {
                // The form goes to its position at the press plus the mouse's travel since then,
                // so it keeps its offset to the cursor.
                form_->move(pressWindow_ + (now - pressGlobal_));
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            pending_ = false;
            // A manual drag eats its release too, so the widget gets no click at the end of a
            // move.
            if (manual_) {
                manual_ = false;
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    void startMove()
    {
        QWindow* w = form_->windowHandle();
        // A missing native window, or a false from startSystemMove, falls back to moving the form
        // by hand.
        manual_ = !(w && w->startSystemMove());
    }

    QWidget* form_;
    QWidget* list_;
    QPoint pressGlobal_, pressWindow_;
    bool pending_ = false;
    bool manual_ = false;
};

QString soundPath(const char* name)
{
    // DataPath has no trailing separator, so the slash is added here.
    return Tech3_32::DataPath + QStringLiteral("/zvuky/") + QLatin1String(name);
}

void playIgnoringErrors(const char* name, std::uint32_t flags)
{
    // Errors are swallowed so that a failed sound never interrupts the form.
    platform::IgnoreErrors([&] {
        Tech3_32::PlaySoundFile(soundPath(name), flags);
    });
}

// A glyph-only picture button of the form (five states, glyph above the caption, no border).
PicBtn::TPictureButton* makeButton(QWidget* parent, const QString& glyph, const QRect& r, const QString& caption)
{
    auto* b = new PicBtn::TPictureButton(parent);
    b->setGeometry(r);
    b->setGlyph(platform::resourcePicture(glyph));
    b->setNumGlyphs(5);
    b->setNoBorder(true);
    b->setDisplayMode(PicBtn::dmGlyphOnly);
    b->setButtonLayout(PicBtn::blGlyphTop);
    b->setSpacing(0);
    b->setCaption(caption);
    b->setColor(14721088);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    f.setBold(true);
    b->setFont(f);
    b->setFontColor(0xFFFF00);  // aqua
    platform::setWidgetCursor(b, 7);
    b->Loaded();
    return b;
}

}  // namespace

// ---- The form ---------------------------------------------------------------------------

TFormPrinter::TFormPrinter(const QString& programFolder) : platform::TForm(nullptr, 634, 444)
{
    // Components are built before FormCreate, so the form is complete even when FormCreate returns
    // early after reporting an error.
    setWindowTitle(QStringLiteral("Reruzurovura - tlač obrysov obrázkov - QZ4"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 0));  // clGreen, under the panel
    setPalette(pal);
    setAutoFillBackground(true);
    platform::setWidgetCursor(this, platform::crArrow);
    QFont f(QStringLiteral("System"));
    f.setPixelSize(13);
    setFont(f);
    buildComponents();
    FormCreate(programFolder);
}

TFormPrinter::~TFormPrinter()
{
    if (FormPrinter == this)
        FormPrinter = nullptr;
}

void TFormPrinter::buildComponents()
{
    Panel1 = new TBevelPanel(this);
    Panel1->setGeometry(0, 0, 634, 444);
    platform::setWidgetCursor(Panel1, platform::crArrow);
    platform::TForm::setWindowed(Panel1);

    ImageKCFox = new platform::TImage(Panel1);
    ImageKCFox->setGeometry(133, 99, 500, 343);
    ImageKCFox->setStretch(true);
    ImageKCFox->setToolTip(QStringLiteral("Takto by mal vyzerať prípadný výstup z tlačiarne."));
    // The preview stays hidden until a page loads; in its place the hint label rada1 is shown.
    ImageKCFox->hide();

    rada1 = new QLabel(Panel1);
    rada1->setGeometry(221, 240, 318, 75);
    rada1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    rada1->setWordWrap(true);
    rada1->setAttribute(Qt::WA_TranslucentBackground);
    {
        QFont lf(QStringLiteral("Arial"));
        lf.setPixelSize(13);
        lf.setBold(true);
        rada1->setFont(lf);
        QPalette lp = rada1->palette();
        lp.setColor(QPalette::WindowText, Qt::yellow);
        rada1->setPalette(lp);
    }
    rada1->setText(QStringLiteral(
        "Teraz máte vybranú kategóriu listov a pod ňou sa otvoril zoznam obrázkov, ktoré si môžete vytlačiť. "
        "Kliknite na jednotlivé obrázky a na tomto mieste sa Vám ukáže náhľad."));

    btn_konec = makeButton(Panel1, QStringLiteral("vrenko/FormPrinter/btn_konec"), QRect(518, 6, 109, 86), QString());
    btn_konec->setCancel(true);
    btn_konec->OnClick = [this](PicBtn::TPictureButton*) { btn_konecClick(); };
    btn_konec->OnMouseEnter = [this](PicBtn::TPictureButton*) { btn_konecMouseEnter(); };
    btn_konec->OnMouseExit = [this](PicBtn::TPictureButton*) { btn_konecMouseExit(); };

    btn_print = makeButton(Panel1, QStringLiteral("vrenko/FormPrinter/btn_print"), QRect(140, 6, 135, 86),
                           QStringLiteral("&Tlač vyfarbovačiek"));
    // Printing stays off until Seznam_teskaekChange has loaded a page.
    btn_print->setEnabled(false);
    btn_print->OnClick = [this](PicBtn::TPictureButton*) { ButtonPrintClick(); };
    btn_print->OnMouseEnter = [this](PicBtn::TPictureButton*) { btn_printMouseEnter(); };
    btn_print->OnMouseExit = [this](PicBtn::TPictureButton*) { btn_printMouseExit(); };

    btn_setup = makeButton(Panel1, QStringLiteral("vrenko/FormPrinter/btn_setup"), QRect(329, 7, 118, 86),
                           QStringLiteral("&Nastav tlačiareň"));
    btn_setup->OnClick = [this](PicBtn::TPictureButton*) { btn_setupClick(); };
    btn_setup->OnMouseEnter = [this](PicBtn::TPictureButton*) { btn_setupMouseEnter(); };
    btn_setup->OnMouseExit = [this](PicBtn::TPictureButton*) { btn_setupMouseExit(); };

    Seznam_teskaek = new QTreeWidget(Panel1);
    Seznam_teskaek->setGeometry(2, 2, 133, 440);
    Seznam_teskaek->setHeaderHidden(true);
    Seznam_teskaek->setColumnCount(1);
    Seznam_teskaek->setFrameShape(QFrame::NoFrame);
    Seznam_teskaek->setIndentation(19);
    Seznam_teskaek->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Seznam_teskaek->setSelectionMode(QAbstractItemView::SingleSelection);
    Seznam_teskaek->setMouseTracking(true);
    Seznam_teskaek->viewport()->setAttribute(Qt::WA_Hover);
    Seznam_teskaek->setItemDelegate(new HotTrackDelegate(Seznam_teskaek));
    Seznam_teskaek->setToolTip(QStringLiteral("Tu si vyberte pracovný list ku tlači."));
    {
        QFont tf(QStringLiteral("Arial"));
        tf.setPixelSize(11);
        tf.setBold(true);
        Seznam_teskaek->setFont(tf);
        QPalette tp = Seznam_teskaek->palette();
        tp.setColor(QPalette::Base, Qt::cyan);  // clAqua
        tp.setColor(QPalette::Window, Qt::cyan);
        Seznam_teskaek->setPalette(tp);
    }
    platform::setWidgetCursor(Seznam_teskaek, 7);
    platform::setWidgetCursor(Seznam_teskaek->viewport(), 7);
    auto* top = new QTreeWidgetItem(Seznam_teskaek, QStringList{QStringLiteral("Obrázky")});
    // The category item carries 0 and the pages carry 1 to 18; Seznam_teskaekChange hands that
    // number to PagePath.
    top->setData(0, Qt::UserRole, 0);
    for (int page = 1; page <= 18; ++page) {
        auto* item = new QTreeWidgetItem(top, QStringList{QStringLiteral("Obrázok %1").arg(page)});
        item->setData(0, Qt::UserRole, page);
    }
    connect(Seznam_teskaek, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                // Expanding on selection, one branch at a time.
                if (current && current->childCount() > 0 && !current->isExpanded()) {
                    // Other categories are closed before this one opens, so only one branch is
                    // ever open.
                    for (int i = 0; i < Seznam_teskaek->topLevelItemCount(); ++i)
                        if (Seznam_teskaek->topLevelItem(i) != current)
                            Seznam_teskaek->topLevelItem(i)->setExpanded(false);
                    current->setExpanded(true);
                }
                // The handler runs on every change, including a null current item, which it
                // ignores.
                Seznam_teskaekChange(current);
            });
    platform::TForm::setWindowed(Seznam_teskaek);

    // The mover is a child of the form, which owns it. It watches the list's viewport because that
    // widget receives the list's mouse events.
    auto* mover = new WindowMover(this, Seznam_teskaek->viewport());
    Panel1->installEventFilter(mover);
    ImageKCFox->installEventFilter(mover);
    Seznam_teskaek->viewport()->installEventFilter(mover);

    popisovac = new platform::TTimer(this, 100, true);
    // Each tick of popisovac runs popisovacTimer, which counts the time the mouse rests on a
    // button.
    popisovac->OnTimer = [this] { popisovacTimer(); };

    platform::TForm::stackControls(this);
}

void TFormPrinter::FormCreate(const QString& programFolder)
{
    // An error here is reported and the form is still made, without the steps after it.
    try {
        // This sets Tech3_32::DataPath, which soundPath and PagePath read. On failure the cursors
        // below are not registered.
        Tech3_32::LocateDataFolder(programFolder);
    } catch (const std::exception& e) {
        platform::ShowException(e);
        return;
    }
    // Each cursor is registered only when its resource loads, so a missing one leaves that id as
    // it was.
    platform::IgnoreErrors([&] {
        QCursor c;
        if (platform::loadResourceCursor(QStringLiteral("sipka1"), c)) {
            // The same picture serves as both crArrow and cursor 5.
            platform::registerCursor(platform::crArrow, c);
            platform::registerCursor(5, c);
        }
        if (platform::loadResourceCursor(QStringLiteral("sipka2"), c))
            platform::registerCursor(6, c);
        if (platform::loadResourceCursor(QStringLiteral("ruka1"), c))
            platform::registerCursor(7, c);
        if (platform::loadResourceCursor(QStringLiteral("hodiny1"), c))
            platform::registerCursor(platform::crHourGlass, c);
        if (platform::loadResourceCursor(QStringLiteral("pastelka"), c))
            platform::registerCursor(9, c);
    });
}

void TFormPrinter::FormShow()
{
    if (!shownOnce_) {
        // Focus and selection are set on the first showing only, so a later showing keeps the page
        // the user chose.
        shownOnce_ = true;
        // The list takes the focus with its category selected and opened.
        Seznam_teskaek->setFocus();
        // Selecting the category fires currentItemChanged, which opens it and shows the hint.
        Seznam_teskaek->setCurrentItem(Seznam_teskaek->topLevelItem(0));
    }
    // The greeting plays on every showing, with flag 1 (asynchronous).
    playIgnoringErrors("pr_uvod.wav", 1);
}

void TFormPrinter::FormClose()
{
    // Closing the form stops any wave sound that is still playing.
    Tech3_32::StopSound();
}

void TFormPrinter::FormKeyDown(int& key, Qt::KeyboardModifiers)
{
    if (key == platform::VK_F1 && form_about) {
        // Setting the key to 0 marks F1 as handled; nothing happens when form_about is not set.
        key = 0;
        form_about->ShowModal();
    }
}

QString TFormPrinter::PagePath(int page)
{
    // The number is padded to two digits: page 3 gives listy/list_03.bmp.
    const QString relative = QStringLiteral("listy/list_%1.bmp").arg(page, 2, 10, QLatin1Char('0'));
    const QString underData = Tech3_32::DataPath + QLatin1Char('/') + relative;
    // Whatever is there (a file, or a folder that cannot be shown) is named by its full path.
    const QFileInfo there(platform::resolvePath(underData));
    // isSymLink also catches a link whose target is missing, which exists() reports as absent.
    if (there.exists() || there.isSymLink())
        return underData;
    // Otherwise the relative path is returned and resolved against the current folder, which
    // LocateDataFolder made the program folder.
    return relative;
}

void TFormPrinter::Seznam_teskaekChange(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // A node without a parent is the category: it shows the hint and disables printing.
    if (!node->parent()) {
        ImageKCFox->hide();
        rada1->show();
        btn_print->setEnabled(false);
        return;
    }
    rada1->hide();
    const QString path = PagePath(node->data(0, Qt::UserRole).toInt());
    const QImage picture = platform::tryLoadPicture(path);
    if (!picture.isNull()) {
        page_ = picture;
        ImageKCFox->setPicture(page_);
        btn_print->setEnabled(true);
        ImageKCFox->show();
    } else {
        // The stored page is cleared when loading fails, and printing is disabled, so an earlier
        // picture can never be printed under a wrong selection.
        page_ = QImage();
        ImageKCFox->setPicture(QImage());
        platform::ShowMessage(PageLoadMessage(path));
        btn_print->setEnabled(false);
        ImageKCFox->hide();
    }
}

void TFormPrinter::PrintFrame(QPainter& p, const PrintLayout& layout)
{
    DrawPageFrame(p, layout);
}

void TFormPrinter::PrintFooter(QPainter& p, const PrintLayout& layout)
{
    DrawPageFooter(p, layout);
}

void TFormPrinter::PrintBitmap(QPainter& p, const QRect& dest, const QImage& picture)
{
    try {
        // DrawPagePicture's error is reported here and not rethrown, so the job still goes on to
        // EndDoc.
        DrawPagePicture(p, dest, picture);
    } catch (const std::exception&) {
        platform::ShowMessage(QString::fromUtf8(PrintErrorMessage));
    }
}

void TFormPrinter::PrintPicture(QPainter& p, const PrintLayout& layout)
{
    try {
        // The picture fills the layout's picture rectangle with the page shown in the preview.
        PrintBitmap(p, layout.picture(), page_);
    } catch (const std::exception&) {
        platform::ShowMessage(QString::fromUtf8(PrintErrorMessage));
    }
}

void TFormPrinter::ButtonPrintClick()
{
    try {
        // A box that was not answered (the program was asked to close) prints nothing.
        if (platform::Printer().pageLayout().orientation() != QPageLayout::Landscape
            && platform::MessageDlg(QString::fromUtf8(OrientationMessage), platform::MsgType::Custom, platform::mbOK)
                   != platform::mrOk)
            return;
        // Landscape is set before BeginDoc so that the job starts in landscape and the layout uses
        // the landscape size.
        platform::Printer().setPageOrientation(QPageLayout::Landscape);
        platform::Printer().setDocName(QStringLiteral("Reruzurovura - QZ 4"));
        QPainter p;
        if (!platform::BeginDoc(p))
            throw EPrintError("the print job cannot begin");
        QPrinter& printer = platform::Printer();
        try {
            // Resolutions are read from the printer after the job has begun.
            const int dpiX = std::uint16_t(printer.logicalDpiX());
            const int dpiY = std::uint16_t(printer.logicalDpiY());
            const PrintLayout layout = ComputePrintLayout(printer.width(), printer.height(), dpiX, dpiY);
            // The frame fills the page white first, then comes the footer, and the picture is
            // drawn last, so it lies on top wherever it meets the footer cell.
            PrintFrame(p, layout);
            PrintFooter(p, layout);
            PrintPicture(p, layout);
        } catch (...) {
            // The job must not stay open, or every later print would fail.
            printer.abort();
            // The painter is ended after the abort, so no painter stays active on the printer.
            p.end();
            throw;
        }
        // A false from EndDoc is turned into an error, so it gets the same message as any other
        // failure.
        if (!platform::EndDoc(p))
            throw EPrintError("the print job was not taken");
    } catch (...) {
        // Every failure in printing, whatever its type, is reported with the one print error
        // message.
        platform::ShowMessage(QString::fromUtf8(PrintErrorMessage));
    }
}

void TFormPrinter::btn_setupClick()
{
    // The printer is preset to landscape so the set-up dialog opens with it. A failure here is
    // ignored.
    platform::IgnoreErrors([&] {
        platform::Printer().setPageOrientation(QPageLayout::Landscape);
    });
    try {
        PrinterSetupDialog1.Execute(this);
    } catch (const std::exception&) {
        platform::ShowMessage(SetupErrorMessage());
    }
}

void TFormPrinter::btn_konecClick()
{
    // The sound is stopped with its errors ignored, so Close always runs.
    platform::IgnoreErrors([&] {
        Tech3_32::StopSound();
    });
    Close();
}

void TFormPrinter::hover(int code)
{
    // The latest button entered replaces the hover code, and waking the timer starts the count
    // again.
    HoverCode = code;
    popisovac->wake();
}

void TFormPrinter::popisovacTimer()
{
    // popisovacTag counts the ticks since the mouse came to rest on a button.
    ++popisovacTag;
    if (HoverCode == 0) {
        popisovacTag = 0;
        // With no button under the mouse the count is reset and the timer rests.
        popisovac->rest();  // until a button is entered
        return;
    }
    // On the fourth tick the button's sound plays. Flag 17 leaves a sound that is already playing
    // alone, and a mouse that leaves earlier sets HoverCode to 0, so nothing plays.
    if (popisovacTag > 3) {
        popisovacTag = 0;
        switch (HoverCode) {
        case 1: playIgnoringErrors("pr_iko1.wav", 17); break;
        case 3: playIgnoringErrors("pr_iko2.wav", 17); break;
        case 4: playIgnoringErrors("pr_kon.wav", 17); break;
        default: break;
        }
        // One sound is played per entry; the next tick finds 0 and rests the timer.
        HoverCode = 0;
    }
}
