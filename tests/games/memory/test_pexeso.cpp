// Memory game: intro and reset, the deal of each level, turning cards, pair judgement, the end of a
// game, the idle re-deal, hover speech, closing and a second visit.
#include "games/memory/pexeso.h"

#include "platform/Audio.h"
#include "platform/MediaPlayer.h"
#include "platform/Random.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"
#include "support/DemoData.h"
#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/ScreenMouse.h"
#include "support/TestEnv.h"
#include "games/MissingSound.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <memory>

namespace {

const QString kMissingSound = QStringLiteral("Nenalezen zvuk: ");

// Random source: the listed answers for the given bound in turn, 0 for everything else.
struct ScriptedDraws {
    QMap<int, QList<int>> answers;
    QList<int> asked;
    std::function<int(int)> source()
    {
        return [this](int n) {
            asked.append(n);
            QList<int>& list = answers[n];
            return list.isEmpty() ? 0 : list.takeFirst();
        };
    }
};

}  // namespace

class TestPexeso : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<qztest::ScopedDialogRecorder> rec_;

    // Sounds asked of PlaySoundFile since the last clear, relative to the data folder, written
    // as the program names them.
    QStringList sounds() const
    {
        QStringList out;
        for (const QString& t : (*rec_)->messageTexts())
            if (t.startsWith(kMissingSound))
                out << t.mid(kMissingSound.size() + DataPath.size()).replace(QLatin1Char('/'), QLatin1Char('\\'));
        return out;
    }
    QStringList otherMessages() const
    {
        QStringList out;
        for (const QString& t : (*rec_)->messageTexts())
            if (!t.startsWith(kMissingSound))
                out << t;
        return out;
    }

    // A form past its intro and reset, waiting for a level.
    std::unique_ptr<Tform_pexeso> openForm()
    {
        auto f = std::make_unique<Tform_pexeso>();
        f->show();
        f->FormActivate();
        [&] { QZ_TRY_VERIFY_WITH_TIMEOUT(f->Level == 1 && !f->IntroRunning, 5000); }();
        return f;
    }

    // Deals a level-3 board with pictures 1..8 in a known layout: column 1 and 3 hold 01..04,
    // columns 2 and 4 hold 05..08 (rows in order).
    void dealKnown(Tform_pexeso& f)
    {
        ScriptedDraws draws;
        draws.answers[1999] = {0, 100, 200, 300, 400, 500, 600, 700};
        platform::setRandomSource(draws.source());
        f.btn_pexeso3Click();
        platform::setRandomSource({});
        QCOMPARE(f.CardNames[1][1], QStringLiteral("3_01"));
        QCOMPARE(f.CardNames[4][4], QStringLiteral("3_08"));
    }

    QImage file(const QString& rel) const { return QImage(DataPath + QString(rel).replace('\\', '/')); }

    // A left click where the child points, at a point of the form: the control on top gets it.
    static void clickAt(QWidget* form, QPoint p) { QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, p); }
    static QPoint centreOf(QWidget* w) { return w->geometry().center(); }

    // The help sounds a click on the help button asks for.
    QStringList helpSays(Tform_pexeso& f)
    {
        (*rec_)->clear();
        clickAt(&f, centreOf(f.btn_help));
        return sounds().filter(QStringLiteral("kv_phel"));
    }

