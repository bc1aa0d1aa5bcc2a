// Printing through a real print server: a private cupsd whose queues write into files. The
// printed sheet, a queue that refuses jobs, a paused queue, a chosen queue removed before the
// print or during it, and a server that stops.
#include "printing/Tech3_32.h"
#include "printing/pr1_32.h"
#include "PrintFixture.h"
#include "support/CupsServer.h"
#include "support/DialogRecorder.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include "artwork/Artwork.h"

#include "platform/Application.h"
#include "platform/Printing.h"

#include <QComboBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrinter>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTransform>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace printfixture;

const QString Main = QStringLiteral("QZ_Main");      // the server's default printer
const QString Other = QStringLiteral("QZ_Other");

// A form that runs something while its page is being drawn, between the start and the end of
// the print job.
class HookedForm : public TFormPrinter {
public:
    using TFormPrinter::TFormPrinter;
    std::function<void()> duringJob;

protected:
    void PrintFooter(QPainter& p, const PrintLayout& layout) override
    {
        if (duringJob)
            duringJob();
        TFormPrinter::PrintFooter(p, layout);
    }
};

// The form shown with page 7 chosen, its printer set up to print on `printer` in `orientation`.
struct ReadyForm {
    DataFolder data;
    HookedForm form{data.path()};
    ReadyForm(const QString& printer, QPageLayout::Orientation orientation)
    {
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        platform::setPrinterPdfOutput(QString());
        platform::Printer().setPrinterName(printer);
        platform::Printer().setPageOrientation(orientation);
    }
};

enum Colour { None, R, G, B, Y };

Colour colourOf(QRgb c)
{
    const bool r = qRed(c) > 180, g = qGreen(c) > 180, b = qBlue(c) > 180;
    const bool r0 = qRed(c) < 80, g0 = qGreen(c) < 80, b0 = qBlue(c) < 80;
    if (r && g0 && b0)
        return R;
    if (g && r0 && b0)
        return G;
    if (b && r0 && g0)
        return B;
    if (r && g && b0)
        return Y;
    return None;
}

// Whether the sheet, read in `turn`, shows the page upright in landscape: the picture wider than
// tall, with its quadrants where the page has them (red, green above blue, yellow).
QString uprightLandscape(const QImage& turn)
{
    QRect box;
    for (int y = 0; y < turn.height(); ++y)
        for (int x = 0; x < turn.width(); ++x)
            if (colourOf(turn.pixel(x, y)) != None)
                box |= QRect(x, y, 1, 1);
    if (box.isEmpty())
        return QStringLiteral("no picture on the sheet");
    if (box.width() <= box.height())
        return QStringLiteral("the picture is %1 x %2").arg(box.width()).arg(box.height());
    auto at = [&](double fx, double fy) {
        return colourOf(turn.pixel(box.left() + int(fx * box.width()), box.top() + int(fy * box.height())));
    };
    const Colour seen[4] = {at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)};
    if (seen[0] != R || seen[1] != G || seen[2] != B || seen[3] != Y)
        return QStringLiteral("quadrants %1 %2 / %3 %4").arg(seen[0]).arg(seen[1]).arg(seen[2]).arg(seen[3]);
    return QString();
}

// Child (QZ_CUPS_SIGNAL set to "print" or "setup"): the printing program in small, page 7 chosen
// and its printer set to Other in portrait, asked to print or to set the printer up. It says
// "ready" while the orientation box or the set-up dialog is up (Main and portrait chosen in the
// dialog), and at its end the printer and orientation it was left with.
int runSignalled(int argc, char** argv)
{
    static const platform::ProgramInfo info {"vrenko", "The printing form, signalled by its test.", nullptr};
    platform::TApplication app(argc, argv, info);
    qzInitArtwork();
    Tech3_32::Initialize();
    const bool print = qEnvironmentVariable("QZ_CUPS_SIGNAL") == QStringLiteral("print");
    int rc = 0;
    {
        ReadyForm ready(Other, QPageLayout::Portrait);
        platform::TForm::setMainForm(&ready.form);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&look, print] {
            QWidget* box = QApplication::activeModalWidget();
            auto* d = qobject_cast<platform::PrinterSetupDialog*>(box);
            if (print ? !qobject_cast<QMessageBox*>(box) : !d)
                return;
            if (d) {
                d->printerBox()->setCurrentIndex(d->printerBox()->findText(Main));
                d->portraitButton()->setChecked(true);
            }
            std::printf("ready\n");
            std::fflush(stdout);
            look.stop();
        });
        look.start(10);
        QTimer::singleShot(0, &ready.form, [&ready, print] {
            if (print)
                ready.form.ButtonPrintClick();
            else
                ready.form.btn_setupClick();
        });
        rc = app.Run();
        const bool landscape = platform::Printer().pageLayout().orientation() == QPageLayout::Landscape;
        std::printf("%s %s\n", qPrintable(platform::Printer().printerName()), landscape ? "landscape" : "portrait");
    }
    return rc;
}

}  // namespace

