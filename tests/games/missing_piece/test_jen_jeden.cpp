// Find the missing piece: a whole set of five tasks, wrong pieces and their removal, the clock,
// the guide and clock clicks, set choices during feedback, carry-over between visits.
#include "games/missing_piece/jen_jeden.h"

#include "platform/Audio.h"
#include "platform/Cursors.h"
#include "platform/MediaPlayer.h"
#include "platform/Random.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCmn.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"
#include "support/DemoData.h"
#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/ScreenMouse.h"
#include "support/TestEnv.h"
#include "games/MissingSound.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <memory>

using namespace jen_jeden;

namespace {

const QString kWarningFailed = QStringLiteral("Nelze prehrat zvuk s spatnym varovanim.");

// The set choice draws row (value div 1000 + 1); every shuffle draw is 0, so no piece moves
// (the source stays until the test ends).
void scriptRow(int row)
{
    platform::setRandomSource([row](int n) { return n == 4999 ? (row - 1) * 1000 : 0; });
}

// The form with its sound queue watched: the entries each queue tick finds, in order, once each.
class RecordingForm : public Tform_jen_jeden {
public:
    QStringList queued;
    void playlist_trackerTimer() override
    {
        for (const QString& e : playlist)
            if (!queued.contains(e))
                queued << e;
        Tform_jen_jeden::playlist_trackerTimer();
    }
};

// Watches a form while nested waits run: whether the final picture was up, and an action to run
// once when a condition first holds.
struct Probe : QObject {
    Tform_jen_jeden* f;
    bool sawFinal = false;
    std::function<bool()> when;
    std::function<void()> action;
    QTimer timer;
    explicit Probe(Tform_jen_jeden* form) : f(form)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            sawFinal = sawFinal || f->final_divadlo->isVisible();
            if (when && when()) {
                when = nullptr;
                action();
            }
        });
        timer.start();
    }
};

}  // namespace

class TestJenJeden : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<qztest::ScopedDialogRecorder> rec_;

    QImage pic(const QString& name) const
    {
        return QImage(DataPath + QStringLiteral("/obrazky/") + name + QStringLiteral(".bmp"))
            .convertToFormat(QImage::Format_RGB32);
    }
    static QImage shown(platform::TImage* img) { return img->picture().convertToFormat(QImage::Format_RGB32); }
    QString full(const QString& rel) const { return DataPath + rel; }
    int warnings() const { return (*rec_)->messageTexts().count(kWarningFailed); }

    // A form past its intro, choice buttons up.
    std::unique_ptr<RecordingForm> openForm()
    {
        auto f = std::make_unique<RecordingForm>();
        f->show();
        [&] { QZ_TRY_VERIFY_WITH_TIMEOUT(f->btn_obraz1->isVisible() && !f->stit->isVisible(), 5000); }();
        return f;
    }

    // Mouse actions at points of the form, as the child makes them: the control on top gets them.
    static void clickAt(QWidget* form, QPoint p) { QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, p); }
    static QPoint centreOf(QWidget* w) { return w->geometry().center(); }

    // Chooses set s (with TaskOrder row r) and waits for its first task.
    void choose(Tform_jen_jeden& f, int s, int row)
    {
        scriptRow(row);
        f.btn_obraz1Click(f.choiceButton(s));
        QZ_TRY_COMPARE(int(TaskIndex), 1);
    }