private slots:
    void initTestCase()
    {
        QString err;
        QVERIFY2(qztest::writeDemoData(dir_.path(), {"_kelvo/obrazky/pex"}, &err), qPrintable(err));
        DataPath = dir_.path() + QStringLiteral("/_kelvo");
        SoundAvailable = true;  // no device is opened: every sound is asked of PlaySoundFile and,
        EffectsEnabled = true;  // its file being absent, reported by name
        MusicEnabled = false;
    }

    void init() { rec_ = std::make_unique<qztest::ScopedDialogRecorder>(); }
    void cleanup()
    {
        platform::setRandomSource({});
        rec_.reset();
    }

    void introAndReset()
    {
        auto f = std::make_unique<Tform_pexeso>();
        QVERIFY(f->stit->isVisibleTo(f.get()));
        QVERIFY(!f->starter->enabled());
        QCOMPARE(f->Level, 0);
        f->show();
        f->FormActivate();
        QVERIFY(f->starter->enabled());
        // The intro speech is missing: its message, then the reset as after a finished intro.
        QZ_TRY_VERIFY_WITH_TIMEOUT(f->Level == 1 && !f->IntroRunning, 5000);
        QCOMPARE(otherMessages(), QStringList{QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem.")});
        QCOMPARE(f->WavPlayer->FileName(), DataPath + QStringLiteral("\\zvuky\\kv_puvod.wav"));
        QVERIFY(f->IntroPlayed);
        QVERIFY(!f->stit->isVisible());
        QVERIFY(f->img_uvodnihelp->isVisible());
        QVERIFY(f->BTN_Konec->isVisible());
        for (int n = 1; n <= 4; ++n)
            QVERIFY(f->btn_pexeso[n]->isVisible());
        QVERIFY(f->restart->enabled());
        QVERIFY(f->uvodni_blikajici_ikony->enabled());
        QVERIFY(!f->img_ok->isVisible());
        // Later activations do nothing; the level buttons come alive at the next tick.
        f->FormActivate();
        QVERIFY(!f->starter->enabled());
        QZ_TRY_VERIFY(f->btn_pexeso[1]->isEnabled() && f->btn_pexeso[4]->isEnabled());
        // A click on the intro picture replays the intro speech through PlaySoundFile.
        (*rec_)->clear();
        f->img_uvodnihelpClick();
        QCOMPARE(sounds(), QStringList{QStringLiteral("\\zvuky\\kv_puvod.wav")});
    }

    void dealOfEachLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("range");
        QTest::addColumn<QList<int>>("draws");
        QTest::addColumn<QStringList>("names");
        // Level 1: 0..898 div 100 + 1 gives 1..9; pairs "a" with "b".
        QTest::newRow("level 1") << 1 << 899 << QList<int>{898, 0, 150, 150, 250, 399, 400, 500, 650}
                                 << QStringList{"1_09a", "1_01a", "1_02a", "1_03a", "1_04a", "1_05a", "1_06a",
                                                "1_07a", "1_09b", "1_01b", "1_02b", "1_03b", "1_04b", "1_05b",
                                                "1_06b", "1_07b"};
        // Level 2 never deals 7, 8, 10 or 11: those draws are repeated.
        QTest::newRow("level 2") << 2 << 1999
                                 << QList<int>{600, 700, 900, 1000, 0, 100, 200, 300, 400, 500, 1100, 1998, 1250}
                                 << QStringList{"2_01", "2_02", "2_03", "2_04", "2_05", "2_06", "2_12", "2_20",
                                                "2_01", "2_02", "2_03", "2_04", "2_05", "2_06", "2_12", "2_20"};
        // Level 3: 1..20, a number already dealt is drawn again.
        QTest::newRow("level 3") << 3 << 1999 << QList<int>{1998, 1998, 0, 100, 200, 300, 400, 500, 600}
                                 << QStringList{"3_20", "3_01", "3_02", "3_03", "3_04", "3_05", "3_06", "3_07",
                                                "3_20", "3_01", "3_02", "3_03", "3_04", "3_05", "3_06", "3_07"};
        // Level 4: 1..17 (1600 gives 17 again and is drawn anew).
        QTest::newRow("level 4") << 4 << 1699 << QList<int>{1698, 1600, 0, 100, 200, 300, 400, 500, 600}
                                 << QStringList{"4_17", "4_01", "4_02", "4_03", "4_04", "4_05", "4_06", "4_07",
                                                "4_17", "4_01", "4_02", "4_03", "4_04", "4_05", "4_06", "4_07"};
    }

    void dealOfEachLevel()
    {
        QFETCH(int, level);
        QFETCH(int, range);
        QFETCH(QList<int>, draws);
        QFETCH(QStringList, names);
        auto f = openForm();
        ScriptedDraws script;
        script.answers[range] = draws;
        // The first exchange of the shuffle: [2, 3] with [1, 4] (a draw of 0 counts as 1).
        script.answers[49] = {20};
        script.answers[490] = {300};
        script.answers[4900] = {0};
        script.answers[49000] = {48999};
        platform::setRandomSource(script.source());
        (*rec_)->clear();
        f->LevelClick(level);
        platform::setRandomSource({});

        // The numbers are drawn first, then 1000 exchanges of four draws each.
        const int numberDraws = script.asked.size() - 4000;
        QVERIFY(numberDraws >= 8);
        for (int i = 0; i < numberDraws; ++i)
            QCOMPARE(script.asked[i], range);
        QCOMPARE(script.asked.mid(numberDraws, 4), (QList<int>{49, 490, 4900, 49000}));

        QStringList expected = names;
        std::swap(expected[(2 - 1) * 4 + (3 - 1)], expected[(1 - 1) * 4 + (4 - 1)]);
        QStringList dealt;
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y)
                dealt << f->CardNames[x][y];
        QCOMPARE(dealt, expected);

        // All backs of the level shown, counters shown at 0, the go sound.
        const QImage back = file(Tform_pexeso::BackPicture(level));
        QVERIFY(!back.isNull());
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y) {
                QVERIFY(f->pex[x][y]->isVisible());
                QCOMPARE(f->pex[x][y]->picture().convertToFormat(QImage::Format_RGB32),
                         back.convertToFormat(QImage::Format_RGB32));
            }
        QVERIFY(!f->img_uvodnihelp->isVisible());
        QVERIFY(f->img_ok->isVisible() && f->lbl_cas->isVisible() && f->btn_help->isVisible());
        QVERIFY(f->btn_help->isEnabled());
        QCOMPARE(f->lbl_dobre->text(), QStringLiteral("0"));
        QCOMPARE(f->lbl_cas->text(), QStringLiteral("00:00"));
        QVERIFY(!f->uvodni_blikajici_ikony->enabled());
        QCOMPARE(sounds(), QStringList{QStringLiteral("\\zvuky\\kv_go.wav")});
        QCOMPARE(f->Level, level);
        QVERIFY(!f->Running && !f->Busy);
    }

    void turningCards()
    {
        auto f = openForm();
        dealKnown(*f);
        (*rec_)->clear();

        // First card: turn sound, then the card's own sound; its face shows.
        QTest::mouseClick(f->pex[1][1], Qt::LeftButton);
        QCOMPARE(sounds(), (QStringList{"\\zvuky\\kv_otoc.wav", "\\zvuky\\kvP3_01.wav"}));
        QVERIFY(f->Turned[1][1] && f->Running);
        QCOMPARE(f->pex[1][1]->picture().convertToFormat(QImage::Format_RGB32),
                 file(Tform_pexeso::FacePicture("3_01")).convertToFormat(QImage::Format_RGB32));
        // The same card again: its sound only, and it is not the second card.
        (*rec_)->clear();
        QTest::mouseClick(f->pex[1][1], Qt::LeftButton);
        QCOMPARE(sounds(), QStringList{"\\zvuky\\kvP3_01.wav"});
        int turned = 0;
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y)
                turned += f->Turned[x][y];
        QCOMPARE(turned, 1);

        // A matching pair stays open and leaves play.
        (*rec_)->clear();
        QTest::mouseClick(f->pex[3][1], Qt::LeftButton);
        QZ_TRY_COMPARE_WITH_TIMEOUT(f->GoodCount, 1, 5000);
        QZ_TRY_COMPARE(f->PairState, 0);
        QVERIFY(f->Solved[1][1] && f->Solved[3][1]);
        QVERIFY(!f->pex[1][1]->isEnabled() && !f->pex[3][1]->isEnabled());
        QCOMPARE(f->lbl_dobre->text(), QStringLiteral("1"));
        QCOMPARE(f->pex[3][1]->picture().convertToFormat(QImage::Format_RGB32),
                 file(Tform_pexeso::FacePicture("3_01")).convertToFormat(QImage::Format_RGB32));
        QCOMPARE(sounds(), (QStringList{"\\zvuky\\kv_otoc.wav", "\\zvuky\\kvP3_01.wav", "\\zvuky\\kv_ok.wav"}));
        QVERIFY(f->Running);
        // While a game runs, the current level's button is off and the others on.
        QZ_TRY_VERIFY(!f->btn_pexeso[3]->isEnabled() && f->btn_pexeso[1]->isEnabled() && f->btn_pexeso[4]->isEnabled());

        // A mismatch turns back after the judgement's two waits (1.4 s and 0.5 s).
        (*rec_)->clear();
        QTest::mouseClick(f->pex[1][2], Qt::LeftButton);
        QTest::mouseClick(f->pex[2][1], Qt::LeftButton);
        QElapsedTimer shown;
        shown.start();
        // A third card while two are face up does nothing.
        f->pex_11Click(44);
        QVERIFY(!f->Turned[4][4]);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!f->Turned[1][2] && !f->Turned[2][1], 6000);
        QVERIFY2(shown.elapsed() >= 1800, qPrintable(QString::number(shown.elapsed())));
        QCOMPARE(f->BadCount, 1);
        QCOMPARE(f->lbl_spatne->text(), QStringLiteral("1"));
        const QImage back = file(Tform_pexeso::BackPicture(3)).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(f->pex[1][2]->picture().convertToFormat(QImage::Format_RGB32), back);
        QCOMPARE(f->pex[2][1]->picture().convertToFormat(QImage::Format_RGB32), back);
        QVERIFY(f->pex[1][2]->isEnabled());
        QCOMPARE(sounds(), (QStringList{"\\zvuky\\kv_otoc.wav", "\\zvuky\\kvP3_02.wav", "\\zvuky\\kv_otoc.wav",
                                        "\\zvuky\\kvP3_05.wav", "\\zvuky\\kv_bad.wav"}));
        // The clock counts while the game runs.
        const int before = f->Seconds;
        f->pocitac_casuTimer();
        QCOMPARE(f->Seconds, before + 1);
    }

    void levelOneMatchesAWithB()
    {
        auto f = openForm();
        ScriptedDraws draws;
        draws.answers[899] = {0, 100, 200, 300, 400, 500, 600, 700};
        platform::setRandomSource(draws.source());
        f->btn_pexeso1Click();
        platform::setRandomSource({});
        QCOMPARE(f->CardNames[1][1], QStringLiteral("1_01a"));
        QCOMPARE(f->CardNames[3][1], QStringLiteral("1_01b"));
        QTest::mouseClick(f->pex[1][1], Qt::LeftButton);
        QTest::mouseClick(f->pex[3][1], Qt::LeftButton);
        QZ_TRY_COMPARE_WITH_TIMEOUT(f->GoodCount, 1, 5000);
        QCOMPARE(f->pex[3][1]->picture().convertToFormat(QImage::Format_RGB32),
                 file(Tform_pexeso::FacePicture("1_01b")).convertToFormat(QImage::Format_RGB32));
    }

    void endOfGame()
    {
        auto f = openForm();
        dealKnown(*f);
        // Seven pairs are already solved: only 3_04 at [1,4] and [3,4] remain.
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y)
                if (f->CardNames[x][y] != QStringLiteral("3_04")) {
                    f->Solved[x][y] = true;
                    f->pex[x][y]->setEnabled(false);
                }
        f->Midi_spoustec->setEnabled(false);
        QTest::mouseClick(f->pex[1][4], Qt::LeftButton);
        (*rec_)->clear();
        QTest::mouseClick(f->pex[3][4], Qt::LeftButton);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!f->Running, 5000);
        const int seconds = f->Seconds;
        QCOMPARE(sounds().mid(sounds().size() - 2), (QStringList{"\\zvuky\\kv_ok.wav", "\\zvuky\\kv_brav.wav"}));
        QVERIFY(f->Midi_spoustec->enabled());
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y)
                QVERIFY(!f->pex[x][y]->isEnabled());
        // The clock stopped at its value; all four level buttons are live again.
        f->pocitac_casuTimer();
        QCOMPARE(f->Seconds, seconds);
        QZ_TRY_VERIFY(f->btn_pexeso[3]->isEnabled());
        // The idle count deals the same level anew at its 21st second.
        (*rec_)->clear();
        for (int i = 0; i < 20; ++i)
            f->restartTimer();
        QVERIFY(sounds().isEmpty());
        f->restartTimer();
        QCOMPARE(sounds(), QStringList{"\\zvuky\\kv_go.wav"});
        QCOMPARE(f->Level, 3);
        QVERIFY(f->pex[1][1]->isEnabled() && !f->Solved[1][1]);
    }

    void idleCountHeldWhileRunning()
    {
        auto f = openForm();
        f->restart->setEnabled(false);
        for (int i = 0; i < 15; ++i)
            f->restartTimer();
        f->Running = true;
        f->restartTimer();
        QCOMPARE(f->restart->Tag, 0);
        f->Running = false;
        (*rec_)->clear();
        for (int i = 0; i < 21; ++i)
            f->restartTimer();
        QCOMPARE(sounds(), QStringList{"\\zvuky\\kv_go.wav"});
        QCOMPARE(f->Level, 1);  // the intro's level
    }

    void levelChosenDuringJudgementAbandonsIt()
    {
        auto f = openForm();
        dealKnown(*f);
        QTest::mouseClick(f->pex[1][1], Qt::LeftButton);
        // A new board while the pair is being judged (the judgement waits inside its tick).
        bool chosen = false;
        QTimer probe;
        probe.setInterval(20);
        connect(&probe, &QTimer::timeout, [&] {
            if (!chosen && f->PairState == 2 && f->delay_qz->enabled()) {
                chosen = true;
                f->btn_pexeso4Click();
            }
        });
        probe.start();
        QTest::mouseClick(f->pex[2][1], Qt::LeftButton);
        QZ_TRY_VERIFY_WITH_TIMEOUT(chosen, 4000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!f->delay_qz->enabled() && f->kontrola_souteze->enabled(), 4000);
        QCOMPARE(f->BadCount, 0);
        QCOMPARE(f->lbl_spatne->text(), QStringLiteral("0"));
        QCOMPARE(f->Level, 4);
    }

    void hoverSpeechAndCounters()
    {
        auto f = openForm();
        (*rec_)->clear();
        f->btn_pexesoMouseEnter(2);
        QVERIFY(!f->uvodni_blikajici_ikony->enabled());
        QCOMPARE(f->btn_pexeso[1]->displayMode(), PicBtn::dmGlyphOnly);
        QZ_TRY_COMPARE(sounds(), QStringList{"\\zvuky\\kv_iko13.WAV"});
        QCOMPARE(f->HoverIndex, 0);
        // No memory of the last spoken button: resting on it again speaks again.
        f->btn_pexesoMouseEnter(2);
        QZ_TRY_COMPARE(sounds().size(), 2);
        f->BTN_KonecMouseEnter();
        QZ_TRY_COMPARE(sounds().last(), QStringLiteral("\\zvuky\\kv_kon.WAV"));
        // The counter pictures.
        (*rec_)->clear();
        f->img_okClick();
        f->img_badClick();
        f->img_timeClick();
        QCOMPARE(sounds(), (QStringList{"\\zvuky\\kv_s1.wav", "\\zvuky\\kv_s2.wav", "\\zvuky\\kv_s3.wav"}));
    }

    void endButtonAndSecondVisit()
    {
        auto f = openForm();
        dealKnown(*f);
        f->HoverIndex = 3;
        f->BTN_KonecClick();
        QVERIFY(f->ClosingRequested);
        QZ_TRY_VERIFY(!f->isVisible());
        QVERIFY(!f->restart->enabled() && !f->Midi_spoustec->enabled());
        QVERIFY(!f->pex[1][1]->isVisibleTo(f.get()) && !f->btn_pexeso[1]->isVisibleTo(f.get()));
        QVERIFY(f->ActivatePending);
        f.reset();

        // A new visit starts afresh: no request to close, no hover, the intro plays again.
        (*rec_)->clear();
        auto g = std::make_unique<Tform_pexeso>();
        QVERIFY(!g->ClosingRequested);
        QCOMPARE(g->HoverIndex, 0);
        QVERIFY(!g->IntroPlayed);
        QCOMPARE(g->Level, 0);
        g->show();
        g->FormActivate();
        QZ_TRY_VERIFY_WITH_TIMEOUT(g->Level == 1 && !g->IntroRunning, 5000);
        QCOMPARE(otherMessages(), QStringList{QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem.")});
    }

    // Before the first deal the cards are not there: a click where column 1 shows beside the intro
    // picture does nothing; after the deal the card there turns.
    void noCardsBeforeTheFirstDeal()
    {
        auto f = openForm();
        (*rec_)->clear();
        const QPoint besideIntro(40, 150);
        QVERIFY(f->img_uvodnihelp->isVisible() && !f->img_uvodnihelp->geometry().contains(besideIntro));
        QVERIFY(f->pex[1][2]->geometry().contains(besideIntro));
        clickAt(f.get(), besideIntro);
        QVERIFY2((*rec_)->messageTexts().isEmpty(), qPrintable((*rec_)->messageTexts().join(QLatin1Char('|'))));
        QVERIFY(!f->Running);
        QZ_TRY_VERIFY(f->btn_pexeso[1]->isEnabled());
        dealKnown(*f);
        (*rec_)->clear();
        clickAt(f.get(), besideIntro);
        QCOMPARE(sounds(), (QStringList{"\\zvuky\\kv_otoc.wav", "\\zvuky\\kvP3_02.wav"}));
    }

    // An Esc during play does not outlive the form: the next visit speaks its intro again.
    void escapeDuringPlayDoesNotSkipTheNextIntro()
    {
        QVERIFY(platform::audio::open());
        const QString intro = DataPath + QStringLiteral("/zvuky/kv_puvod.wav");
        QVERIFY(qztest::writeFile(intro, qztest::waveBytes(8000, 1, 8, QByteArray(8 * 1500, char(0x80)))));
        struct Remove {
            QString path;
            ~Remove() { QFile::remove(path); }
        } remove{intro};
        // Whether the intro was heard; the child then skips it with Esc.
        auto heard = [](Tform_pexeso* f, bool* flag) {
            auto* t = new QTimer(f);
            t->setInterval(5);
            QObject::connect(t, &QTimer::timeout, f, [f, flag] {
                if (f->IntroRunning && f->WavPlayer->Mode() == platform::TMediaPlayer::mpPlaying) {
                    *flag = true;
                    QTest::keyClick(f, Qt::Key_Escape);
                }
            });
            t->start();
        };
        bool first = false, second = false;
        auto f = std::make_unique<Tform_pexeso>();
        heard(f.get(), &first);
        f->show();
        f->FormActivate();
        QZ_TRY_VERIFY_WITH_TIMEOUT(f->Level == 1 && !f->IntroRunning, 5000);
        QVERIFY(first);
        dealKnown(*f);
        QTest::keyClick(f.get(), Qt::Key_Escape);
        QCOMPARE(f->LastKey, 27);
        clickAt(f.get(), centreOf(f->BTN_Konec));
        QZ_TRY_VERIFY(!f->isVisible());
        f.reset();

        auto g = std::make_unique<Tform_pexeso>();
        heard(g.get(), &second);
        g->show();
        g->FormActivate();
        QZ_TRY_VERIFY_WITH_TIMEOUT(g->Level == 1 && !g->IntroRunning, 5000);
        QVERIFY2(second, "the second visit's intro was skipped");
    }

    // The help button speaks the help of the moment: the rules before a game, what to do with no
    // card or one card turned, and while a pair is judged; it restarts the idle count.
    void helpSpeaksForEachState()
    {
        auto f = openForm();
        dealKnown(*f);
        QVERIFY(f->btn_help->isVisible() && f->btn_help->isEnabled());
        f->restart->Tag = 15;
        QCOMPARE(helpSays(*f), QStringList{"\\zvuky\\kv_phel1.wav"});
        QVERIFY(f->restart->Tag <= 1);

        clickAt(f.get(), centreOf(f->pex[1][1]));
        QZ_TRY_COMPARE(f->PairState, 1);
        QCOMPARE(helpSays(*f), QStringList{"\\zvuky\\kv_phel3.wav"});

        // The pair is judged inside a timer tick: ask from a timer of our own meanwhile.
        QStringList judged;
        bool asked = false;
        QTimer probe;
        probe.setInterval(5);
        connect(&probe, &QTimer::timeout, [&] {
            if (!asked && f->PairState == 2 && f->delay_qz->enabled()) {
                asked = true;
                judged = helpSays(*f);
            }
        });
        probe.start();
        clickAt(f.get(), centreOf(f->pex[2][1]));  // 3_05: no pair with 3_01
        QZ_TRY_VERIFY_WITH_TIMEOUT(asked, 4000);
        QCOMPARE(judged, QStringList{"\\zvuky\\kv_phel4.wav"});

        QZ_TRY_VERIFY_WITH_TIMEOUT(f->BadCount == 1 && f->PairState == 0 && !f->Turned[1][1], 5000);
        QVERIFY(f->Running);
        QCOMPARE(helpSays(*f), QStringList{"\\zvuky\\kv_phel2.wav"});
    }

    // With any one of its sounds missing a whole game is played with the mouse: the intro, a
    // rest on a level button, the intro picture, the deal, the counters, help, a mismatch and
    // eight pairs, a rest on the end button and the end. Every box is answered by a click on its
    // OK button, one box at a time, and each comes only where its sound is asked for.
    void playedByMouseWithASoundMissing_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QStringList>("boxes");
        const auto sound = [](const QString& name, int n) {
            return QStringList(n, kMissingSound + DataPath + QStringLiteral("/zvuky/") + name);
        };
        QTest::newRow("intro") << "kv_puvod.wav"
                               << (QStringList{QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem.")}
                                   + sound("kv_puvod.wav", 1));
        QTest::newRow("go") << "kv_go.wav" << sound("kv_go.wav", 1);
        QTest::newRow("turn") << "kv_otoc.wav" << sound("kv_otoc.wav", 18);
        QTest::newRow("card") << "kvP3_01.wav" << sound("kvP3_01.wav", 3);
        QTest::newRow("mismatch") << "kv_bad.wav" << sound("kv_bad.wav", 1);
        QTest::newRow("pair") << "kv_ok.wav" << sound("kv_ok.wav", 8);
        QTest::newRow("praise") << "kv_brav.wav" << sound("kv_brav.wav", 1);
        QTest::newRow("level hint") << "kv_iko14.WAV" << sound("kv_iko14.WAV", 1);
        QTest::newRow("end hint") << "kv_kon.WAV" << sound("kv_kon.WAV", 1);
        QTest::newRow("counter") << "kv_s1.wav" << sound("kv_s1.wav", 1);
        QTest::newRow("help") << "kv_phel1.wav" << sound("kv_phel1.wav", 1);
        QTest::newRow("music") << "pexeso.mid"
                               << QStringList{"Nenalez soubor s hudbou:" + DataPath + "/hudba/pexeso.mid",
                                              "Nelze nalezt hudbu pro pexeso..."};
    }
    void playedByMouseWithASoundMissing()
    {
        QFETCH(QString, missing);
        QFETCH(QStringList, boxes);
        QVERIFY(platform::audio::open());
        QStringList names{"kv_puvod.wav", "kv_go.wav", "kv_otoc.wav", "kv_ok.wav", "kv_bad.wav", "kv_brav.wav",
                          "kv_kon.WAV", "kv_iko14.WAV", "kv_s1.wav", "kv_phel1.wav"};
        for (int n = 1; n <= 8; ++n)
            names << QString("kvP3_%1.wav").arg(n, 2, 10, QLatin1Char('0'));
        gamestest::ShortSounds waves(DataPath + "/zvuky", names, missing);
        gamestest::SoundSwitches switches(missing);

        qztest::ScreenMouse mouse;
        gamestest::BoxClicker clicker(**rec_, mouse);
        auto f = openForm();
        f->delay_qz->setInterval(10);  // the game's pauses and its pair check made short
        f->kontrola_souteze->setInterval(10);
        const auto click = [&](QWidget* w) { mouse.click(qztest::ScreenMouse::centre(w)); };

        QZ_TRY_VERIFY(f->btn_pexeso[3]->isEnabled());
        QVERIFY(gamestest::restOn(mouse, f->btn_pexeso[3], [&] { return f->HoverIndex == 0; }));
        click(f->img_uvodnihelp);
        ScriptedDraws draws;
        draws.answers[1999] = {0, 100, 200, 300, 400, 500, 600, 700};
        platform::setRandomSource(draws.source());
        click(f->btn_pexeso[3]);
        platform::setRandomSource({});
        QCOMPARE(f->CardNames[1][1], QStringLiteral("3_01"));  // columns 1 and 3, 2 and 4 pair up
        click(f->img_ok);
        click(f->btn_help);

        const auto turn = [&](int x, int y) { click(f->pex[x][y]); };
        turn(1, 1);
        turn(2, 1);
        QZ_TRY_VERIFY(f->BadCount == 1 && f->PairState == 0 && !f->Turned[1][1]);
        for (int pair = 0; pair < 8; ++pair) {
            const int x = pair < 4 ? 1 : 2, y = pair % 4 + 1;
            turn(x, y);
            turn(x + 2, y);
            QZ_TRY_VERIFY(f->GoodCount == pair + 1 && f->PairState == 0);
        }
        QZ_TRY_VERIFY(!f->Running);
        for (int x = 1; x <= 4; ++x)
            for (int y = 1; y <= 4; ++y)
                QVERIFY(f->Solved[x][y]);
        QVERIFY(gamestest::restOn(mouse, f->BTN_Konec, [&] { return f->HoverIndex == 0; }));
        click(f->BTN_Konec);
        QZ_TRY_VERIFY(!f->isVisible());

        QCOMPARE((*rec_)->messageTexts(), boxes);
        QCOMPARE(clicker.most, 1);
        QCOMPARE(f->BadCount, 1);
    }

    void missingIntroPicture()
    {
        const QString keep = DataPath;
        QTemporaryDir empty;
        DataPath = empty.path();
        { Tform_pexeso f; }
        DataPath = keep;
        QCOMPARE(otherMessages(), QStringList{QStringLiteral("nelze nalezt obrazek uvodu")});
    }
};

QZ_TEST_MAIN(TestPexeso)
#include "test_pexeso.moc"
