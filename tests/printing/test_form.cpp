// The printing form: page list, preview, messages, printing to PDF, set-up, help form, moving.
#include "printing/Tech3_32.h"
#include "printing/pr1_32.h"
#include "printing/pr2_32.h"
#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/ScreenMouse.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include "artwork/Artwork.h"

#include "platform/Printing.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/picture_button/PicBtnCtls.h"

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

namespace {

// The four pure colours of a page's quadrants. The print checks compare raster pixels against them
// with a tolerance under 12 per channel, so they must stay far apart from each other and from
// white.
const QRgb Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0), Blue = qRgb(0, 0, 255), Yellow = qRgb(255, 255, 0);

// Writes a short wave file holding 400 bytes of value 128. QVERIFY inside this void helper only
// returns from the helper on failure. The calling constructor goes on, but the failure is still
// recorded for the running test.
void writeWave(const QString& path)
{
    QVERIFY(qztest::writeFile(path, qztest::waveBytes(8000, 1, 8, QByteArray(400, char(128)))));
}

// Page n: (100 + n) x 70, four coloured quadrants; page 3 is a 1-bit page with a black border.
QImage makePage(int n)
{
    // Page 3 is 120 x 80 in Format_Mono with a two-entry colour table: index 0 is white and index
    // 1 is black. fill(0) makes it all white, then each pixel within 4 of any edge gets index 1,
    // giving a 4-pixel black border.
    if (n == 3) {
        QImage mono(120, 80, QImage::Format_Mono);
        mono.setColor(0, qRgb(255, 255, 255));
        mono.setColor(1, qRgb(0, 0, 0));
        mono.fill(0);
        for (int y = 0; y < mono.height(); ++y)
            for (int x = 0; x < mono.width(); ++x)
                if (x < 4 || y < 4 || x >= mono.width() - 4 || y >= mono.height() - 4)
                    mono.setPixel(x, y, 1);
        return mono;
    }
    // The width is 100 + n, so a loaded page shows which file it came from: page 7 is 107 wide and
    // page 12 is 112 wide, as the preview tests check.
    QImage img(100 + n, 70, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Integer halves set the quadrant borders. For page 7, 107 / 2 = 53, so columns 0-52
            // are left and 53-106 are right. Height 70 splits at row 35.
            const bool right = x >= img.width() / 2, bottom = y >= img.height() / 2;
            // Top-left is red, top-right green, bottom-left blue and bottom-right yellow. The
            // raster checks of the printed sheet expect exactly this layout.
            img.setPixel(x, y, !right && !bottom ? Red : right && !bottom ? Green : !right && bottom ? Blue : Yellow);
        }
    return img;
}

// A data folder: zvuky with the four sounds, listy with the pages.
struct DataFolder {
    // QTemporaryDir deletes the folder and its files when the DataFolder is destroyed. Each test
    // therefore declares its DataFolder before the form, so the form is destroyed first.
    QTemporaryDir dir;
    // missingPages takes page numbers 1-18 and missingSounds takes file names spelled as in the
    // list below. An entry that matches neither is simply ignored.
    explicit DataFolder(QSet<int> missingPages = {}, QStringList missingSounds = {})
    {
        QDir(dir.path()).mkpath(QStringLiteral("zvuky"));
        QDir(dir.path()).mkpath(QStringLiteral("listy"));
        // Each sound not named in missingSounds is written into zvuky. Leaving one out makes the
        // form's "sound not found" message name the file it tried to play.
        for (const char* s : {"pr_uvod.wav", "pr_iko1.wav", "pr_iko2.wav", "pr_kon.wav"})
            if (!missingSounds.contains(QLatin1String(s)))
                writeWave(dir.path() + QStringLiteral("/zvuky/") + QLatin1String(s));
        // Pages are saved as listy/list_NN.bmp, zero-padded by arg(n, 2, 10, '0'): page 5 becomes
        // list_05.bmp and page 18 becomes list_18.bmp. missingPageShowsMessage expects this exact
        // relative name in its message.
        for (int n = 1; n <= 18; ++n)
            if (!missingPages.contains(n))
                makePage(n).save(dir.path() + QStringLiteral("/listy/list_%1.bmp").arg(n, 2, 10, QLatin1Char('0')),
                                 "BMP");
    }
    // The DataFolder's temporary directory, which each test passes to the TFormPrinter
    // constructor.
    QString path() const { return dir.path(); }
};

// Page 0 is the single top-level item itself, and page n is its child n - 1. The list has one top
// item with 18 children. A page past the last child gives a null item from child().
QTreeWidgetItem* pageItem(TFormPrinter& form, int page)
{
    QTreeWidgetItem* top = form.Seznam_teskaek->topLevelItem(0);
    return page == 0 ? top : top->child(page - 1);
}

