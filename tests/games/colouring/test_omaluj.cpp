// TFORM_Kresl: colouring clicks, fills kept between visits and runs, picture turning, clear, the
// palette's showing and hiding, the brush glyph, the crayon cursor and the hover speech.
#include "StoreLock.h"
#include "artwork/Artwork.h"
#include "games/colouring/Omaluj.h"
#include "games/colouring/OmalujFills.h"
#include "games/colouring/Pastel.h"
#include "platform/Cursors.h"
#include "platform/Registry.h"
#include "platform/Timer.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"
#include "support/DemoData.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"
#include "support/ScreenMouse.h"
#include "games/MissingSound.h"

#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

// Outline n: a frame, a circle, an ellipse (one-pixel lines), a diagonal ground line and a number
// of small squares that tells the pictures apart.
QImage outline(int n)
{
    QImage img(640, 424, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(0, 0, 639, 423);
    p.drawEllipse(QPoint(100, 100), 60, 60);
    p.drawEllipse(QPoint(400, 120), 120, 50);
    p.drawLine(0, 300, 639, 380);
    for (int i = 0; i < n; ++i)
        p.drawRect(600 - 12 * i, 10, 8, 8);
    return img;
}

int differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

QRgb rgbAt(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

QRgb crayonRgb(int i)
{
    const auto& c = Tpastelky::Palette[std::size_t(i)];
    return (QRgb(c.r) << 16) | (QRgb(c.g) << 8) | c.b;
}

// Child mode: QZ_OMALUJ_CLICKS="x,y,crayon;..." colours picture 1 with those clicks in a form of
// its own over the data folder QZ_DATA, waits until the store holds them, saves the drawing to
// QZ_OMALUJ_SHOT, says "ready" and waits to be killed.
int runColouringChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    qzInitArtwork();
    DataPath = qEnvironmentVariable("QZ_DATA");
    MusicEnabled = false;
    EffectsEnabled = false;
    SoundAvailable = false;
    qztest::ScopedDialogRecorder rec;
    TFORM_Kresl f;
    for (const QString& click : qEnvironmentVariable("QZ_OMALUJ_CLICKS").split(';', Qt::SkipEmptyParts)) {
        const QStringList v = click.split(',');
        f.pastelky1->SetForegroundIndex(v.value(2).toInt());
        f.BMP_plochaMouseDown(Qt::LeftButton, {}, v.value(0).toInt(), v.value(1).toInt());
    }
    f.FlushFills();
    if (!f.Canvas().save(qEnvironmentVariable("QZ_OMALUJ_SHOT"), "PNG"))
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

}  // namespace

class TestOmaluj : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void colouringSurvivesClosingAndANewRun();
    void modalShowingColoursAndEscSaves();
    void clicksOnOutlineOrSameColourRecordNothing();
    void turningPicturesSavesAndWraps();
    void clearThenNextRemovesStoredFills();
    void missingOutlineLeavesStoredFillsAlone();
    void secondSaveLosesNothing();
    void closeFromOutsideSaves();
    void brushGlyphAndCrayonCursor();
    void paletteShowsAndHides();
    void hoverSpeechOncePerButton();
    void colouredByMouseWithAHintMissing_data();
    void colouredByMouseWithAHintMissing();
    void crashThenRestartShowsThePictureOnScreen_data();
    void crashThenRestartShowsThePictureOnScreen();
    void fillsAppendedAfterASaveAllLoad();
    void storedRecordsStayBoundedWithoutASave();
    void fillRightAfterOpeningOrClearing();
    void negativeCountLeftUntilThePictureChanges();

private:
    QTemporaryDir dir_;
    QString data_;
};

void TestOmaluj::initTestCase()
{
    QVERIFY(dir_.isValid());
    qzInitArtwork();
    QString error;
    QVERIFY2(qztest::writeDemoData(dir_.path(), {QStringLiteral("_kelvo/kurzory/")}, &error), qPrintable(error));
    data_ = dir_.path() + QStringLiteral("/_kelvo");
    QVERIFY(QDir().mkpath(data_ + QStringLiteral("/SERIE1")));
    for (int n = 1; n <= 18; ++n) {
        const QString nn = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        QVERIFY(outline(n).save(data_ + QStringLiteral("/SERIE1/om_o1_") + nn + QStringLiteral(".BMP"), "BMP"));
        QImage model = outline(n);
        QPainter(&model).fillRect(60, 60, 20, 20, Qt::red);
        QVERIFY(model.save(data_ + QStringLiteral("/SERIE1/om_b1_") + nn + QStringLiteral(".BMP"), "BMP"));
    }
    DataPath = data_;
    MusicEnabled = false;
    EffectsEnabled = false;
    SoundAvailable = false;
}

