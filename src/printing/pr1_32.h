// pr1_32: the colouring-page printing form: page list, preview, printer set-up, printing.
#pragma once
#include "platform/Form.h"
#include "platform/Printing.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <stdexcept>

class QLabel;
class QPaintDevice;
class QPainter;
class QTreeWidget;
class QTreeWidgetItem;

namespace PicBtn {
class TPictureButton;
}

namespace platform {
class TTimer;
}

// ---- The printed page -------------------------------------------------------------------

class EPrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// Where the parts of the page go, in device pixels of the printable area.
struct PrintLayout {
    int pageWidth = 0, pageHeight = 0;
    int footerHeight = 0;                       // font cell height: 1.5 % of the page height
    int left = 0, top = 0, right = 0, bottom = 0;  // the picture (right and bottom exclusive)
    QRect frame() const { return QRect(0, 0, pageWidth, pageHeight); }
    QRect picture() const { return QRect(left, top, right - left, bottom - top); }
};

// The page of the given printable size at the given resolution: a margin of 0.1 inch
// (nearest pixel, halves to even) left and top, and the doubled margin taken from the size.
PrintLayout ComputePrintLayout(int pageWidth, int pageHeight, int dpiX, int dpiY);

// The footer cell: centred across the page (truncating), its bottom on the page's bottom.
QPoint FooterOrigin(int pageWidth, int pageHeight, int textWidth, int textHeight);

// The footer font: the largest Times New Roman whose full cell height (ascent + descent)
// on the device does not exceed cellHeight.
QFont FooterFont(int cellHeight, QPaintDevice* device);

// The one line under the picture.
QString FooterText();

// The steps of the page, on any painter of the printable area.
void DrawPageFrame(QPainter& p, const PrintLayout& layout);
void DrawPageFooter(QPainter& p, const PrintLayout& layout);
void DrawPagePicture(QPainter& p, const QRect& dest, const QImage& picture);  // throws EPrintError

// ---- The form ---------------------------------------------------------------------------

// Texts of the form's messages.
extern const char* const SupportAddress;
QString PageLoadMessage(const QString& pagePath);
extern const char* const OrientationMessage;
extern const char* const PrintErrorMessage;
QString SetupErrorMessage();

class TFormPrinter : public platform::TForm {
    Q_OBJECT
public:
    // programFolder replaces the executable's folder in the data-folder discovery.
    explicit TFormPrinter(const QString& programFolder = QString());
    ~TFormPrinter() override;

    // Components.
    QWidget* Panel1 = nullptr;
    platform::TImage* ImageKCFox = nullptr;
    QLabel* rada1 = nullptr;
    PicBtn::TPictureButton* btn_konec = nullptr;
    PicBtn::TPictureButton* btn_print = nullptr;
    PicBtn::TPictureButton* btn_setup = nullptr;
    QTreeWidget* Seznam_teskaek = nullptr;
    platform::TPrinterSetupDialog PrinterSetupDialog1;
    platform::TTimer* popisovac = nullptr;
    int popisovacTag = 0;

    // Which button the mouse rests on: 0 none, 1 print, 3 printer set-up, 4 exit.
    int HoverCode = 0;

    // The page shown in the preview (the picture that is printed).
    const QImage& pagePicture() const { return page_; }
    // Path of a page by its number, as looked up (under the data folder, else the current folder).
    static QString PagePath(int page);

    // Handlers.
    void Seznam_teskaekChange(QTreeWidgetItem* node);
    void ButtonPrintClick();
    void btn_setupClick();
    void btn_konecClick();
    void popisovacTimer();
    void btn_printMouseEnter() { hover(1); }
    void btn_setupMouseEnter() { hover(3); }
    void btn_konecMouseEnter() { hover(4); }
    void btn_printMouseExit() { HoverCode = 0; }
    void btn_setupMouseExit() { HoverCode = 0; }
    void btn_konecMouseExit() { HoverCode = 0; }
    void hover(int code);

    void FormShow() override;
    void FormClose() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

protected:
    // The printing steps after the document has begun.
    virtual void PrintFrame(QPainter& p, const PrintLayout& layout);
    virtual void PrintFooter(QPainter& p, const PrintLayout& layout);
    void PrintPicture(QPainter& p, const PrintLayout& layout);
    void PrintBitmap(QPainter& p, const QRect& dest, const QImage& picture);

private:
    void FormCreate(const QString& programFolder);
    void buildComponents();

    QImage page_;
    bool shownOnce_ = false;
};

extern TFormPrinter* FormPrinter;
