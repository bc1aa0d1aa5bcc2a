// The program-wide printer and the printer set-up dialog.
#include "Printing.h"

#include "platform/WindowRole.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <dlfcn.h>
#include <memory>

namespace platform {

namespace {

// Created on first use by Printer(); BeginDoc may replace it with a fresh copy.
std::unique_ptr<QPrinter>& printerSlot()
{
    static std::unique_ptr<QPrinter> printer;
    return printer;
}

// Fields left empty fall back to Qt's printer information and CUPS.
PrintSystem& printSystem()
{
    static PrintSystem system;
    return system;
}

// Status codes of the printing protocol: 0x0000-0x00ff succeed, the rest are errors.
constexpr int kIppFirstError = 0x0100;

// Qt hands a job to CUPS when the painter ends and drops CUPS's answer; it stays with CUPS
// as the calling thread's last error. Asked only after a job to a system printer.
QString cupsRefusal()
{
    // RTLD_NOLOAD only returns a handle when the library is already loaded, so an unused CUPS is
    // not loaded here.
    void* cups = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!cups)
        return QString();  // CUPS was not used
    using LastError = int (*)();
    using LastErrorString = const char* (*)();
    const auto lastError = reinterpret_cast<LastError>(dlsym(cups, "cupsLastError"));
    const auto lastErrorString = reinterpret_cast<LastErrorString>(dlsym(cups, "cupsLastErrorString"));
    QString why;
    // Codes below 0x0100 mean success and leave the answer empty.
    if (lastError && lastError() >= kIppFirstError) {
        const char* text = lastErrorString ? lastErrorString() : nullptr;
        why = text && *text ? QString::fromLocal8Bit(text) : QStringLiteral("refused by CUPS");
    }
    // Releases the reference that dlopen took.
    dlclose(cups);
    return why;
}

}  // namespace

QPrinter& Printer()
{
    auto& p = printerSlot();
    if (!p)
        p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *p;
}

namespace {

// A printer object with the settings of the old one.
std::unique_ptr<QPrinter> copyPrinter(QPrinter& old)
{
    // The printer name is copied only for native output with a name set; the other settings are
    // copied as they are.
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(old.outputFormat());
    if (old.outputFormat() == QPrinter::NativeFormat && !old.printerName().isEmpty())
        p->setPrinterName(old.printerName());
    p->setOutputFileName(old.outputFileName());
    p->setResolution(old.resolution());
    p->setFullPage(old.fullPage());
    p->setPageLayout(old.pageLayout());
    p->setDocName(old.docName());
    p->setCopyCount(old.copyCount());
    p->setColorMode(old.colorMode());
    p->setDuplex(old.duplex());
    return p;
}

}  // namespace

bool BeginDoc(QPainter& painter)
{
    QPrinter& p = Printer();
    // PDF output to a named file needs no printer, so the name check is skipped.
    const bool toFile = p.outputFormat() == QPrinter::PdfFormat && !p.outputFileName().isEmpty();
    // An empty or no longer installed printer name is replaced by the default printer. Orientation
    // and document name are saved before the switch and set again after it.
    if (!toFile && (p.printerName().isEmpty() || !installedPrinters().contains(p.printerName()))) {
        const QString name = defaultPrinterName();
        // Without a default printer, the old name is kept and begin may fail.
        if (!name.isEmpty()) {
            const QPageLayout::Orientation orientation = p.pageLayout().orientation();
            const QString title = p.docName();
            p.setPrinterName(name);
            p.setPageOrientation(orientation);
            p.setDocName(title);
        }
    }
    if (painter.begin(&p))
        return true;
    // The print engine keeps reporting a running job after a start that failed; such a
    // printer would refuse every later job and every change of its output.
    if (p.printerState() == QPrinter::Active)
        printerSlot() = copyPrinter(p);
    return false;
}

bool EndDoc(QPainter& painter)
{
    QPrinter& p = Printer();
    const bool toPrinter = p.outputFormat() == QPrinter::NativeFormat;
    // Fails when the painter could not end or the printer reports an error state.
    if (!painter.end() || p.printerState() == QPrinter::Error)
        return false;
    // An installed refusal hook decides instead of CUPS; an empty answer means the job was
    // accepted.
    if (printSystem().jobRefusal)
        return printSystem().jobRefusal().isEmpty();
    // PDF output never asks CUPS.
    return !toPrinter || cupsRefusal().isEmpty();
}