void TestOmaluj::init()
{
    platform::TRegistry reg;
    reg.DeleteKey(QStringLiteral("Software\\Torq Team\\QZ4\\Vyplne - Omalovanky"));
    EffectsEnabled = false;
    SoundAvailable = false;
}

void TestOmaluj::colouringSurvivesClosingAndANewRun()
{
    qztest::ScopedDialogRecorder rec;
    auto* f = new TFORM_Kresl;
    QCOMPARE(f->PictureNo, 1);
    QCOMPARE(f->pastelky1->ForegroundIndex(), 6);
    QCOMPARE(differing(f->Canvas(), outline(1)), 0);
    f->BMP_plochaMouseDown(Qt::LeftButton, {}, 100, 100);
    QCOMPARE(rgbAt(f->Canvas(), 100, 100), crayonRgb(6));
    QCOMPARE(rgbAt(f->Canvas(), 100, 170), 0xFFFFFFu);  // the circle holds the fill
    f->pastelky1->SetForegroundIndex(15);
    f->BMP_plochaMouseDown(Qt::LeftButton, {}, 400, 120);
    f->BMP_plochaMouseDown(Qt::RightButton, {}, 90, 80);  // the circle again, any button
    f->pastelky1->SetForegroundIndex(22);
    f->BMP_plochaMouseDown(Qt::LeftButton, {}, 5, 400);
    QCOMPARE(f->Seznam_Vyplni,
             (QStringList{QStringLiteral("100,100,9811959"), QStringLiteral("400,120,2298592"),
                          QStringLiteral("90,80,2298592"), QStringLiteral("5,400,15848365")}));
    const QImage shown = f->Canvas();
    f->FlushFills();
    {  // each fill is stored as it is made: a crash now would lose nothing
        TFORM_Kresl crashedBefore;
        QCOMPARE(differing(crashedBefore.Canvas(), shown), 0);
    }
    f->BTN_KonecClick();
    delete f;
    QCOMPARE(omaluj::LoadFills(1, 1).size(), 3);  // the first circle fill was painted over

    TFORM_Kresl again;
    QCOMPARE(differing(again.Canvas(), shown), 0);
    QCOMPARE(again.Seznam_Vyplni.size(), 3);

    // A new run reads the store afresh from its file.
    const QString copy = dir_.filePath(QStringLiteral("run2.reg"));
    QVERIFY(QFile::copy(platform::TRegistry::storeFilePath(), copy));
    platform::TRegistry::setStoreFile(copy);
    {
        TFORM_Kresl run2;
        QCOMPARE(differing(run2.Canvas(), shown), 0);
    }
    platform::TRegistry::setStoreFile(QString());
    QVERIFY(rec->calls.isEmpty());
}

void TestOmaluj::modalShowingColoursAndEscSaves()
{
    auto* f = new TFORM_Kresl;
    QTimer::singleShot(0, f, [f] {
        QTest::mouseClick(f->BMP_plocha, Qt::LeftButton, {}, QPoint(400, 120));
        QTest::keyClick(f, Qt::Key_Escape);
    });
    f->ShowModal();
    QCOMPARE(rgbAt(f->Canvas(), 400, 120), crayonRgb(6));
    delete f;
    QCOMPARE(omaluj::LoadFills(1, 1), QStringList{QStringLiteral("400,120,9811959")});
}

void TestOmaluj::clicksOnOutlineOrSameColourRecordNothing()
{
    TFORM_Kresl f;
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 160, 100);  // on the circle's line
    QVERIFY(f.Seznam_Vyplni.isEmpty());
    QCOMPARE(differing(f.Canvas(), outline(1)), 0);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 100, 100);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 110, 90);  // already this colour
    QCOMPARE(f.Seznam_Vyplni.size(), 1);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, -3, 900);  // outside: ignored
    QCOMPARE(f.Seznam_Vyplni.size(), 1);
    // A click on the shown model colours the drawing under it.
    f.BTN_VzorClick();
    QVERIFY(f.BMP_vzor->isVisibleTo(&f));
    QTest::mouseClick(f.BMP_vzor, Qt::LeftButton, {}, QPoint(5, 400));
    QCOMPARE(rgbAt(f.Canvas(), 5, 400), crayonRgb(6));
    f.BTN_VzorMouseExit();
    QVERIFY(!f.BMP_vzor->isVisibleTo(&f));
}