// Delivers a mouse event at once through sendEvent, with the local and global points given, so the
// drag code sees exactly the offsets a test adds and the real pointer is not involved. button is
// the button that changed; buttons are those held after the event, so moves pass NoButton with the
// held button.
void sendMouse(QWidget* w, QEvent::Type type, const QPoint& local, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Waits up to 60 s, then returns whatever standard output was read, which may be empty if the
// program failed to start or timed out. Standard error is not read, so callers check the output
// text or the exit code.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The message the form shows when printing fails. It is compared as an exact string after
// fromUtf8, so any difference in wording or accents fails the tests.
const char* const PrintError =
    "Pri tlači prišlo ku neznámej chybe. Skontrolujte, či máte tlačiareň pripravenú k tlači a že žiaden program "
    "nebráni v prístupe k tlačovému portu. Tlačiareň musí mať podporu tlače A4 na šírku. Skúste tlač po chvíľke "
    "obnoviť znovu...";

// The message shown when the printer is in portrait before the form turns it to landscape. Seeing
// it in a test tells that the switch happened.
const char* const OrientationText =
    "Orientácia programu je nastavená na výšku. Teraz program automaticky nastaví orientáciu na šírku, aby bola "
    "dosiahnutá vätšia plocha tlače.";

// A form whose footer step fails once.
class FailingFooterForm : public TFormPrinter {
public:
    using TFormPrinter::TFormPrinter;
    // true at construction, so the first print throws from the footer step. It is cleared before
    // the throw, so every later print runs the normal footer.
    bool failNext = true;

protected:
    // The footer is drawn after the job has begun and outside the picture. Throwing EPrintError
    // here checks that the form ends the job, shows the print error and leaves the printer usable.
    void PrintFooter(QPainter& p, const PrintLayout& layout) override
    {
        if (failNext) {
            failNext = false;
            throw EPrintError("footer");
        }
        TFormPrinter::PrintFooter(p, layout);
    }
};

}  // namespace

// Each test gets a fresh dialog recorder in init, which is dropped in cleanup. The shared printer
// from platform::Printer() persists between tests, so tests that depend on orientation set it
// themselves after calling printToPdf.
class TestForm : public QObject {
    Q_OBJECT

    std::unique_ptr<qztest::ScopedDialogRecorder> scoped;
    // Non-owning pointer into scoped, valid only between init and cleanup.
    qztest::DialogRecorder* rec = nullptr;
    // One folder for the whole test object. Tests that print overwrite page.pdf and raster.png
    // inside it.
    QTemporaryDir out;

    QString pdfPath() const { return out.path() + QStringLiteral("/page.pdf"); }