class TestCups : public QObject {
    Q_OBJECT

    qztest::CupsServer cups;
    std::unique_ptr<qztest::ScopedDialogRecorder> scoped;
    qztest::DialogRecorder* rec = nullptr;
    QTemporaryDir scratch;

    // The sheets printed on a queue so far (jobs that ended).
    int printed(const QString& queue) { return cups.finishedJobs(queue); }

    // The last sheet a queue printed, turned upright when it shows the page in landscape, else
    // what is wrong with it.
    QString landscapeSheet(const QString& queue)
    {
        const QString file = cups.outputFile(queue);
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        if (!info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))
            || !info.contains(QRegularExpression(QStringLiteral("Title:\\s+Reruzurovura - QZ 4\\n"))))
            return QStringLiteral("not the one page of the job: ") + info;
        const QString base = scratch.filePath(queue);
        int rc = -1;
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), file, base},
            &rc);
        const QImage sheet = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        if (rc != 0 || sheet.isNull())
            return QStringLiteral("pdftoppm cannot draw the sheet");
        // Paper in portrait carries a landscape page turned by a quarter, one way or the other.
        QList<QImage> turns{sheet};
        if (sheet.height() > sheet.width())
            turns = {sheet.transformed(QTransform().rotate(90)), sheet.transformed(QTransform().rotate(-90))};
        QStringList faults;
        for (const QImage& t : std::as_const(turns)) {
            const QString fault = uprightLandscape(t);
            if (fault.isEmpty())
                return QString();
            faults << fault;
        }
        return QStringLiteral("sheet %1 x %2 (%3), %4")
            .arg(sheet.width()).arg(sheet.height()).arg(info.section(QStringLiteral("Page size:"), 1).section('\n', 0, 0).trimmed(),
                 faults.join(QStringLiteral("; turned: ")));
    }