void TestOmaluj::turningPicturesSavesAndWraps()
{
    qztest::ScopedDialogRecorder rec;  // a picture past either end would be reported missing
    TFORM_Kresl f;
    f.FormActivate();  // the first showing
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 100, 100);
    f.BTN_vlevoClick();
    QCOMPARE(f.PictureNo, 18);
    QCOMPARE(differing(f.Canvas(), outline(18)), 0);
    QCOMPARE(omaluj::LoadFills(1, 1).size(), 1);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 400, 120);
    // A later activation (a message box closed) keeps the picture and its colouring.
    f.FormActivate();
    QCOMPARE(f.PictureNo, 18);
    QCOMPARE(f.Seznam_Vyplni.size(), 1);
    int key = platform::VK_RIGHT;  // the key works like the button
    f.FormKeyDown(key, {});
    QCOMPARE(f.PictureNo, 1);
    QCOMPARE(omaluj::LoadFills(1, 18).size(), 1);
    QCOMPARE(rgbAt(f.Canvas(), 100, 100), crayonRgb(6));
    QCOMPARE(f.Seznam_Vyplni.size(), 1);
    f.BTN_vpravoClick();
    QCOMPARE(f.PictureNo, 2);
    QCOMPARE(differing(f.Canvas(), outline(2)), 0);
    QCOMPARE(rec->messageTexts(), QStringList());
}

void TestOmaluj::clearThenNextRemovesStoredFills()
{
    QVERIFY(omaluj::SaveFills(1, 1, {QStringLiteral("100,100,255")}));
    TFORM_Kresl f;
    QCOMPARE(rgbAt(f.Canvas(), 100, 100), 0xFF0000u);
    f.BTN_obrysClick();
    QVERIFY(f.Seznam_Vyplni.isEmpty());
    QCOMPARE(differing(f.Canvas(), outline(1)), 0);
    f.FlushFills();
    QVERIFY(!platform::TRegistry().KeyExists(omaluj::FillsKey(1, 1)));  // a crash now shows it cleared
    f.BTN_vpravoClick();
    QVERIFY(!platform::TRegistry().KeyExists(omaluj::FillsKey(1, 1)));
}

void TestOmaluj::missingOutlineLeavesStoredFillsAlone()
{
    const QStringList stored{QStringLiteral("100,100,255"), QStringLiteral("400,120,65280")};
    QVERIFY(omaluj::SaveFills(1, 2, stored));
    const QString file = data_ + QStringLiteral("/SERIE1/om_o1_02.BMP");
    const QString aside = file + QStringLiteral(".aside");
    QVERIFY(QFile::rename(file, aside));
    qztest::ScopedDialogRecorder rec;
    {
        TFORM_Kresl f;
        f.BTN_vpravoClick();
        QCOMPARE(rec->messageTexts(),
                 QStringList{QStringLiteral("Nelze otevřít soubor: ") + data_
                             + QStringLiteral("/SERIE1/om_o1_02.BMP. Restartujte počítač a spusťte QZ znovu. "
                                              "Pokud chyba přetrvá, přeinstalujte QZ.")});
        QVERIFY(!f.OutlineLoaded());
        f.BMP_plochaMouseDown(Qt::LeftButton, {}, 5, 400);
        f.BTN_vpravoClick();
        QCOMPARE(f.PictureNo, 3);
    }
    QVERIFY(QFile::rename(aside, file));
    QCOMPARE(omaluj::LoadFills(1, 2), stored);
}

void TestOmaluj::secondSaveLosesNothing()
{
    // The end button twice (a double click, or Esc then the button): the second save stores the same.
    TFORM_Kresl f;
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 100, 100);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 400, 120);
    const QImage shown = f.Canvas();
    f.BTN_KonecClick();
    f.BTN_KonecClick();
    QCOMPARE(omaluj::LoadFills(1, 1).size(), 2);
    QCOMPARE(differing(f.Canvas(), shown), 0);
}

void TestOmaluj::closeFromOutsideSaves()
{
    TFORM_Kresl f;
    f.Show();
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 5, 400);
    f.close();  // the window system's close, not the end button
    QCOMPARE(omaluj::LoadFills(1, 1), QStringList{QStringLiteral("5,400,9811959")});
}

