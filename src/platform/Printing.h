// The printer: one program-wide printer object and a printer set-up dialog.
#pragma once
#include <QDialog>
#include <QMarginsF>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QComboBox;
class QPainter;
class QPrinter;
class QRadioButton;

namespace platform {

class EPrinter : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program-wide printer (the class library's Printer): made on first use in high
// resolution, so its logical dots per inch are the device's own; it keeps its settings
// (printer, paper, orientation) from one job to the next.
QPrinter& Printer();

// Begins a print job of the program-wide printer on the painter (the class library's
// BeginDoc). A printer object without a printer, or whose printer is no longer installed,
// first takes the system's default printer again, so a printer added while the program
// runs is found. When the job cannot begin (no printer, the device refuses it), false is
// returned and the printer is left ready for a later job with its settings kept; a
// printer object that took the failed start for a running job is replaced, so a
// reference to Printer() taken before the call must not be used after a failure.
bool BeginDoc(QPainter& painter);

// Ends the job begun by BeginDoc (the class library's EndDoc). False when the job could not
// be finished or the spooler did not take it (a queue that rejects jobs, a queue that is gone,
// the spooler not running); a paused queue that holds the job has taken it.
bool EndDoc(QPainter& painter);

// Sends the program-wide printer's output into a PDF file at the given resolution, with
// the given unprintable margins (inches). An empty file name returns it to the system printer.
void setPrinterPdfOutput(const QString& fileName, int dpi = 300,
                         const QMarginsF& marginsInch = QMarginsF(0.25, 0.25, 0.25, 0.25));

// The system's printing as the layer sees it (CUPS). A member left empty stands for the
// system's own: the installed printers, the default printer (empty when there is none), and
// the spooler's answer to the job just handed over (empty when it took the job, else why
// not). Tests replace them so that a run does not depend on the machine's printers.
struct PrintSystem {
    std::function<QStringList()> printers;
    std::function<QString()> defaultPrinter;
    std::function<QString()> jobRefusal;
};
void setPrintSystem(PrintSystem system);

QStringList installedPrinters();
QString defaultPrinterName();

// The set-up dialog itself: printer, paper size and orientation, OK and Cancel.
// Nothing reaches the printer before apply(), which Execute calls on OK.
class PrinterSetupDialog : public QDialog {
    Q_OBJECT
public:
    PrinterSetupDialog(QPrinter& printer, const QStringList& printers, QWidget* parent = nullptr);
    void apply();

    QComboBox* printerBox() const { return printerBox_; }
    QComboBox* paperBox() const { return paperBox_; }
    QRadioButton* portraitButton() const { return portrait_; }
    QRadioButton* landscapeButton() const { return landscape_; }

private:
    void fillPaperSizes();

    QPrinter& printer_;
    QComboBox* printerBox_;
    QComboBox* paperBox_;
    QRadioButton* portrait_;
    QRadioButton* landscape_;
};

// The class library's printer set-up dialog component.
class TPrinterSetupDialog {
public:
    // Shows the dialog for the program-wide printer modally; true on OK (the choices are
    // then applied). Throws EPrinter when no printer is installed.
    bool Execute(QWidget* parent = nullptr);
};

}  // namespace platform