private slots:
    void initTestCase()
    {
        qzInitArtwork();
        Tech3_32::Initialize();
        QZ_NEED(!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty(), "pdftoppm is not installed");
        if (!cups.start())
            QZ_CANNOT_RUN(qPrintable(cups.why()));
        QVERIFY2(cups.addPdfQueue(Main), qPrintable(cups.why()));
        QVERIFY2(cups.addPdfQueue(Other), qPrintable(cups.why()));
        QVERIFY2(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), Main}), qPrintable(cups.why()));
        QCOMPARE(platform::defaultPrinterName(), Main);
        QVERIFY(platform::installedPrinters().contains(Other));
    }

    void init()
    {
        scoped = std::make_unique<qztest::ScopedDialogRecorder>();
        rec = scoped->get();
        platform::setPrintSystem({});
        QVERIFY2(cups.start(), qPrintable(cups.why()));
    }

    void cleanup()
    {
        scoped.reset();
        rec = nullptr;
    }

    // Printed in portrait set-up: the orientation message, then a sheet that carries the page in
    // landscape, upright.
    void printsLandscapeSheet()
    {
        ReadyForm ready(Other, QPageLayout::Portrait);
        HookedForm& form = ready.form;
        const int before = printed(Other);
        form.ButtonPrintClick();
        QCOMPARE(rec->messageTexts(), QStringList{QString::fromUtf8(OrientationText)});
        QVERIFY2(cups.waitForFinishedJobs(Other, before + 1), qPrintable(cups.logTail()));
        const QString fault = landscapeSheet(Other);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // SIGTERM while a box of printing is open (as dovra's end or a logout sends it): the box is
    // not answered, so nothing is printed and nothing chosen in it is taken; the program ends.
    // The orientation is landscape after the set-up only because the set-up sets it first.
    void signalAtAPrintingBoxChangesNothing_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("after");
        QTest::newRow("orientation box") << "print" << "QZ_Other portrait";
        QTest::newRow("printer set-up") << "setup" << "QZ_Other landscape";
    }
    void signalAtAPrintingBoxChangesNothing()
    {
        QFETCH(QString, box);
        QFETCH(QString, after);
        const auto jobsEver = [&] {
            if (!cups.run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")}))
                return -1;
            return int(cups.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
        };
        const int before = jobsEver();
        QVERIFY2(before >= 0, qPrintable(cups.why()));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_CUPS_SIGNAL"), box);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QString out;
        QVERIFY(qztest::waitFor(
            [&] {
                out += QString::fromLocal8Bit(p.readAllStandardOutput());
                return out.contains(QStringLiteral("ready\n")) || p.state() == QProcess::NotRunning;
            },
            20000, [] { return QStringLiteral("the box of the printing child"); }));
        QCOMPARE(out, QStringLiteral("ready\n"));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
        QCOMPARE(out, "ready\n" + after + "\n");
        QCOMPARE(jobsEver(), before);
    }

    // A queue that refuses jobs: the print error message, nothing printed. Once it takes jobs
    // again the next print goes through without a message.
    void rejectingQueue()
    {
        ReadyForm ready(Other, QPageLayout::Landscape);
        HookedForm& form = ready.form;
        const int before = printed(Other);
        QVERIFY2(cups.run(QStringLiteral("cupsreject"), {Other}), qPrintable(cups.why()));
        form.ButtonPrintClick();
        QCOMPARE(rec->messageTexts(), QStringList{QString::fromUtf8(PrintError)});
        QVERIFY(!platform::Printer().paintingActive());

        QVERIFY2(cups.run(QStringLiteral("cupsaccept"), {Other}), qPrintable(cups.why()));
        rec->clear();
        form.ButtonPrintClick();
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
        QVERIFY2(cups.waitForFinishedJobs(Other, before + 1), qPrintable(cups.logTail()));
    }

    // A paused queue holds the job: no message; it prints once the queue goes on.
    void pausedQueueHoldsTheJob()
    {
        ReadyForm ready(Other, QPageLayout::Landscape);
        HookedForm& form = ready.form;
        const int before = printed(Other);
        QVERIFY2(cups.run(QStringLiteral("cupsdisable"), {Other}), qPrintable(cups.why()));
        form.ButtonPrintClick();
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
        QVERIFY2(cups.run(QStringLiteral("lpstat"), {QStringLiteral("-o"), Other}), qPrintable(cups.why()));
        QVERIFY2(!cups.output().trimmed().isEmpty(), "the paused queue holds no job");
        QCOMPARE(printed(Other), before);
        QVERIFY2(cups.run(QStringLiteral("cupsenable"), {Other}), qPrintable(cups.why()));
        QVERIFY2(cups.waitForFinishedJobs(Other, before + 1), qPrintable(cups.logTail()));
    }

    // The queue chosen in the set-up is removed before the print: the page goes to the default
    // printer, still in landscape, without a message.
    void removedQueueFallsBackToDefault()
    {
        const QString gone = QStringLiteral("QZ_Gone");
        QVERIFY2(cups.addPdfQueue(gone), qPrintable(cups.why()));
        ReadyForm ready(Main, QPageLayout::Portrait);
        HookedForm& form = ready.form;
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<platform::PrinterSetupDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            d->printerBox()->setCurrentIndex(d->printerBox()->findText(gone));
            chosen = d->printerBox()->currentText() == gone && d->landscapeButton()->isChecked();
            d->accept();
        });
        form.btn_setupClick();
        QVERIFY(chosen);
        QCOMPARE(platform::Printer().printerName(), gone);
        QVERIFY2(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), gone}), qPrintable(cups.why()));

        const int before = printed(Main);
        form.ButtonPrintClick();
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
        QCOMPARE(platform::Printer().printerName(), Main);
        QVERIFY2(cups.waitForFinishedJobs(Main, before + 1), qPrintable(cups.logTail()));
        const QString fault = landscapeSheet(Main);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The job begun is not taken: its queue is removed, or the server stops, while the page is
    // drawn. The print error message, and the next print goes through.
    void jobNotTakenIsNotDone_data()
    {
        QTest::addColumn<bool>("stopServer");
        QTest::newRow("queue removed") << false;
        QTest::newRow("server stopped") << true;
    }
    void jobNotTakenIsNotDone()
    {
        QFETCH(bool, stopServer);
        const QString doomed = QStringLiteral("QZ_Doomed");
        QVERIFY2(cups.addPdfQueue(doomed), qPrintable(cups.why()));
        ReadyForm ready(doomed, QPageLayout::Landscape);
        HookedForm& form = ready.form;
        form.duringJob = [&] {
            if (stopServer)
                cups.stop();
            else
                QVERIFY(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), doomed}));
        };
        form.ButtonPrintClick();
        QCOMPARE(rec->messageTexts(), QStringList{QString::fromUtf8(PrintError)});
        QVERIFY(!platform::Printer().paintingActive());

        form.duringJob = nullptr;
        QVERIFY2(cups.start(), qPrintable(cups.why()));
        if (stopServer)
            QVERIFY2(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), doomed}), qPrintable(cups.why()));
        const int before = printed(Main);
        rec->clear();
        form.ButtonPrintClick();
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
        QVERIFY2(cups.waitForFinishedJobs(Main, before + 1), qPrintable(cups.logTail()));
    }

    // A server that is not running: the print error message, also on the next try.
    void stoppedServer()
    {
        ReadyForm ready(Main, QPageLayout::Landscape);
        HookedForm& form = ready.form;
        cups.stop();
        for (int attempt = 0; attempt < 2; ++attempt) {
            form.ButtonPrintClick();
            QCOMPARE(rec->messageTexts(), QStringList{QString::fromUtf8(PrintError)});
            QVERIFY(!platform::Printer().paintingActive());
            rec->clear();
        }
    }
};

QZ_TEST_MAIN_OR_CHILD(TestCups, "QZ_CUPS_SIGNAL", runSignalled)
#include "test_cups.moc"