void TestOmaluj::brushGlyphAndCrayonCursor()
{
    TFORM_Kresl f;
    QVERIFY(!f.BMP_SwapStetec->picture().isNull());
    const QImage start = f.BTN_barvy->glyph();
    QCOMPARE(rgbAt(start, 36, 22), crayonRgb(6));
    f.pastelky1->SetForegroundIndex(0);  // white: the brush shows light grey
    QImage g = f.BTN_barvy->glyph();
    for (const QPoint p : {QPoint(36, 5), QPoint(30, 22), QPoint(180, 5), QPoint(324, 22)})
        QCOMPARE(rgbAt(g, p.x(), p.y()), 0xEEEEEEu);
    QCOMPARE(rgbAt(g, 108, 22), rgbAt(start, 108, 22));  // frames 2 and 4 keep their colours
    QCOMPARE(f.BTN_barvy->numGlyphs(), 5);
    f.pastelky1->SetForegroundIndex(39);  // the darkest grey: black brush, true colour on the picture
    QCOMPARE(rgbAt(f.BTN_barvy->glyph(), 36, 22), 0u);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 100, 100);
    QCOMPARE(rgbAt(f.Canvas(), 100, 100), 0x141414u);
    QCOMPARE(f.Seznam_Vyplni.last(), QStringLiteral("100,100,1315860"));

    // Slot 9 holds the crayon of the chosen colour, with the hot spot of its file.
    QFile cur(data_ + QStringLiteral("/kurzory/cur_39.cur"));
    QVERIFY(cur.open(QIODevice::ReadOnly));
    const QByteArray bytes = cur.readAll();
    const QPoint hot(quint8(bytes[10]) | (quint8(bytes[11]) << 8), quint8(bytes[12]) | (quint8(bytes[13]) << 8));
    const QCursor c9 = platform::cursorFor(9);
    QCOMPARE(c9.hotSpot(), hot);
    QCOMPARE(c9.pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
             QImage::fromData(bytes, "cur").convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(platform::widgetCursor(f.BMP_plocha), 9);
}

void TestOmaluj::paletteShowsAndHides()
{
    TFORM_Kresl f;
    f.Show();
    QVERIFY(!f.pastelky1->isVisible());
    f.BTN_barvyMouseEnter();
    QZ_TRY_VERIFY_WITH_TIMEOUT(f.pastelky1->isVisible(), 3000);
    f.pastelky1MouseEnter();
    f.BTN_barvyMouseExit();
    QVERIFY(f.pastelky1->isVisible());  // a shown palette stays while the mouse is on it
    f.pastelky1MouseExit();
    QZ_TRY_VERIFY_WITH_TIMEOUT(!f.pastelky1->isVisible(), 3000);
    // Space shows it at once; resting on another button hides it again.
    QTest::keyClick(&f, Qt::Key_Space);
    QVERIFY(f.pastelky1->isVisible());
    f.BTN_obrysMouseEnter();
    QZ_TRY_VERIFY_WITH_TIMEOUT(!f.pastelky1->isVisible(), 3000);
    // Leaving the colour button before 600 ms shows nothing.
    f.BTN_barvyMouseEnter();
    f.BTN_barvyMouseExit();
    QVERIFY(!f.Timer_paleta->enabled());
    f.Close();
}

void TestOmaluj::hoverSpeechOncePerButton()
{
    qztest::ScopedDialogRecorder rec;
    TFORM_Kresl f;
    f.WAVSpoustec->setEnabled(false);  // ticks are driven by hand here
    EffectsEnabled = true;
    SoundAvailable = true;  // the hint files are missing: each playing shows its path
    const QString konec = QStringLiteral("Nenalezen zvuk: ") + data_ + QStringLiteral("/zvuky/kv_iko7.WAV");
    const QString vlevo = QStringLiteral("Nenalezen zvuk: ") + data_ + QStringLiteral("/zvuky/kv_iko6.WAV");
    auto ticks = [&f](int n) {
        for (int i = 0; i < n; ++i)
            f.WAVSpoustecTimer();
    };
    f.BTN_KonecMouseEnter();
    ticks(14);
    QVERIFY(rec->calls.isEmpty());
    ticks(1);  // the 15th tick: 1.5 s of rest
    QCOMPARE(rec->messageTexts(), QStringList{konec});
    ticks(40);
    QCOMPARE(rec->calls.size(), 1);  // once only
    f.BTN_KonecMouseExit();
    f.BTN_KonecMouseEnter();
    ticks(20);
    QCOMPARE(rec->calls.size(), 1);  // not again until another button spoke
    f.BTN_vlevoMouseEnter();
    ticks(15);
    f.BTN_KonecMouseEnter();
    ticks(15);
    QCOMPARE(rec->messageTexts(), (QStringList{konec, vlevo, konec}));
    // A click before the 1.5 s silences the button.
    f.BTN_vlevoMouseEnter();
    ticks(5);
    f.BTN_vpravoClick();
    ticks(20);
    QCOMPARE(rec->messageTexts(), (QStringList{konec, vlevo, konec}));
}