private slots:
    void initTestCase()
    {
        QString err;
        QVERIFY2(qztest::writeDemoData(dir_.path(), {"_kelvo/obrazky/jen_", "_kelvo/animace/mir_mluv.avi"}, &err),
                 qPrintable(err));
        DataPath = dir_.path() + QStringLiteral("/_kelvo");
        SoundAvailable = false;
        MusicEnabled = false;
        EffectsEnabled = true;
    }

    void init() { rec_ = std::make_unique<qztest::ScopedDialogRecorder>(); }
    void cleanup()
    {
        platform::setRandomSource({});
        rec_.reset();
    }

    void wholeSet()
    {
        auto f = openForm();
        // Before a choice the pieces are empty and do not answer.
        QCOMPARE(platform::widgetCursor(f->dilek[1]), int(platform::crArrow));
        scriptRow(2);
        QTest::mouseClick(f->btn_obraz2, Qt::LeftButton);
        QCOMPARE(int(SetNumber), 2);
        QCOMPARE(int(TaskIndex), 0);
        QCOMPARE((QList<int>{TaskOrder[1], TaskOrder[2], TaskOrder[3], TaskOrder[4], TaskOrder[5]}),
                 (QList<int>{4, 2, 1, 5, 3}));
        QVERIFY(!f->btn_obraz2->isEnabled() && f->btn_obraz1->isEnabled());
        QVERIFY(!f->uvodni_blikajici_ikony->enabled());
        QCOMPARE(f->zkouseni_mirta->pos(), QPoint(147, 13));
        QZ_TRY_COMPARE(int(TaskIndex), 1);

        // Task 1: the ten candidates in place, the pattern, no stars, the lead-in played directly.
        const QPoint at[11] = {{},         {308, 40},  {301, 169}, {318, 300}, {417, 1}, {539, 21},
                               {414, 206}, {441, 309}, {432, 104}, {537, 161}, {539, 277}};
        for (int i = 1; i <= 10; ++i) {
            QVERIFY(f->dilek[i]->isVisible());
            QCOMPARE(f->dilek[i]->pos(), at[i]);
            QCOMPARE(platform::widgetCursor(f->dilek[i]), 7);
            QCOMPARE(shown(f->dilek[i]), pic(QStringLiteral("jen_2_%1").arg(i)));
        }
        QVERIFY(f->vzor->isVisible() && f->oddeleni2->isVisible() && f->oddeleni3->isVisible());
        QVERIFY(f->img_budik->isVisible() && f->lbl_budik->isVisible());
        QCOMPARE(shown(f->hvezdicky), pic("jen_hv0"));
        QCOMPARE(f->WavPlayer->FileName(), full("\\zvuky\\kv_Juv2.wav"));

        const char* letters = "dbaec";
        const int rights[5] = {3, 6, 1, 9, 5};
        const char* leadIns[5] = {"a", "b", "c", "d", ""};
        for (int t = 1; t <= 5; ++t) {
            QCOMPARE(int(TaskIndex), t);
            const QString L = QString(QLatin1Char(letters[t - 1]));
            QCOMPARE(shown(f->vzor), pic("jen_2_" + L + "1"));
            QVERIFY(f->pocitac_casu->enabled());
            Probe probe(f.get());
            f->queued.clear();
            const int right = rights[t - 1];
            QTest::mouseClick(f->dilek[right], Qt::LeftButton);
            // The pattern is completed, the piece shows its found picture, nothing answers now.
            QCOMPARE(shown(f->vzor), pic("jen_2_" + L + "2"));
            QCOMPARE(shown(f->dilek[right]), pic(QStringLiteral("jen_2_%1a").arg(right)));
            for (int i = 1; i <= 10; ++i)
                QCOMPARE(platform::widgetCursor(f->dilek[i]), int(platform::crArrow));
            QVERIFY(!f->pocitac_casu->enabled());
            QVERIFY(f->spoustec_zadani->enabled());
            QVERIFY(!f->stit->isVisible());
            if (t < 5) {
                QCOMPARE(shown(f->hvezdicky), pic(QStringLiteral("jen_hv%1").arg(t)));
                QCOMPARE(f->queued, (QStringList{"&" + full("\\zvuky\\kv_ok.wav"),
                                                    full(QStringLiteral("\\zvuky\\kv_Juv2%1.wav").arg(leadIns[t - 1]))}));
                QZ_TRY_COMPARE(int(TaskIndex), t + 1);
                QCOMPARE(shown(f->hvezdicky), pic(QStringLiteral("jen_hv%1").arg(t)));
            } else {
                QVERIFY(f->queued.isEmpty());
                // 100 ms later: the final picture and the praise, then back to the choice.
                QZ_TRY_VERIFY_WITH_TIMEOUT(f->divadlo->isVisible() && f->uvodni_blikajici_ikony->enabled(), 5000);
                QVERIFY(probe.sawFinal);
                QCOMPARE(f->queued, (QStringList{"&" + full("\\zvuky\\kv_brav.wav"), full("\\zvuky\\kv_Jok2.wav")}));
            }
        }
        QCOMPARE(int(TaskIndex), 6);
        QCOMPARE(shown(f->final_divadlo), pic("jen_2_k"));
        QCOMPARE(shown(f->hvezdicky), pic("jen_hv5"));
        QVERIFY(!f->final_divadlo->isVisible() && !f->vzor->isVisible() && !f->img_budik->isVisible());
        QVERIFY(!f->hvezdicky->isVisible() && !f->dilek[1]->isVisible());
        QVERIFY(f->zkouseni_mirta->isVisible());
        QVERIFY(f->stit->isVisible());  // up until the next choice
        for (int s = 1; s <= 6; ++s)
            QVERIFY(f->choiceButton(s)->isEnabled());
        QVERIFY(!f->pocitac_casu->enabled());
    }

    // With any one of its sounds missing a whole set is played by mouse: the intro, the guide, a
    // rest on a choice button, the choice, the clock, a wrong piece in the first two tasks and the
    // right one in each, the praise, a rest on the end button and the end. Every box is answered
    // by a click on its OK button, one at a time.
    void playedByMouseWithASoundMissing_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QStringList>("boxes");
        const QString speech = QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem.");
        const auto sound = [](const QString& name) {
            return QStringList{"Nenalezen zvuk: " + DataPath + "/zvuky/" + name};
        };
        QTest::newRow("intro") << "kv_Juvod.wav" << QStringList{speech, speech};
        QTest::newRow("first lead-in") << "kv_Juv2.wav" << QStringList();
        QTest::newRow("lead-in") << "kv_Juv2b.wav" << QStringList();
        QTest::newRow("right") << "kv_ok.wav" << QStringList();
        QTest::newRow("warning A") << "kv_JerA2.wav" << QStringList{kWarningFailed};
        QTest::newRow("warning B") << "kv_JerB2.wav" << QStringList{kWarningFailed};
        QTest::newRow("clock") << "kv_s3.wav" << QStringList{kWarningFailed};
        QTest::newRow("set effect") << "kv_brav.wav" << QStringList();
        QTest::newRow("set praise") << "kv_Jok2.wav" << QStringList();
        QTest::newRow("choice hint") << "kv_iko31.WAV" << sound("kv_iko31.WAV");
        QTest::newRow("end hint") << "kv_kon.WAV" << sound("kv_kon.WAV");
        QTest::newRow("music") << "rozdily.mid"
                               << QStringList{"Nenalez soubor s hudbou:" + DataPath + "/hudba/rozdily.mid"};
    }
    void playedByMouseWithASoundMissing()
    {
        QFETCH(QString, missing);
        QFETCH(QStringList, boxes);
        QVERIFY(platform::audio::open());
        QStringList names{"kv_Juvod.wav", "kv_Juv2.wav", "kv_ok.wav", "kv_JerA2.wav", "kv_JerB2.wav", "kv_s3.wav",
                          "kv_brav.wav", "kv_Jok2.wav", "kv_iko31.WAV", "kv_kon.WAV"};
        for (const char* l : {"a", "b", "c", "d"})
            names << QStringLiteral("kv_Juv2%1.wav").arg(QLatin1String(l));
        gamestest::ShortSounds waves(DataPath + "/zvuky", names, missing);
        gamestest::SoundSwitches switches(missing);
        SoundAvailable = true;

        qztest::ScreenMouse mouse;
        gamestest::BoxClicker clicker(**rec_, mouse);
        auto f = std::make_unique<RecordingForm>();
        f->LastHoverIndex = 0;
        f->playlist_tracker->setInterval(20);  // the sound queue and the pauses made short
        f->delay_qz->setInterval(10);
        f->show();
        QZ_TRY_VERIFY(f->btn_obraz2->isVisible() && !f->stit->isVisible());
        const auto click = [&](QWidget* w) { mouse.click(qztest::ScreenMouse::centre(w)); };

        click(f->zkouseni_mirta);
        QZ_TRY_VERIFY(f->WavPlayer->Mode() != platform::TMediaPlayer::mpPlaying);
        QVERIFY(gamestest::restOn(mouse, f->btn_obraz2, [&] { return f->LastHoverIndex == 2; }));
        scriptRow(2);  // pictures d, b, a, e, c; no piece moves
        click(f->btn_obraz2);
        QZ_TRY_COMPARE(int(TaskIndex), 1);
        click(f->img_budik);
        const int rights[5] = {3, 6, 1, 9, 5};
        for (int t = 1; t <= 5; ++t) {
            QZ_TRY_VERIFY(TaskIndex == t && platform::widgetCursor(f->dilek[rights[t - 1]]) == 7);
            if (t <= 2)
                click(f->dilek[rights[t - 1] % 10 + 1]);
            click(f->dilek[rights[t - 1]]);
        }
        QZ_TRY_VERIFY_WITH_TIMEOUT(f->divadlo->isVisible() && f->uvodni_blikajici_ikony->enabled(), 10000);
        QCOMPARE(int(TaskIndex), 6);
        QVERIFY(gamestest::restOn(mouse, f->BTN_Konec, [&] { return f->LastHoverIndex == 8; }));
        click(f->BTN_Konec);
        QZ_TRY_VERIFY(!f->isVisible());
        QCOMPARE((*rec_)->messageTexts(), boxes);
        QVERIFY(clicker.most <= 1);
    }

    void wrongPieces()
    {
        auto f = openForm();
        choose(*f, 1, 1);  // pictures a..e, right pieces 1, 5, 9, 2, 3
        QCOMPARE(f->WavPlayer->FileName(), full("\\zvuky\\kv_Juv1.wav"));
        struct Click {
            int position;
            const char* warning;
            bool stays;
        };
        // Warnings take turns; a piece clicked wrongly twice disappears, two different ones stay.
        const Click clicks[] = {{4, "A", true}, {6, "B", true}, {4, "A", false}, {6, "B", false}, {7, "A", true}};
        for (const Click& c : clicks) {
            const int before = warnings();
            QTest::mouseClick(f->dilek[c.position], Qt::LeftButton);
            QCOMPARE(warnings(), before + 1);
            QCOMPARE(f->WavPlayer->FileName(), full(QStringLiteral("\\zvuky\\kv_Jer%1").arg(c.warning) + "1.wav"));
            QCOMPARE(f->dilek[c.position]->isVisible(), c.stays);
            QCOMPARE(int(TaskIndex), 1);
        }
        QVERIFY(f->pocitac_casu->enabled());  // the clock keeps running
        // A piece whose cursor is not the hand does nothing.
        platform::setWidgetCursor(f->dilek[8], platform::crArrow);
        const int before = warnings();
        QTest::mouseClick(f->dilek[8], Qt::LeftButton);
        QCOMPARE(warnings(), before);

        // The marks go with the task; the warning turn does not.
        QTest::mouseClick(f->dilek[1], Qt::LeftButton);
        QZ_TRY_COMPARE(int(TaskIndex), 2);
        for (int i = 1; i <= 10; ++i) {
            QVERIFY(!WrongOnce[i]);
            QVERIFY(f->dilek[i]->isVisible());
        }
        QTest::mouseClick(f->dilek[4], Qt::LeftButton);
        QCOMPARE(f->WavPlayer->FileName(), full("\\zvuky\\kv_JerB1.wav"));
        QVERIFY(f->dilek[4]->isVisible());
    }

    void clockOfTheSet()
    {
        auto f = openForm();
        choose(*f, 3, 1);
        QCOMPARE(f->lbl_budik->text(), QStringLiteral("00:00"));
        f->Seconds = 59;
        f->pocitac_casuTimer();
        QCOMPARE(f->lbl_budik->text(), QStringLiteral("01:00"));
        // Stopped by the right answer, running on at the next task, reset by the next choice.
        QTest::mouseClick(f->dilek[1], Qt::LeftButton);
        QVERIFY(!f->pocitac_casu->enabled());
        QZ_TRY_COMPARE(int(TaskIndex), 2);
        QVERIFY(f->pocitac_casu->enabled());
        QVERIFY(f->Seconds >= 60);
        choose(*f, 4, 1);
        QVERIFY(f->Seconds <= 1);
        f->Seconds = 0;
        f->pocitac_casuTimer();
        QCOMPARE(f->lbl_budik->text(), QStringLiteral("00:01"));
    }

    void guideAndClockClicks()
    {
        auto f = openForm();
        // Outside a set the guide repeats the intro.
        f->zkouseni_mirtaClick();
        QCOMPARE(f->WavPlayer->FileName(), full("\\zvuky\\kv_Juvod.wav"));
        QVERIFY((*rec_)->messageTexts().contains(QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem.")));
        choose(*f, 6, 3);
        // During a task: the set's first lead-in, whatever task is on.
        f->WavPlayer->setFileName(QString());
        f->zkouseni_mirtaClick();
        QCOMPARE(f->WavPlayer->FileName(), full("\\zvuky\\kv_Juv6.wav"));
        // Between tasks (the clock stopped): nothing.
        f->pocitac_casu->setEnabled(false);
        f->WavPlayer->setFileName(QString());
        f->zkouseni_mirtaClick();
        QCOMPARE(f->WavPlayer->FileName(), QString());
        // The clock picture and its text.
        const int before = warnings();
        QTest::mouseClick(f->img_budik, Qt::LeftButton);
        QCOMPARE(f->WavPlayer->FileName(), full("\\zvuky\\kv_s3.wav"));
        QTest::mouseClick(f->lbl_budik, Qt::LeftButton);
        QCOMPARE(warnings(), before + 2);
    }

    void setChosenDuringFeedback()
    {
        auto f = openForm();
        choose(*f, 1, 1);
        Probe probe(f.get());
        int warned = -1;
        probe.when = [&] { return f->feedbackWaiting(); };
        probe.action = [&] {
            scriptRow(1);
            f->btn_obraz1Click(f->btn_obraz3);
            // The pieces of the old task answer the hand again, but there is no task yet.
            const int before = warnings();
            f->dilek_1Click(2);
            warned = warnings() - before;
        };
        QTest::mouseClick(f->dilek[1], Qt::LeftButton);
        QCOMPARE(warned, 0);
        QZ_TRY_VERIFY(!f->spoustec_zadani->enabled() && !f->feedbackWaiting());
        // When the feedback ended, task 1 of the new set started (and only it).
        QCOMPARE(int(SetNumber), 3);
        QCOMPARE(int(TaskIndex), 1);
        QCOMPARE(shown(f->vzor), pic("jen_3_a1"));
        QCOMPARE(f->WavPlayer->FileName(), full("\\zvuky\\kv_Juv3.wav"));
        QVERIFY(!f->stit->isVisible());
        QCOMPARE(platform::widgetCursor(f->dilek[5]), 7);
    }

    void setChosenDuringFinalPraise()
    {
        auto f = openForm();
        choose(*f, 1, 1);
        TaskIndex = 5;  // straight to the last picture (e: piece 3)
        Probe probe(f.get());
        probe.when = [&] { return f->feedbackWaiting() && int(TaskIndex) == 6; };
        probe.action = [&] {
            scriptRow(1);
            f->btn_obraz1Click(f->btn_obraz4);
        };
        QTest::mouseClick(f->dilek[3], Qt::LeftButton);
        QZ_TRY_VERIFY_WITH_TIMEOUT(int(TaskIndex) == 1 && !f->feedbackWaiting() && !f->spoustec_zadani->enabled(), 5000);
        QVERIFY(probe.sawFinal);
        // The new set keeps its screen: the end of the old one does not bring the stage back.
        QCOMPARE(int(SetNumber), 4);
        QVERIFY(f->vzor->isVisible() && f->img_budik->isVisible() && f->dilek[1]->isVisible());
        QVERIFY(!f->divadlo->isVisible() && !f->final_divadlo->isVisible());
        QVERIFY(!f->btn_obraz4->isEnabled());
        QVERIFY(!f->uvodni_blikajici_ikony->enabled());
    }

    // Choosing a set while the guide speaks the old set's next lead-in cuts it off at once; the new
    // set's first task follows.
    void aNewSetEndsTheOldLeadIn()
    {
        QVERIFY(platform::audio::open());
        const QString leadIn = DataPath + QStringLiteral("/zvuky/kv_Juv1a.wav");
        QVERIFY(qztest::writeFile(leadIn, qztest::waveBytes(8000, 1, 8, QByteArray(8 * 3000, char(0x80)))));
        struct Remove {
            QString path;
            ~Remove() { QFile::remove(path); }
        } remove{leadIn};
        auto f = openForm();
        choose(*f, 1, 1);  // picture a: piece 1 is right
        bool chosen = false, speakingAfter = true;
        Probe probe(f.get());
        probe.when = [&] {
            return f->feedbackWaiting() && f->WavPlayer->Mode() == platform::TMediaPlayer::mpPlaying &&
                   f->WavPlayer->FileName().endsWith(QStringLiteral("kv_Juv1a.wav"));
        };
        probe.action = [&] {
            scriptRow(1);
            clickAt(f.get(), centreOf(f->btn_obraz3));
            chosen = true;
            speakingAfter = f->WavPlayer->Mode() == platform::TMediaPlayer::mpPlaying;
        };
        clickAt(f.get(), centreOf(f->dilek[1]));
        QVERIFY2(chosen, "the lead-in was never heard");
        QVERIFY2(!speakingAfter, "the old lead-in played on");
        QZ_TRY_VERIFY(int(SetNumber) == 3 && int(TaskIndex) == 1 && !f->feedbackWaiting());
        QCOMPARE(f->WavPlayer->FileName(), full("\\zvuky\\kv_Juv3.wav"));
    }

    // A new form starts without the last visit's hover and skip: the end button rested on and
    // clicked, an Esc during play.
    void aNewVisitStartsWithoutHoverOrSkip()
    {
        auto f = openForm();
        QPoint cursor(-1000, -1000);
        PicBtnCmn::SetCursorProbe([&] { return f->mapToGlobal(cursor); });
        cursor = centreOf(f->BTN_Konec);
        QTest::mouseMove(f->windowHandle(), cursor);
        QCOMPARE(f->HoverIndex, 8);
        QTest::keyClick(f.get(), Qt::Key_Escape);
        QCOMPARE(f->LastKey, 27);
        clickAt(f.get(), cursor);
        QVERIFY(f->ClosingRequested);
        QZ_TRY_VERIFY(!f->isVisible());
        PicBtnCmn::SetCursorProbe({});
        f.reset();

        auto g = std::make_unique<Tform_jen_jeden>();
        QCOMPARE(g->HoverIndex, 0);
        QCOMPARE(g->LastKey, 0);
        QVERIFY(!g->SkipWait);
    }

    // The stage picture (up from the intro until a set is chosen) overlaps the top of the end
    // button: the end button takes its clicks there; the rest of the stage still skips.
    void endButtonAboveTheStage()
    {
        auto f = openForm();
        QVERIFY(f->divadlo->isVisible() && f->BTN_Konec->isVisible());
        QVERIFY(f->divadlo->geometry().intersects(f->BTN_Konec->geometry()));
        qztest::ScreenMouse mouse;
        f->LastKey = 0;
        mouse.click(f->mapToGlobal(QPoint(300, 300)));
        QCOMPARE(int(f->LastKey), 27);
        QVERIFY(!f->ClosingRequested);
        const QRect under = f->divadlo->geometry() & f->BTN_Konec->geometry();
        mouse.click(f->mapToGlobal(under.center()));
        QVERIFY(f->ClosingRequested);
        QZ_TRY_VERIFY(!f->isVisible());
    }

    void endButtonDuringFeedbackAndNextVisit()
    {
        auto f = openForm();
        choose(*f, 5, 1);
        QTest::mouseClick(f->dilek[2], Qt::LeftButton);  // warning A
        Probe probe(f.get());
        probe.when = [&] { return f->feedbackWaiting(); };
        probe.action = [&] { f->BTN_KonecClick(); };
        QTest::mouseClick(f->dilek[1], Qt::LeftButton);
        QVERIFY(f->ClosingRequested);
        QZ_TRY_VERIFY(!f->isVisible());
        QVERIFY(!f->spoustec_zadani->enabled());
        QCOMPARE(int(TaskIndex), 1);
        f->LastHoverIndex = 3;
        probe.timer.stop();
        f.reset();

        // The next opening: the unit's game state carries over, the warning turn and clock do not.
        auto g = std::make_unique<Tform_jen_jeden>();
        QCOMPARE(int(SetNumber), 5);
        QCOMPARE(int(TaskIndex), 1);
        QCOMPARE(int(WarningTurn), 0);
        QCOMPARE(g->Seconds, 0);
        QCOMPARE(g->LastHoverIndex, 3);
        QVERIFY(!g->ClosingRequested);
        const int before = warnings();
        g->dilek_1Click(2);  // the empty pieces of a fresh form do not answer
        QCOMPARE(warnings(), before);
        g->show();
        QZ_TRY_VERIFY_WITH_TIMEOUT(g->btn_obraz1->isVisible(), 5000);
        choose(*g, 5, 1);
        g->dilek_1Click(2);
        QCOMPARE(g->WavPlayer->FileName(), full("\\zvuky\\kv_JerA5.wav"));
    }
};

QZ_TEST_MAIN(TestJenJeden)
#include "test_jen_jeden.moc"