void setPrinterPdfOutput(const QString& fileName, int dpi, const QMarginsF& marginsInch)
{
    QPrinter& p = Printer();
    // An empty file name returns to native printer output; resolution and margins stay as they
    // were.
    if (fileName.isEmpty()) {
        p.setOutputFileName(QString());
        p.setOutputFormat(QPrinter::NativeFormat);
        return;
    }
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(fileName);
    p.setResolution(dpi);
    p.setFullPage(false);
    p.setPageMargins(marginsInch, QPageLayout::Inch);
}

QStringList installedPrinters()
{
    if (printSystem().printers)
        return printSystem().printers();
    return QPrinterInfo::availablePrinterNames();
}

QString defaultPrinterName()
{
    if (printSystem().defaultPrinter)
        return printSystem().defaultPrinter();
    return QPrinterInfo::defaultPrinterName();
}

void setPrintSystem(PrintSystem system)
{
    // Replacing the hooks affects every later printer list, default name and job result.
    printSystem() = std::move(system);
}

PrinterSetupDialog::PrinterSetupDialog(QPrinter& printer, const QStringList& printers, QWidget* parent)
    : QDialog(parent), printer_(printer)
{
    setWindowTitle(QStringLiteral("Nastavenie tlače"));
    setModal(true);
    keepOnScreen(this);

    printerBox_ = new QComboBox(this);
    printerBox_->addItems(printers);
    // Selects the printer's own name, else the default printer, else the first entry.
    int current = printers.indexOf(printer.printerName());
    if (current < 0)
        current = printers.indexOf(defaultPrinterName());
    printerBox_->setCurrentIndex(current < 0 ? 0 : current);

    paperBox_ = new QComboBox(this);
    fillPaperSizes();
    // Switching printers refills the paper list, keeping the chosen size where the new printer has
    // it.
    connect(printerBox_, &QComboBox::currentIndexChanged, this, [this] { fillPaperSizes(); });

    portrait_ = new QRadioButton(QStringLiteral("Na výšku"), this);
    landscape_ = new QRadioButton(QStringLiteral("Na šírku"), this);
    if (printer.pageLayout().orientation() == QPageLayout::Landscape)
        landscape_->setChecked(true);
    else
        portrait_->setChecked(true);
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(portrait_);
    orientation->addWidget(landscape_);
    orientation->addStretch();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Tlačiareň:"), printerBox_);
    form->addRow(QStringLiteral("Veľkosť papiera:"), paperBox_);
    form->addRow(QStringLiteral("Orientácia:"), orientation);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Zrušiť"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(buttons);
}

void PrinterSetupDialog::fillPaperSizes()
{
    const QString name = printerBox_->currentText();
    QList<QPageSize> sizes = QPrinterInfo::printerInfo(name).supportedPageSizes();
    // An unknown printer gives no sizes, so a fixed list of common sizes is offered.
    if (sizes.isEmpty()) {
        for (auto id : {QPageSize::A4, QPageSize::A3, QPageSize::A5, QPageSize::Letter, QPageSize::Legal})
            sizes.append(QPageSize(id));
    }
    // Keep the paper chosen so far when the new printer has it.
    const QPageSize wanted = paperBox_->count() > 0
                                 ? paperBox_->currentData().value<QPageSize>()
                                 : printer_.pageLayout().pageSize();
    paperBox_->clear();
    int select = 0;
    for (const QPageSize& s : sizes) {
        if (s.isEquivalentTo(wanted))
            select = paperBox_->count();
        paperBox_->addItem(s.name(), QVariant::fromValue(s));
    }
    // Falls back to the first size when nothing matches.
    paperBox_->setCurrentIndex(select);
}

// Writes the choices into the printer; Execute calls it only after OK.
void PrinterSetupDialog::apply()
{
    const QString name = printerBox_->currentText();
    // The name is set only when it changes.
    if (!name.isEmpty() && name != printer_.printerName())
        printer_.setPrinterName(name);
    const QVariant size = paperBox_->currentData();
    if (size.isValid())
        printer_.setPageSize(size.value<QPageSize>());
    printer_.setPageOrientation(landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool TPrinterSetupDialog::Execute(QWidget* parent)
{
    const QStringList printers = installedPrinters();
    // An empty printer list throws instead of showing an empty dialog.
    if (printers.isEmpty())
        throw EPrinter("There is no printer installed.");
    PrinterSetupDialog dialog(Printer(), printers, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Cancelling leaves the printer unchanged.
    dialog.apply();
    return true;
}

}  // namespace platform