void TestOmaluj::colouredByMouseWithAHintMissing_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QStringList>("boxes");
    const auto sound = [this](const QString& name) {
        return QStringList{QStringLiteral("Nenalezen zvuk: ") + data_ + QStringLiteral("/zvuky/") + name};
    };
    QTest::newRow("previous") << "kv_iko6.WAV" << sound("kv_iko6.WAV");
    QTest::newRow("colour") << "kv_iko10.WAV" << sound("kv_iko10.WAV");
    QTest::newRow("clear") << "kv_iko8.WAV" << sound("kv_iko8.WAV");
    QTest::newRow("model") << "kv_iko9.WAV" << sound("kv_iko9.WAV");
    QTest::newRow("end") << "kv_iko7.WAV" << sound("kv_iko7.WAV");
    QTest::newRow("next") << "kv_iko5.WAV" << sound("kv_iko5.WAV");
    QTest::newRow("music") << "omaluj.mid" << QStringList{QStringLiteral("Nelze nalezt hudbu pro omalovavani...")};
}

// With any one of its sounds missing a picture is coloured by mouse: a rest on each button until
// it spoke, a crayon taken from the palette, a fill, next and previous, the model, clear and the
// end. Every box is answered by a click on its OK button, one at a time.
void TestOmaluj::colouredByMouseWithAHintMissing()
{
    QFETCH(QString, missing);
    QFETCH(QStringList, boxes);
    QStringList names;
    for (int n = 5; n <= 10; ++n)
        names << QStringLiteral("kv_iko%1.WAV").arg(n);
    gamestest::ShortSounds waves(data_ + QStringLiteral("/zvuky"), names, missing);
    gamestest::SoundSwitches switches(missing);
    SoundAvailable = true;
    EffectsEnabled = true;

    qztest::ScopedDialogRecorder rec;
    qztest::ScreenMouse mouse;
    gamestest::BoxClicker clicker(*rec, mouse);
    auto* f = new TFORM_Kresl;
    f->Show();
    f->activateWindow();  // as the games menu's modal showing leaves it
    QZ_TRY_VERIFY(f->isActiveWindow());
    f->WAVSpoustec->setInterval(50);  // a hint after 0.75 s of rest: still after the palette shows
    const auto click = [&](QWidget* w) { mouse.click(qztest::ScreenMouse::centre(w)); };
    // Rests on a button until its hint was asked for, then clicks it.
    const auto use = [&](PicBtn::TPictureButton* b, int index) {
        QVERIFY2(gamestest::restOn(mouse, b, [&] { return f->LastHoverIndex == index; }),
                 qPrintable(b->objectName()));
        click(b);
    };

    QVERIFY(gamestest::restOn(mouse, f->BTN_barvy, [&] { return f->LastHoverIndex == 2; }));
    QVERIFY(f->pastelky1->isVisible());
    const int crayon = f->pastelky1->CrayonAt(15 * 16 + 8, 40);
    QVERIFY(crayon >= 0 && crayon != 6);
    mouse.click(f->pastelky1->mapToGlobal(QPoint(15 * 16 + 8, 40)));
    QCOMPARE(f->pastelky1->ForegroundIndex(), crayon);
    mouse.click(f->BMP_plocha->mapToGlobal(QPoint(100, 100)));
    QCOMPARE(rgbAt(f->Canvas(), 100, 100), crayonRgb(crayon));
    use(f->BTN_vpravo, 6);
    QCOMPARE(f->PictureNo, 2);
    use(f->BTN_vlevo, 1);
    QCOMPARE(f->PictureNo, 1);
    QCOMPARE(rgbAt(f->Canvas(), 100, 100), crayonRgb(crayon));
    QVERIFY(gamestest::restOn(mouse, f->BTN_Vzor, [&] { return f->LastHoverIndex == 4; }));
    click(f->BTN_Vzor);
    QVERIFY(f->BMP_vzor->isVisible());
    use(f->BTN_obrys, 3);
    QVERIFY(!f->BMP_vzor->isVisible());
    QCOMPARE(rgbAt(f->Canvas(), 100, 100), 0xFFFFFFu);
    QPointer<TFORM_Kresl> alive(f);
    use(f->BTN_Konec, 5);
    QZ_TRY_VERIFY(!alive || !alive->isVisible());
    delete alive.data();
    QCOMPARE(rec->messageTexts(), boxes);
    QVERIFY(clicker.most <= 1);
}