    // Removes the previous PDF first, so a later existence or size check proves that this print
    // wrote it. It then sends printer output to that file at 300 dpi with 0.25-inch margins on A4.
    // Orientation is left to each test.
    void printToPdf()
    {
        QFile::remove(pdfPath());
        platform::setPrinterPdfOutput(pdfPath(), 300, QMarginsF(0.25, 0.25, 0.25, 0.25));
        platform::Printer().setPageSize(QPageSize(QPageSize::A4));
    }

private slots:
    // Artwork and Tech3_32 are set up once before any form is made. A missing pdftoppm fails the
    // run instead of skipping it.
    void initTestCase()
    {
        qzInitArtwork();
        Tech3_32::Initialize();
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty());
    }

    // A fresh recorder per test keeps one test's dialogs out of the next test's checks. Empty
    // print-system callbacks undo any callbacks a previous test installed.
    void init()
    {
        scoped = std::make_unique<qztest::ScopedDialogRecorder>();
        rec = scoped->get();
        platform::setPrintSystem({});
    }

    // Also stops sending output to a PDF, so a test that prints without calling printToPdf reaches
    // the print system instead.
    void cleanup()
    {
        platform::setPrintSystem({});
        platform::setPrinterPdfOutput(QString());
        scoped.reset();
        rec = nullptr;
    }

    // The start state: 634 x 444, one top item with 18 children matching the 18 page files, the
    // top item current and expanded, rada1 shown, the preview hidden and Print disabled because no
    // page is chosen.
    void pageListAndStartState()
    {
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        QCOMPARE(form.size(), QSize(634, 444));
        QTreeWidget* tree = form.Seznam_teskaek;
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* top = tree->topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("Obrázky"));
        QCOMPARE(top->childCount(), 18);
        for (int n = 1; n <= 18; ++n)
            QCOMPARE(top->child(n - 1)->text(0), QStringLiteral("Obrázok %1").arg(n));
        QCOMPARE(tree->currentItem(), top);
        QVERIFY(top->isExpanded());
        QVERIFY(form.rada1->isVisible());
        QVERIFY(!form.ImageKCFox->isVisible());
        QVERIFY(!form.btn_print->isEnabled());
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
    }

    void choosingPagesShowsTheirPreview()
    {
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        QVERIFY(form.ImageKCFox->isVisible());
        QVERIFY(form.btn_print->isEnabled());
        QVERIFY(!form.rada1->isVisible());
        // 107 is page 7's width of 100 + 7, both in the loaded picture and in the preview widget.
        QCOMPARE(form.pagePicture().width(), 107);
        QCOMPARE(form.ImageKCFox->picture().width(), 107);

        form.Seznam_teskaek->setCurrentItem(pageItem(form, 12));
        QCOMPARE(form.pagePicture().width(), 112);

        form.Seznam_teskaek->setCurrentItem(pageItem(form, 3));  // 1-bit page
        // The 1-bit page must load at its own size of 120 x 80, not be refused.
        QCOMPARE(form.pagePicture().size(), QSize(120, 80));

        // Choosing the top item again returns to the start state: the preview is hidden, rada1 is
        // shown and Print is disabled.
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 0));
        QVERIFY(!form.ImageKCFox->isVisible());
        QVERIFY(form.rada1->isVisible());
        QVERIFY(!form.btn_print->isEnabled());
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
    }

    void missingPageShowsMessage()
    {
        // list_05.bmp is left out. Page 7 is chosen first so Print is enabled; the checks after
        // choosing page 5 then show that a failed load turns Print off again.
        DataFolder data({5});
        TFormPrinter form(data.path());
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        QVERIFY(form.btn_print->isEnabled());
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 5));
        QCOMPARE(rec->messageTexts(),
                 QStringList{QStringLiteral(
                     "Nastala chyba. Obrázek \"listy/list_05.bmp\" nie je možné načítať. Môže to byť spôsobené "
                     "chybnou inštaláciou. V prípade opakujúcich sa problémov nás prosím kontaktujte na adrese "
                     "podpora@torqteam.example. Prosím popíšte problém. Ďakujeme za pochopenie.")});
        // Unlike the start state, both the preview and rada1 are hidden after the failed load.
        QVERIFY(!form.btn_print->isEnabled());
        QVERIFY(!form.ImageKCFox->isVisible());
        QVERIFY(!form.rada1->isVisible());
    }

    void unreadablePageShowsMessage()
    {
        DataFolder data;
        const QString page = data.path() + QStringLiteral("/listy/list_09.bmp");
        QFile f(page);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file begins with "BM" like a BMP header but holds no picture. The message must quote
        // the absolute path in double quotes.
        f.write("BMnot a picture");
        f.close();
        TFormPrinter form(data.path());
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 9));
        QCOMPARE(rec->messageTexts().size(), 1);
        QVERIFY(rec->messageTexts().first().contains(QLatin1Char('"') + page + QLatin1Char('"')));
        QVERIFY(!form.btn_print->isEnabled());
    }

    // A page cut short is refused like an unreadable one, not previewed half black.
    void truncatedPageShowsMessage()
    {
        DataFolder data;
        const QString page = data.path() + QStringLiteral("/listy/list_10.bmp");
        QFile f(page);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Cutting the file to two thirds keeps its header and shortens its pixel data. The load
        // must be refused and reported, not shown with a black remainder.
        QVERIFY(f.resize(f.size() * 2 / 3));
        f.close();
        TFormPrinter form(data.path());
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 10));
        QCOMPARE(rec->messageTexts().size(), 1);
        QVERIFY(rec->messageTexts().first().startsWith(QStringLiteral("Nastala chyba. Obrázek \"") + page + '"'));
        QVERIFY(!form.btn_print->isEnabled());
        QVERIFY(!form.ImageKCFox->isVisible());
    }

    // A data folder typed at the prompt serves the pages as well as the sounds.
    void typedDataFolderServesPages()
    {
        DataFolder data;
        // The program folder holds no zvuky, so the constructor reports this and asks for a data
        // folder. answerInput supplies the typed reply in advance.
        QTemporaryDir program;  // no zvuky, no listy
        rec->answerInput(data.path());
        TFormPrinter form(program.path());
        // Exactly two calls are expected: the location error, then the input box.
        QCOMPARE(rec->calls.size(), 2);
        QCOMPARE(rec->calls[0].text, QStringLiteral(
            "Chyba umiestnenia programu (v miestnom programe nebol nájdený adresár ZVUKY) vrenko.EXE."));
        QCOMPARE(rec->calls[1].kind, qztest::DialogCall::InputBox);
        // After the reply, DataPath is the typed folder, while the current directory stays the
        // program folder. canonicalPath is compared because a temporary path may go through
        // symbolic links.
        QCOMPARE(Tech3_32::DataPath, data.path());
        QCOMPARE(QDir::currentPath(), QDir(program.path()).canonicalPath());
        rec->clear();
        form.Show();
        // Page 7 comes from the typed folder, since the program folder has no listy; width 107
        // proves it was loaded.
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
        QVERIFY(form.ImageKCFox->isVisible());
        QCOMPARE(form.pagePicture().width(), 107);
    }

    // A program folder that cannot be made current is reported; the form is still made.
    void unusableProgramFolderIsReported()
    {
        const QString before = QDir::currentPath();
        // The folder does not exist, so it cannot be made current.
        TFormPrinter form(QStringLiteral("/nonexistent-qz-program-folder"));
        QCOMPARE(rec->calls.size(), 1);
        QCOMPARE(rec->calls[0].type, platform::MsgType::Error);
        QVERIFY(rec->calls[0].text.contains(QStringLiteral("/nonexistent-qz-program-folder")));
        // The current directory is unchanged and DataPath still takes the given path. Show still
        // works, so a failed location does not stop the form.
        QCOMPARE(QDir::currentPath(), before);
        QCOMPARE(Tech3_32::DataPath, QStringLiteral("/nonexistent-qz-program-folder"));
        form.Show();
        QVERIFY(form.isVisible());
        QVERIFY(form.rada1->isVisible());
    }

    void missingSoundIsReported()
    {
        // The missing-sound report is only tested when sound can play at all.
        if (!Tech3_32::SoundAvailable)
            QZ_CANNOT_RUN("no wave device");
        // pr_uvod.wav is left out, and showing the form alone reports it.
        DataFolder data({}, {QStringLiteral("pr_uvod.wav")});
        TFormPrinter form(data.path());
        form.Show();
        QCOMPARE(rec->messageTexts(),
                 QStringList{QStringLiteral("Nenalezen zvuk: ") + data.path() + QStringLiteral("/zvuky/pr_uvod.wav")});
        QCOMPARE(rec->calls.first().type, platform::MsgType::Error);

        rec->clear();
        // EffectsEnabled is global. While it is false, playing even a missing file reports
        // nothing. It is set back at once so later tests are unaffected.
        Tech3_32::EffectsEnabled = false;
        Tech3_32::PlaySoundFile(data.path() + QStringLiteral("/zvuky/pr_uvod.wav"), 1);
        Tech3_32::EffectsEnabled = true;
        QVERIFY(rec->calls.isEmpty());
    }

    // Resting on a button plays its sound once, on the fourth tick after entering.
    void hoverPlaysSoundOnce()
    {
        if (!Tech3_32::SoundAvailable)
            QZ_CANNOT_RUN("no wave device");
        // pr_iko2.wav is left out, so the "not found" message shows which sound the hover played.
        DataFolder data({}, {QStringLiteral("pr_iko2.wav")});  // the missing file names what was played
        TFormPrinter form(data.path());
        form.Show();
        rec->clear();
        // Waiting until the hover timer rests makes the tick count start from entering the button.
        QZ_TRY_VERIFY(form.popisovac->resting());  // nothing hovered: the timer rests
        form.btn_setupMouseEnter();
        // Entering the set-up button sets HoverCode to 3. It falls back to 0 once the sound has
        // played, which must happen within 3 s.
        QCOMPARE(form.HoverCode, 3);
        QZ_TRY_COMPARE_WITH_TIMEOUT(form.HoverCode, 0, 3000);
        QCOMPARE(rec->messageTexts(),
                 QStringList{QStringLiteral("Nenalezen zvuk: ") + data.path() + QStringLiteral("/zvuky/pr_iko2.wav")});
        form.btn_setupMouseExit();

        // Leaving before the fourth tick plays nothing.
        rec->clear();
        // The second half drives the timer by hand: two ticks, leave, then two more. That is four
        // ticks, but with a leave in between, so nothing plays and popisovacTag stays 0. The tag
        // is zeroed first so the count starts from a known value.
        form.popisovacTag = 0;
        form.btn_setupMouseEnter();
        form.popisovacTimer();
        form.popisovacTimer();
        form.btn_setupMouseExit();
        form.popisovacTimer();
        form.popisovacTimer();
        QCOMPARE(form.popisovacTag, 0);
        QVERIFY(rec->calls.isEmpty());
    }

    // With the exit button's sound missing and the pointer resting on the button: one box, none
    // more while it is up or after it, however long the pointer rests.
    void missingHoverSoundGivesOneBox()
    {
        if (!Tech3_32::SoundAvailable)
            QZ_CANNOT_RUN("no wave device");
        DataFolder data({}, {QStringLiteral("pr_kon.wav")});
        // The recorder is set before the form is made. onCall below closes each box with Return,
        // so a box stays up while ticks pass.
        rec->runModal(-1);
        qztest::ScreenMouse mouse;
        TFormPrinter form(data.path());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A second 100 ms timer measures time in the hover timer's ticks.
        platform::TTimer probe(nullptr, 100);  // as often as the hover timer ticks
        int ticks = 0, mostBoxes = 0;
        probe.OnTimer = [&] { ++ticks; };
        // Keeps each box up for 5 ticks and records the most message boxes open at once. A hover
        // that fired again during the box would stack a second one and raise mostBoxes to 2.
        rec->onCall = [&](const qztest::DialogCall&) {
            const int until = ticks + 5;
            platform::waitUntil([&] { return ticks >= until; }, 5000);
            mostBoxes = std::max(mostBoxes, qztest::openMessageBoxes());
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        };
        // The real pointer is moved to the exit button's centre, which gives HoverCode 4.
        mouse.move(qztest::ScreenMouse::centre(form.btn_konec));
        QCOMPARE(form.HoverCode, 4);
        // Waits until a box was shown and closed, then 10 more ticks with the pointer still
        // resting, to prove that no second box follows.
        QZ_TRY_VERIFY(!rec->calls.isEmpty() && !QApplication::activeModalWidget());
        const int until = ticks + 10;
        QZ_TRY_VERIFY(ticks >= until);
        QCOMPARE(rec->messageTexts(),
                 QStringList{QStringLiteral("Nenalezen zvuk: ") + data.path() + QStringLiteral("/zvuky/pr_kon.wav")});
        QCOMPARE(mostBoxes, 1);
        QCOMPARE(form.HoverCode, 0);
    }

    // Printed to PDF through the real print routine, then rasterised.
    void printsLandscapePageToPdf()
    {
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        printToPdf();
        // A portrait printer makes the form show the orientation message and switch to landscape
        // before printing.
        platform::Printer().setPageOrientation(QPageLayout::Portrait);
        form.ButtonPrintClick();
        QCOMPARE(rec->messageTexts(), QStringList{QString::fromUtf8(OrientationText)});
        QVERIFY(!platform::Printer().paintingActive());

        // pdfinfo must show one page, A4 landscape in points (842 x 595, allowing a fractional
        // 841.x) and the job title.
        const QString info = run(QStringLiteral("pdfinfo"), {pdfPath()});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+(841\\.\\d+|842) x 595(\\.\\d+)? pts"))),
                 qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Reruzurovura - QZ 4\\n"))), qPrintable(info));
        const QString text = run(QStringLiteral("pdftotext"), {pdfPath(), QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Reruzurovura - QZ 4 - (c) Torq Team")), qPrintable(text));

        // The raster: 300 dpi, so one device pixel is one raster pixel; the printable area
        // starts 0.25 inch (75 pixels) in.
        const QString base = out.path() + QStringLiteral("/raster");
        int rc = -1;
        // Rendering at 300 dpi with anti-aliasing off for text and vectors keeps the frame lines
        // solid black. The output is base.png.
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-aa"), QStringLiteral("no"),
             QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
             pdfPath(), base},
            &rc);
        QCOMPARE(rc, 0);
        const QImage raster = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!raster.isNull());
        QVERIFY(raster.width() > raster.height());
        // A4 landscape at 300 dpi is 11.69 x 8.27 inches, which gives 3508 x 2480 pixels; one
        // pixel is allowed for rounding.
        QVERIFY(qAbs(raster.width() - 3508) <= 1 && qAbs(raster.height() - 2480) <= 1);

        // W and H are the printer's device size in pixels. ComputePrintLayout gives the frame,
        // picture and footer positions that the checks below test against.
        const int W = platform::Printer().width(), H = platform::Printer().height();
        QCOMPARE(platform::Printer().logicalDpiX(), 300);
        const PrintLayout l = ComputePrintLayout(W, H, 300, 300);
        // The printable area starts 0.25 inch in, and 0.25 x 300 = 75 raster pixels; all points
        // below are relative to it.
        const int ox = 75, oy = 75;
        // A pixel counts as ink when its grey value is below 128.
        auto ink = [&](int x, int y) { return qGray(raster.pixel(ox + x, oy + y)) < 128; };
        auto near = [&](int x, int y, QRgb want) {
            const QRgb c = raster.pixel(ox + x, oy + y);
            return qAbs(qRed(c) - qRed(want)) < 12 && qAbs(qGreen(c) - qGreen(want)) < 12 &&
                   qAbs(qBlue(c) - qBlue(want)) < 12;
        };
        // Frame on the printable area's edges (one pixel may fall either side).
        auto frameAt = [&](int x, int y, int dx, int dy) { return ink(x, y) || ink(x + dx, y + dy); };
        // Samples the top edge every 37 pixels, from 20 to W - 20. The bottom edge is checked only
        // in its outer quarters.
        for (int x = 20; x < W - 20; x += 37) {
            QVERIFY2(frameAt(x, 0, 0, 1), qPrintable(QString("top %1").arg(x)));
            if (x < W / 4 || x > 3 * W / 4)
                QVERIFY2(frameAt(x, H - 1, 0, -1), qPrintable(QString("bottom %1").arg(x)));
        }
        for (int y = 20; y < H - 20; y += 37) {
            QVERIFY2(frameAt(0, y, 1, 0), qPrintable(QString("left %1").arg(y)));
            QVERIFY2(frameAt(W - 1, y, -1, 0), qPrintable(QString("right %1").arg(y)));
        }
        // Nothing outside the printable area.
        QCOMPARE(raster.pixel(ox / 2, oy / 2), qRgb(255, 255, 255));
        // White between the frame and the picture.
        QVERIFY(near(l.left / 2, H / 2, qRgb(255, 255, 255)));
        // White is expected halfway between the top of the area and l.top.
        QVERIFY(near(W / 2, l.top / 2, qRgb(255, 255, 255)));
        // The picture, stretched to its rectangle: the corners' colours, inset by 3 pixels.
        const QRect r = l.picture();
        // Each corner is sampled 3 pixels in, so an edge pixel of the scaled picture does not
        // decide the result.
        QVERIFY(near(r.left() + 3, r.top() + 3, Red));
        QVERIFY(near(r.right() - 3, r.top() + 3, Green));
        QVERIFY(near(r.left() + 3, r.bottom() - 3, Blue));
        QVERIFY(near(r.right() - 3, r.bottom() - 3, Yellow));
        // 3 pixels outside the picture on the left, right and top must be white.
        QVERIFY(near(r.left() - 3, r.center().y(), qRgb(255, 255, 255)));
        QVERIFY(near(r.right() + 3, r.center().y(), qRgb(255, 255, 255)));
        QVERIFY(near(r.center().x(), r.top() - 3, qRgb(255, 255, 255)));
        // Quadrant borders where stretching without the aspect puts them.
        // (page 7 is 107 x 70: its colours change after 53 columns and 35 rows)
        const int xb = r.left() + r.width() * 53 / 107, yb = r.top() + r.height() * 35 / 70;
        // The quadrant borders fall at 53/107 of the width and 35/70 of the height, each axis
        // scaled on its own. Sampling 6 pixels either side allows for rounding.
        QVERIFY(near(xb - 6, yb - 6, Red));
        QVERIFY(near(xb + 6, yb - 6, Green));
        QVERIFY(near(xb - 6, yb + 6, Blue));
        QVERIFY(near(xb + 6, yb + 6, Yellow));
        // Footer ink centred under the picture.
        int minX = W, maxX = -1;
        // Scans below the picture and inside the outer frame pixels to find the horizontal extent
        // of the footer ink.
        for (int y = r.bottom() + 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x)
                if (ink(x, y)) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        QVERIFY(maxX > minX);
        // The left gap (minX) and right gap (W - 1 - maxX) may differ by less than the footer
        // height, so the footer counts as centred.
        QVERIFY2(qAbs(minX - (W - 1 - maxX)) < l.footerHeight, qPrintable(QString("%1 %2").arg(minX).arg(maxX)));

        // Printing again: the orientation stays landscape, no message.
        rec->clear();
        // The printer is now landscape, so a second print shows no message and writes the file
        // again.
        form.ButtonPrintClick();
        QVERIFY(rec->calls.isEmpty());
        QVERIFY(QFile::exists(pdfPath()));
    }

    void landscapePrinterGivesNoMessage()
    {
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        // The 1-bit page goes through the same print path.
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 3));
        printToPdf();
        platform::Printer().setPageOrientation(QPageLayout::Landscape);
        form.ButtonPrintClick();
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
        QVERIFY(QFileInfo(pdfPath()).size() > 0);
    }

    // A failure after the job began, outside the picture, ends the job: the next print works.
    void failedJobIsEnded()
    {
        DataFolder data;
        FailingFooterForm form(data.path());
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        printToPdf();
        platform::Printer().setPageOrientation(QPageLayout::Landscape);
        // The footer throws on this first print, after the job has begun.
        form.ButtonPrintClick();
        QCOMPARE(rec->messageTexts(), QStringList{QString::fromUtf8(PrintError)});
        // The job was ended despite the throw, so the printer is not left painting.
        QVERIFY(!platform::Printer().paintingActive());

        rec->clear();
        // The PDF is removed, so the text check reads only the second print.
        QFile::remove(pdfPath());
        form.ButtonPrintClick();
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
        const QString text = run(QStringLiteral("pdftotext"), {pdfPath(), QStringLiteral("-")});
        QVERIFY(text.contains(QStringLiteral("Reruzurovura - QZ 4")));
    }

    // The spooler does not take the job: the print error message. A paused queue holds it: no message.
    void refusedJobShowsPrintError_data()
    {
        // The three refusal texts come back from the print system's third callback. An empty text
        // stands for a queue that holds the job, so no message is expected for it.
        QTest::addColumn<QString>("refusal");
        QTest::newRow("queue rejects jobs") << QStringLiteral("The printer or class is not accepting jobs.");
        QTest::newRow("queue deleted") << QStringLiteral("The printer or class does not exist.");
        QTest::newRow("spooler stopped") << QStringLiteral("Connection refused");
        QTest::newRow("paused queue holds the job") << QString();
    }
    void refusedJobShowsPrintError()
    {
        QFETCH(QString, refusal);
        int asked = 0;
        // Only the third callback is set. It counts how often the form asks, and returns the
        // refusal captured by reference.
        platform::setPrintSystem({{}, {}, [&] {
                                      ++asked;
                                      return refusal;
                                  }});
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        printToPdf();
        platform::Printer().setPageOrientation(QPageLayout::Landscape);
        form.ButtonPrintClick();
        // The form asks once for each print.
        QCOMPARE(asked, 1);
        QCOMPARE(rec->messageTexts(),
                 refusal.isEmpty() ? QStringList() : QStringList{QString::fromUtf8(PrintError)});
        QVERIFY(!platform::Printer().paintingActive());

        // Once the spooler takes jobs again, the next print goes through without a message.
        refusal.clear();
        rec->clear();
        // refusal was cleared above, and the lambda reads it by reference, so this print is taken.
        // asked becomes 2.
        form.ButtonPrintClick();
        QCOMPARE(asked, 2);
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
    }

    // Without a printer the next print asks for the default printer again (one may have been
    // added meanwhile); printing into a file does not.
    void eachPrintLooksForTheDefaultPrinter()
    {
        // Skipped on machines with real printers, where the print would reach one.
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QZ_CANNOT_RUN("this machine has printers; printing would reach one");
        QStringList installed;
        QString standard;
        int asked = 0;
        // The first callback lists installed printers and the second names the default, counting
        // each time it is asked. Both start empty.
        platform::setPrintSystem({[&] { return installed; }, [&] {
                                      ++asked;
                                      return standard;
                                  }, {}});
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        // No default printer, so the print fails with the print error.
        form.ButtonPrintClick();
        QCOMPARE(asked, 1);
        QCOMPARE(rec->messageTexts(), QStringList{QString::fromUtf8(PrintError)});

        installed = {QStringLiteral("Nová")};
        standard = installed.first();
        rec->clear();
        form.ButtonPrintClick();
        // After a printer is added, asked reaching 2 shows that the default is looked up again and
        // not remembered from the first try.
        QCOMPARE(asked, 2);

        printToPdf();
        rec->clear();
        form.ButtonPrintClick();
        // With output going to a file, the default printer is not asked for; asked stays 2.
        QCOMPARE(asked, 2);
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
    }

    void noPrinter()
    {
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QZ_CANNOT_RUN("this machine has printers; printing would reach one");
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        // With no printers, set-up shows its message instead of the dialog, and the orientation
        // stays landscape.
        form.btn_setupClick();
        QCOMPARE(rec->messageTexts(),
                 QStringList{QStringLiteral(
                     "Nastavenie tlačiarne pre tlačenie vyfarbovačiek nie je možné spustiť. Pravdepodobne nemáte "
                     "nainštalovanú  žiadnu tlačiareň, alebo na tlačiarni máte nejaký hardwarový, alebo softwarový "
                     "konflikt. Ďaľšie informácie hľadajte v dokumentácii výrobcu. V prípade opakujúcich sa "
                     "problémov nás prosím kontaktujte na adrese podpora@torqteam.example spolu s popisom "
                     "problému. Ďakujeme za pochopenie.")});
        QCOMPARE(platform::Printer().pageLayout().orientation(), QPageLayout::Landscape);

        rec->clear();
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        form.ButtonPrintClick();
        QCOMPARE(rec->messageTexts(), QStringList{QString::fromUtf8(PrintError)});
        QVERIFY(!platform::Printer().paintingActive());
        QCOMPARE(platform::Printer().pageLayout().orientation(), QPageLayout::Landscape);

        // The failed start leaves the printer usable: once output has somewhere to go, it prints.
        rec->clear();
        printToPdf();
        // After the failed print, sending output to a file is enough for the next print to
        // succeed.
        QCOMPARE(platform::Printer().outputFileName(), pdfPath());
        form.ButtonPrintClick();
        QVERIFY2(rec->calls.isEmpty(), qPrintable(rec->texts().join('\n')));
        QVERIFY(QFileInfo(pdfPath()).size() > 0);
    }

    void setupDialogAppliesChoices()
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageOrientation(QPageLayout::Portrait);
        // The dialog works on the given printer with the given names. Nothing changes on the
        // printer until apply() is called.
        platform::PrinterSetupDialog dialog(printer, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
        QCOMPARE(dialog.printerBox()->count(), 2);
        QVERIFY(dialog.portraitButton()->isChecked());
        QVERIFY(dialog.paperBox()->count() > 0);
        // A5 is found by the name QPageSize gives it.
        const int a5 = dialog.paperBox()->findText(QPageSize(QPageSize::A5).name());
        QVERIFY(a5 >= 0);
        dialog.paperBox()->setCurrentIndex(a5);
        dialog.landscapeButton()->setChecked(true);
        dialog.apply();
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
        QVERIFY(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
    }

    void setupDialogRunsForInstalledPrinters()
    {
        // A single installed printer, Alpha: the dialog must preselect it with landscape checked.
        platform::setPrintSystem({[] { return QStringList{QStringLiteral("Alpha")}; }, {}, {}});
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        bool seen = false;
        // singleShot(0) runs inside the dialog's modal loop. reject is queued, so the dialog
        // closes after this lambda returns and btn_setupClick can return.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<platform::PrinterSetupDialog*>(QApplication::activeModalWidget());
            seen = d && d->printerBox()->currentText() == QStringLiteral("Alpha") && d->landscapeButton()->isChecked();
            if (QApplication::activeModalWidget())
                QMetaObject::invokeMethod(QApplication::activeModalWidget(), "reject", Qt::QueuedConnection);
        });
        form.btn_setupClick();
        QVERIFY(seen);
        QVERIFY(rec->calls.isEmpty());
    }

    void helpFormOpensWithF1AndCloses()
    {
        DataFolder data;
        TFormPrinter form(data.path());
        Tform_about about;
        // form_about is a global pointer that the form uses for F1. It is pointed at this local
        // object and reset to null at the end, before about is destroyed.
        form_about = &about;
        form.Show();
        QCOMPARE(about.size(), QSize(522, 370));
        QVERIFY(about.Memo1->isReadOnly());
        QVERIFY(about.Memo1->toPlainText().contains(QStringLiteral("Vytisknout obrázek")));
        bool shown = false;
        // Runs inside the modal loop opened by F1, checks that the help form is visible and modal,
        // and closes it.
        QTimer::singleShot(0, [&] {
            shown = about.isVisible() && about.isModal();
            about.btn_konecClick();
        });
        QTest::keyClick(&form, Qt::Key_F1);
        QVERIFY(shown);
        QVERIFY(!about.isVisible());

        // Escape closes it too.
        QTimer::singleShot(0, [&] { QTest::keyClick(&about, Qt::Key_Escape); });
        QTest::keyClick(&form, Qt::Key_F1);
        QVERIFY(!about.isVisible());
        QVERIFY(form.isVisible());
        form_about = nullptr;
    }

    void escapeCloses()
    {
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        QVERIFY(form.isVisible());
        QTest::keyClick(&form, Qt::Key_Escape);
        // Closing may be deferred, so the check waits up to 2 s.
        QZ_TRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 2000);
    }

    // Without the window system's move the form follows the mouse by hand; a click on a
    // page selects it without moving the form.
    void dragMovesWindowClickSelects()
    {
        DataFolder data;
        TFormPrinter form(data.path());
        form.Show();
        const QPoint start = form.pos();

        // (300, 60) is a point on Panel1 that has no child, so the press goes to the panel itself.
        const QPoint local(300, 60);  // the panel, between the buttons
        QCOMPARE(form.Panel1->childAt(local), nullptr);
        const QPoint g0 = form.Panel1->mapToGlobal(local);
        sendMouse(form.Panel1, QEvent::MouseButtonPress, local, g0, Qt::LeftButton, Qt::LeftButton);
        sendMouse(form.Panel1, QEvent::MouseMove, local + QPoint(20, 10), g0 + QPoint(20, 10), Qt::NoButton,
                  Qt::LeftButton);
        sendMouse(form.Panel1, QEvent::MouseMove, local + QPoint(40, 25), g0 + QPoint(40, 25), Qt::NoButton,
                  Qt::LeftButton);
        sendMouse(form.Panel1, QEvent::MouseButtonRelease, local + QPoint(40, 25), g0 + QPoint(40, 25),
                  Qt::LeftButton, Qt::NoButton);
        // The form moves by the total offset of the moves, (40, 25).
        QCOMPARE(form.pos(), start + QPoint(40, 25));

        // The preview drags as well.
        form.Seznam_teskaek->setCurrentItem(pageItem(form, 7));
        const QPoint moved = form.pos();
        const QPoint pl(50, 50);
        const QPoint pg = form.ImageKCFox->mapToGlobal(pl);
        // A drag with the right button on the preview moves the form as well.
        sendMouse(form.ImageKCFox, QEvent::MouseButtonPress, pl, pg, Qt::RightButton, Qt::RightButton);
        sendMouse(form.ImageKCFox, QEvent::MouseMove, pl + QPoint(-30, 5), pg + QPoint(-30, 5), Qt::NoButton,
                  Qt::RightButton);
        sendMouse(form.ImageKCFox, QEvent::MouseButtonRelease, pl + QPoint(-30, 5), pg + QPoint(-30, 5),
                  Qt::RightButton, Qt::NoButton);
        QCOMPARE(form.pos(), moved + QPoint(-30, 5));

        // A click on a page selects it and leaves the form where it is.
        const QPoint here = form.pos();
        QWidget* vp = form.Seznam_teskaek->viewport();
        const QPoint itemPoint = form.Seznam_teskaek->visualItemRect(pageItem(form, 4)).center();
        // A plain click on page 4 selects it and must not move the form. Width 104 shows that page
        // 4 was loaded.
        QTest::mouseClick(vp, Qt::LeftButton, {}, itemPoint);
        QCOMPARE(form.Seznam_teskaek->currentItem(), pageItem(form, 4));
        QCOMPARE(form.pos(), here);
        QCOMPARE(form.pagePicture().width(), 104);

        // A press-drag on the list moves the form once past the drag distance.
        const QPoint ig = vp->mapToGlobal(itemPoint);
        // Press, then moves of 30 and 50 pixels. The form ends up 50 to the right, the full
        // offset, and the selection stays on page 4.
        sendMouse(vp, QEvent::MouseButtonPress, itemPoint, ig, Qt::LeftButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseMove, itemPoint + QPoint(30, 0), ig + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseMove, itemPoint + QPoint(50, 0), ig + QPoint(50, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseButtonRelease, itemPoint + QPoint(50, 0), ig + QPoint(50, 0), Qt::LeftButton,
                  Qt::NoButton);
        QCOMPARE(form.pos(), here + QPoint(50, 0));
        QCOMPARE(form.Seznam_teskaek->currentItem(), pageItem(form, 4));
    }
};

QZ_TEST_MAIN(TestForm)
#include "test_form.moc"