// Runs of a child that colours and is killed (kill -9) once its fills are stored; after each, the
// picture shown by a new form must be the one the child showed, pixel for pixel.
void TestOmaluj::crashThenRestartShowsThePictureOnScreen_data()
{
    QTest::addColumn<QStringList>("stored");  // "name=text" values of picture 1's key before
    QTest::addColumn<QStringList>("runs");    // the clicks of each killed run
    QTest::newRow("white fill over a coloured area")
        << QStringList{} << QStringList{QStringLiteral("100,100,15;100,100,0;5,400,20")};
    QTest::newRow("load that skipped records, then two crashes")
        << QStringList{QStringLiteral("_Pocet_Vyplni=3"), QStringLiteral("Vyp0001=100,100,16777215"),
                       QStringLiteral("Vyp0002=5,400,2914595"), QStringLiteral("Vyp0003=12,x,5")}
        << QStringList{QStringLiteral("400,120,23"), QStringLiteral("90,80,9")};
    QTest::newRow("records with a gap and no count")
        << QStringList{QStringLiteral("Vyp0001=5,400,2914595"), QStringLiteral("Vyp0009=400,120,255")}
        << QStringList{QStringLiteral("100,100,9"), QStringLiteral("400,120,0;5,400,23")};
}

void TestOmaluj::crashThenRestartShowsThePictureOnScreen()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, runs);
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(omaluj::FillsKey(1, 1), true));
        for (const QString& v : stored) {
            const QString name = v.section('=', 0, 0), text = v.section('=', 1);
            if (name == QLatin1String(omaluj::CountValueName))
                reg.WriteInteger(name, text.toInt());
            else
                reg.WriteString(name, text);
        }
    }
    qztest::ScopedDialogRecorder rec;
    for (int run = 0; run < runs.size(); ++run) {
        const QString shot = dir_.filePath(QStringLiteral("shot%1.png").arg(run));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_OMALUJ_CLICKS"), runs[run]);
        env.insert(QStringLiteral("QZ_OMALUJ_SHOT"), shot);
        env.insert(QStringLiteral("QZ_DATA"), data_);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QByteArray out;
        QZ_TRY_VERIFY2_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("ready\n")
                                        || child.state() == QProcess::NotRunning,
                                    "the colouring child to report its fills stored", 15000);
        QVERIFY2(out.contains("ready\n"), "the colouring child ended before its fills were stored");
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        const QImage onScreen(shot);
        QVERIFY(!onScreen.isNull());
        TFORM_Kresl restarted;
        QVERIFY2(differing(restarted.Canvas(), onScreen) == 0, qPrintable(QStringLiteral("after run %1").arg(run + 1)));
    }
}

// A picture saved once has a count stored; fills appended after it, with no save, all load.
void TestOmaluj::fillsAppendedAfterASaveAllLoad()
{
    TFORM_Kresl f;
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 100, 100);
    f.BTN_vpravoClick();
    f.BTN_vlevoClick();
    QCOMPARE(omaluj::LoadFills(1, 1).size(), 1);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 400, 120);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 5, 400);
    f.FlushFills();
    QCOMPARE(omaluj::LoadFills(1, 1), f.Seznam_Vyplni);
    QCOMPARE(f.Seznam_Vyplni.size(), 3);
}

// Clicks that paint one area over and over, with no save (a program that is always killed):
// the stored records stay bounded, and records piled up by earlier runs shrink at the next showing.
void TestOmaluj::storedRecordsStayBoundedWithoutASave()
{
    auto storedCount = [] {
        platform::TRegistry reg;
        if (!reg.OpenKey(omaluj::FillsKey(1, 1), false))
            return 0;
        return int(reg.GetValueNames().size()) - 1;
    };
    {
        TFORM_Kresl f;
        for (int i = 0; i < 300; ++i) {
            f.pastelky1->SetForegroundIndex(i % 2 ? 15 : 20);
            f.BMP_plochaMouseDown(Qt::LeftButton, {}, 100, 100);
            if (i % 10 == 0)
                f.FlushFills();  // as clicks that come slower than the store writes
        }
        f.FlushFills();
        QVERIFY2(storedCount() < 100, qPrintable(QString::number(storedCount())));  // of 300 clicks
        QVERIFY(storedCount() >= 1);
    }
    QStringList piled;
    for (int i = 0; i < 500; ++i)
        piled << omaluj::FillRecord(100, 100, i % 2 ? 255 : 65280);
    QVERIFY(omaluj::AppendFills(1, 1, 1, piled));
    QCOMPARE(storedCount(), 500);
    {
        TFORM_Kresl f;
        QCOMPARE(rgbAt(f.Canvas(), 100, 100), 0xFF0000u);
        f.FlushFills();
    }
    QCOMPARE(omaluj::LoadFills(1, 1), QStringList{piled.last()});
}

// Fills made the moment a picture is shown or cleared, while the store still has that to write,
// belong to that picture.
void TestOmaluj::fillRightAfterOpeningOrClearing()
{
    const QStringList stale{QStringLiteral("100,100,255"), QStringLiteral("400,120,65280")};
    QVERIFY(omaluj::SaveFills(1, 3, stale));
    TFORM_Kresl f;
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 100, 100);
    f.BTN_vpravoClick();
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 400, 120);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 5, 400);
    const QStringList second = f.Seznam_Vyplni;
    QCOMPARE(second.size(), 2);
    f.BTN_vpravoClick();
    QCOMPARE(f.Seznam_Vyplni, stale);
    {
        StoreLock lock;  // the store's writes wait: the clear is still queued when the fill comes
        QVERIFY(lock.held());
        f.BMP_plochaMouseDown(Qt::LeftButton, {}, 5, 400);
        f.BTN_obrysClick();
        f.BMP_plochaMouseDown(Qt::LeftButton, {}, 400, 120);
    }
    const QStringList third = f.Seznam_Vyplni;
    QCOMPARE(third.size(), 1);
    f.FlushFills();
    QCOMPARE(omaluj::LoadFills(1, 1), QStringList{QStringLiteral("100,100,9811959")});
    QCOMPARE(omaluj::LoadFills(1, 2), second);
    QCOMPARE(omaluj::LoadFills(1, 3), third);
}

// A stored set with a negative count shows nothing and stays as it is, until the first fill
// replaces it.
void TestOmaluj::negativeCountLeftUntilThePictureChanges()
{
    auto values = [] {
        platform::TRegistry reg;
        QStringList out;
        if (reg.OpenKey(omaluj::FillsKey(1, 1), false))
            for (const QString& n : reg.GetValueNames())
                out << n + QLatin1Char('=')
                           + (n == QLatin1String(omaluj::CountValueName) ? QString::number(reg.ReadInteger(n))
                                                                          : reg.ReadString(n));
        out.sort();
        return out;
    };
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(omaluj::FillsKey(1, 1), true));
        reg.WriteInteger(QLatin1String(omaluj::CountValueName), -1);
        reg.WriteString(QStringLiteral("Vyp0001"), QStringLiteral("100,100,255"));
        reg.WriteString(QStringLiteral("Vyp0002"), QStringLiteral("5,400,65280"));
    }
    const QStringList before = values();
    qztest::ScopedDialogRecorder rec;
    TFORM_Kresl f;
    QCOMPARE(differing(f.Canvas(), outline(1)), 0);
    f.FlushFills();
    QCOMPARE(values(), before);
    f.BMP_plochaMouseDown(Qt::LeftButton, {}, 400, 120);
    f.FlushFills();
    QCOMPARE(values(), (QStringList{QStringLiteral("Vyp0001=400,120,9811959"), QStringLiteral("_Pocet_Vyplni=1")}));
    QVERIFY(rec->calls.isEmpty());
}

QZ_TEST_MAIN_OR_CHILD(TestOmaluj, "QZ_OMALUJ_CLICKS", runColouringChild)
#include "test_omaluj.moc"
