// The dice duel: tasks from the series and the random source, right and wrong picks, win and loss,
// the series advancing per opening, the remarks and the repeat of a task.
#include "games/dice_duel/fidla.h"

#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/ScreenMouse.h"
#include "support/TestEnv.h"
#include "games/MissingSound.h"
#include "aviplay/AviPlay.h"
#include "aviwriter/AviWriter.h"
#include "artwork/Artwork.h"
#include "platform/Audio.h"
#include "platform/Cursors.h"
#include "platform/MediaPlayer.h"
#include "platform/Random.h"
#include "platform/Registry.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <memory>

using platform::TMediaPlayer;

namespace {

// A quiet mono 16-bit wave of the given length.
QByteArray waveOfMs(int ms)
{
    const int rate = 22050;
    QByteArray pcm(rate * ms / 1000 * 2, 0);
    for (int i = 0; i < pcm.size() / 2; ++i)
        qToLittleEndian(qint16((i % 40) * 30), pcm.data() + 2 * i);
    return qztest::waveBytes(rate, 1, 16, pcm);
}

// Each picture of the fixture is filled with a colour of its own name.
QRgb colourOf(const QString& name)
{
    const uint h = qHash(name, 7);
    return qRgb(int(h & 0xff), int((h >> 8) & 0xff), int((h >> 16) & 0xff));
}

// Random values that swap dice i and j once per task (1000 swaps of 2000 draws each).
QList<int> oneSwap(int i, int j)
{
    QList<int> v(2000, 0);
    v[0] = (i - 1) * 1000;
    v[1] = (j - 1) * 1000;
    return v;
}

// Records the queue entries in the order they appear, and what the closing animation did.
struct QueueSpy {
    QTimer timer;
    QStringList seen;
    QStringList last;
    QStringList played;  // the speech player's files, each time it was seen playing a new one
    bool animationShown = false;
    QString animationFile;

    bool wasPlaying = false;

    explicit QueueSpy(Tform_fidla* f)
    {
        timer.setInterval(0);  // runs at every pass of the event loop, so also inside the queue's pumps
        QObject::connect(&timer, &QTimer::timeout, [this, f] {
            for (const QString& e : f->playlist)
                if (!last.contains(e))
                    seen << e;
            last = f->playlist;
            const bool playing = f->WavPlayer->Mode() == TMediaPlayer::mpPlaying;
            if (playing && (!wasPlaying || played.isEmpty() || played.last() != f->WavPlayer->FileName()))
                played << f->WavPlayer->FileName();
            wasPlaying = playing;
            if (f->animace_1->isVisible()) {
                animationShown = true;
                animationFile = f->animace_1->FileName();
            }
        });
        timer.start();
    }
};

}  // namespace

class TestFidla : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString root_;

    void writeFile(const QString& rel, const QByteArray& bytes) { QVERIFY(qztest::writeFile(root_ + "/" + rel, bytes)); }
    void writePicture(const QString& name, QSize size = QSize(8, 8))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colourOf(name));
        writeFile("obrazky/" + name + ".bmp", qztest::bmpBytes(img, 24));
    }
    void writeClip(const QString& name, QSize size)
    {
        aviwriter::Clip c;
        c.format = aviwriter::VideoFormat::Rgb24;
        c.rate = 10;
        for (int i = 0; i < 4; ++i) {
            QImage f(size, QImage::Format_RGB32);
            f.fill(qRgb(40 * i, 90, 200));
            c.frames << f;
        }
        QString err;
        QVERIFY2(aviwriter::write(root_ + "/animace/" + name, c, &err), qPrintable(err));
    }
    QString entry(const QString& rel, bool effect = false) const
    {
        return (effect ? "&" : "") + root_ + rel;
    }
    static QString pictureName(const platform::TImage* img)
    {
        return img->picture().isNull() ? QString() : QString::number(img->picture().pixel(0, 0), 16);
    }
    static QString colourName(const QString& name) { return QString::number(colourOf(name), 16); }

    // A duel whose intro has run: the first task is built.
    std::unique_ptr<Tform_fidla> startDuel(const std::function<void(Tform_fidla&)>& beforeShow = {})
    {
        auto f = std::make_unique<Tform_fidla>();
        if (beforeShow)
            beforeShow(*f);
        f->Show();
        [&] { QZ_TRY_VERIFY_WITH_TIMEOUT(f->TaskReady, 5000); }();
        return f;
    }

    // Posts a click on control at the first queue tick that is about to open an entry, so that
    // the click is handled in the tick's first pump; the flag tells that it was posted.
    bool& clickInQueueTick(Tform_fidla& f, qztest::ScreenMouse& mouse, QWidget* control)
    {
        static bool posted;
        posted = false;
        const std::function<void()> tick = f.playlist_tracker->OnTimer;
        f.playlist_tracker->OnTimer = [&f, &mouse, control, tick] {
            if (!posted && !f.playlist.isEmpty() && !f.QueueBusy && f.WavPlayer->Mode() != TMediaPlayer::mpPlaying) {
                posted = true;
                mouse.postClick(qztest::ScreenMouse::centre(control));
            }
            tick();
        };
        return posted;
    }

private slots:
    void initTestCase()
    {
        qzInitArtwork();
        QVERIFY(dir_.isValid());
        root_ = dir_.path() + "/_kelvo";
        QVERIFY(qztest::makeTree(root_, {"animace/", "zvuky/", "obrazky/"}));
        QStringList shortSounds{"kv_fklej", "kv_ok", "kv_bad", "kv_brav", "kv_fbad1", "kv_fbad2",
                                "kv_fa_1",  "kv_fa_2", "kv_fa_3", "kv_fkon1", "kv_fkon2", "kv_fuvod"};
        for (int n = 1; n <= 10; ++n) {
            shortSounds << QString("kv_fz_%1").arg(n);
            shortSounds << (n < 10 ? QString("kv_fs2_%1").arg(n) : QString("kv_f2_%1").arg(n));
        }
        for (const QString& s : shortSounds)
            writeFile("zvuky/" + s + ".wav", waveOfMs(120));
        for (const char* p : {"playpole", "fidl_01", "fidl_02a", "fidl_02b"})
            writePicture(p);
        for (int n = 1; n <= 10; ++n)
            writePicture("ziv_f_" + fidla::TwoDigits(n));
        for (int n = 1; n <= 3; ++n)
            writePicture("ziv_a_" + fidla::TwoDigits(n));
        for (int t = 1; t <= 10; ++t)
            for (const char* l : {"a", "b", "c", "cx"})
                writePicture(QString("s2_%1_%2").arg(fidla::TwoDigits(t), l));
        writeClip("fidla.avi", QSize(30, 34));
        writeClip("mir_mluv.avi", QSize(20, 34));
        for (const char* c : {"fidl_01a.avi", "fidl_02x.avi", "fidl_02y.avi"})
            writeClip(c, QSize(22, 18));

        DataPath = root_;
        QVERIFY(platform::audio::open());
        SoundAvailable = true;
        MusicEnabled = false;
        EffectsEnabled = true;
    }

    void init()
    {
        DiceSeries = 1;  // the duel opens with series 2
        platform::setRandomSource(qztest::scriptedRandom({0}));
    }

    void cleanup() { platform::setRandomSource({}); }

    void names()
    {
        QCOMPARE(fidla::TwoDigits(7), QString("07"));
        QCOMPARE(fidla::TwoDigits(10), QString("10"));
        QCOMPARE(fidla::DieName(2, 7, 'c'), QString("s2_07_c"));
        QCOMPARE(fidla::RightPickSpeech(2, 9), QString("\\zvuky\\kv_fs2_9.wav"));
        QCOMPARE(fidla::RightPickSpeech(2, 10), QString("\\zvuky\\kv_f2_10.wav"));
    }

    // The dice of a task come from the series and the task number, shuffled by the random source;
    // the right die is the one that shows the "_c" picture.
    void taskBuilding_data()
    {
        QTest::addColumn<int>("i");
        QTest::addColumn<int>("j");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("right");
        QTest::newRow("no swap") << 1 << 1 << QStringList{"a", "b", "c"} << 3;
        QTest::newRow("1 and 3") << 1 << 3 << QStringList{"c", "b", "a"} << 1;
        QTest::newRow("3 and 2") << 3 << 2 << QStringList{"a", "c", "b"} << 2;
        QTest::newRow("1 and 2") << 1 << 2 << QStringList{"b", "a", "c"} << 3;
    }
    void taskBuilding()
    {
        QFETCH(int, i);
        QFETCH(int, j);
        QFETCH(QStringList, order);
        QFETCH(int, right);
        qztest::ScopedDialogRecorder rec;
        QList<int> asked;
        platform::setRandomSource(qztest::scriptedRandom(oneSwap(i, j), &asked));
        Tform_fidla f;
        f.starter->setEnabled(false);
        QCOMPARE(DiceSeries, 2);
        f.TaskNumber = 7;
        asked.clear();
        f.NewRound();

        QCOMPARE(asked.size(), 2000);
        QVERIFY(std::all_of(asked.begin(), asked.end(), [](int n) { return n == 2999; }));
        QCOMPARE(f.RightDie, right);
        for (int t = 1; t <= 3; ++t) {
            const QString name = "s2_07_" + order[t - 1];
            QCOMPARE(f.DieNames[t], name);
            QCOMPARE(pictureName(f.die(t)), colourName(name));
            QCOMPARE(platform::widgetCursor(f.die(t)), 7);
            QVERIFY(!f.die(t)->isHidden());
        }
        QCOMPARE(f.DieNames[right], QString("s2_07_c"));
        QCOMPARE(f.playlist, (QStringList{entry("\\zvuky\\kv_fklej.wav", true), entry("\\zvuky\\kv_fz_7.wav")}));
        QVERIFY(f.TaskReady && !f.BuildingTask);
        QVERIFY(rec->calls.isEmpty());
    }

    // The intro runs, then task 1 is spoken; a wrong pick costs the guide a life and speaks the
    // remark, the same dice stay; a right pick costs Zaduvove a life, shows the solved die and
    // builds the next task.
    void picks()
    {
        qztest::ScopedDialogRecorder rec;
        auto f = startDuel();
        QVERIFY(!f->animace_1->isVisible());
        QCOMPARE(f->animace_1->FileName(), root_ + "\\animace\\fidl_01a.avi");
        QCOMPARE(pictureName(f->fidla_zivot_bmp), colourName("ziv_f_10"));
        QCOMPARE(pictureName(f->mirta_zivot_bmp), colourName("ziv_a_03"));
        QCOMPARE(f->RightDie, 3);
        QVERIFY(f->BTN_Konec->isVisible() && f->playpole->isVisible() && f->fidla_anim->isVisible());

        QueueSpy spy(f.get());
        QTest::mouseClick(f->kostka_1, Qt::LeftButton);
        QCOMPARE(f->GuideLives, 2);
        QCOMPARE(pictureName(f->mirta_zivot_bmp), colourName("ziv_a_02"));
        QCOMPARE(spy.seen, (QStringList{entry("\\zvuky\\kv_bad.wav", true), entry("\\zvuky\\kv_fbad2.wav")}));
        QVERIFY(!f->Answering && f->TaskReady && !f->stit->isVisible());
        QCOMPARE(platform::widgetCursor(f->kostka_1), 7);

        // The same wrong die again costs another life.
        spy.seen.clear();
        QTest::mouseClick(f->kostka_1, Qt::LeftButton);
        QCOMPARE(f->GuideLives, 1);
        QCOMPARE(spy.seen, (QStringList{entry("\\zvuky\\kv_bad.wav", true), entry("\\zvuky\\kv_fbad1.wav")}));
        QCOMPARE(f->DieNames[1], QString("s2_01_a"));

        spy.seen.clear();
        QTest::mouseClick(f->kostka_3, Qt::LeftButton);
        QCOMPARE(f->ZaduvoveLives, 9);
        QCOMPARE(f->TaskNumber, 2);
        QCOMPARE(pictureName(f->fidla_zivot_bmp), colourName("ziv_f_09"));
        QCOMPARE(pictureName(f->kostka_3), colourName("s2_01_cx"));
        QCOMPARE(spy.seen, (QStringList{entry("\\zvuky\\kv_ok.wav", true), entry("\\zvuky\\kv_fs2_1.wav")}));
        QCOMPARE(f->GuideLives, 1);
        // Until the next task is built the dice are out of play: a click does nothing.
        QCOMPARE(platform::widgetCursor(f->kostka_1), int(platform::crArrow));
        f->kostka_1Click(f->kostka_1);
        QCOMPARE(f->GuideLives, 1);
        QVERIFY(!f->Answering);

        QZ_TRY_VERIFY_WITH_TIMEOUT(f->TaskReady, 3000);
        QCOMPARE(f->DieNames[3], QString("s2_02_c"));
        QCOMPARE(pictureName(f->kostka_3), colourName("s2_02_c"));
        // The spy samples the queue at its next pass of the event loop.
        QZ_TRY_VERIFY_WITH_TIMEOUT(spy.seen.contains(entry("\\zvuky\\kv_fz_2.wav")), 3000);
        QVERIFY(f->isVisible());
        QVERIFY(rec->calls.isEmpty());
    }

    // A die clicked while a tick of the sound queue handles events (the click arrives in the
    // tick's first pump): the pick is answered at once, its effect and speech play, and the tick
    // under the click neither freezes the duel nor drops the pick's entries for its own.
    void dieClickedDuringAQueueTick()
    {
        qztest::ScopedDialogRecorder rec;
        qztest::ScreenMouse mouse;
        auto f = startDuel();
        QueueSpy spy(f.get());
        bool& posted = clickInQueueTick(*f, mouse, f->kostka_3);
        // A frozen duel is freed after 8 s by a click on the shield, as a child would.
        bool frozen = false;
        QTimer::singleShot(8000, f.get(), [&] {
            if (f->Answering) {
                frozen = true;
                mouse.click(qztest::ScreenMouse::centre(f->stit));
            }
        });
        QZ_TRY_VERIFY_WITH_TIMEOUT(posted, 3000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(f->TaskNumber == 2 && !f->Answering, 15000);
        QVERIFY2(!frozen, "the pick's wait froze until the shield was clicked");
        QCOMPARE(f->ZaduvoveLives, 9);
        QVERIFY2(spy.played.contains(root_ + "\\zvuky\\kv_ok.wav") &&
                     spy.played.contains(root_ + "\\zvuky\\kv_fs2_1.wav"),
                 qPrintable(spy.played.join(", ")));
        QZ_TRY_VERIFY_WITH_TIMEOUT(f->TaskReady, 3000);
        QVERIFY(rec->calls.isEmpty());
    }

    // A click on the guide's lives while a queue tick handles events empties the queue and
    // queues the remark: the tick under the click leaves the remark in the queue (it is not the
    // entry the tick took) and does not play its own entry, which is gone.
    void livesClickedDuringAQueueTick()
    {
        qztest::ScopedDialogRecorder rec;
        qztest::ScreenMouse mouse;
        auto f = startDuel();
        QueueSpy spy(f.get());
        bool& posted = clickInQueueTick(*f, mouse, f->mirta_zivot_bmp);
        QZ_TRY_VERIFY_WITH_TIMEOUT(posted, 3000);
        const QString remark = root_ + "\\zvuky\\kv_fa_1.wav";
        QZ_TRY_VERIFY_WITH_TIMEOUT(spy.played.contains(remark), 5000);
        QCOMPARE(spy.played.last(), remark);
        QVERIFY2(!spy.played.contains(root_ + "\\zvuky\\kv_fklej.wav"), qPrintable(spy.played.join(", ")));
        QVERIFY(rec->calls.isEmpty());
    }

    // A click on a die while a pick is answered does nothing; dice without cursor 7 take no click.
    void clickGuards()
    {
        qztest::ScopedDialogRecorder rec;
        Tform_fidla f;
        f.starter->setEnabled(false);
        QVERIFY(platform::widgetCursor(f.kostka_1) != 7);
        f.kostka_1Click(f.kostka_1);
        QCOMPARE(f.GuideLives, 3);
        QVERIFY(!f.Answering);

        f.NewRound();
        f.Answering = true;
        f.kostka_1Click(f.kostka_1);
        QCOMPARE(f.GuideLives, 3);
        f.Answering = false;
        f.BuildingTask = true;
        f.kostka_1Click(f.kostka_1);
        QCOMPARE(f.GuideLives, 3);
        QVERIFY(rec->calls.isEmpty());
    }

    // The tenth right pick: closing effect, picture, animation and speech, then the form closes.
    void win()
    {
        qztest::ScopedDialogRecorder rec;
        auto f = startDuel([](Tform_fidla& g) {
            g.TaskNumber = 10;
            g.ZaduvoveLives = 1;
        });
        QCOMPARE(f->DieNames[3], QString("s2_10_c"));
        QueueSpy spy(f.get());
        QTest::mouseClick(f->kostka_3, Qt::LeftButton);

        QCOMPARE(f->ZaduvoveLives, 0);
        QVERIFY(f->ClosingRequested);
        QVERIFY(f->Answering);
        QCOMPARE(spy.seen, (QStringList{entry("\\zvuky\\kv_ok.wav", true), entry("\\zvuky\\kv_f2_10.wav"),
                                        entry("\\zvuky\\kv_brav.wav", true)}));
        QCOMPARE(pictureName(f->divadlo), colourName("fidl_02b"));
        QVERIFY(spy.animationShown);
        QCOMPARE(spy.animationFile, root_ + "\\animace\\fidl_02x.avi");
        QCOMPARE(f->animace_1->pos(), QPoint(225, 110));
        QCOMPARE(f->WavPlayer->FileName(), root_ + "\\zvuky\\kv_fkon1.wav");
        for (QWidget* w : std::initializer_list<QWidget*>{f->mirta_zivot_bmp, f->fidla_zivot_bmp, f->zkouseni_mirta,
                                                          f->fidla_anim, f->playpole, f->kostka_1, f->kostka_2,
                                                          f->kostka_3})
            QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
        QZ_TRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), 3000);
        QVERIFY(rec->calls.isEmpty());
    }

    // The third wrong pick: only the effect, then the losing picture, animation and speech; the
    // form closes itself.
    void loss()
    {
        qztest::ScopedDialogRecorder rec;
        auto f = startDuel([](Tform_fidla& g) { g.GuideLives = 1; });
        QueueSpy spy(f.get());
        QTest::mouseClick(f->kostka_2, Qt::LeftButton);

        QCOMPARE(f->GuideLives, 0);
        QCOMPARE(spy.seen, QStringList{entry("\\zvuky\\kv_bad.wav", true)});
        QVERIFY(f->ClosingRequested);
        QVERIFY(!f->Answering);
        QVERIFY(f->mirta_zivot_bmp->isHidden());
        QCOMPARE(pictureName(f->divadlo), colourName("fidl_02a"));
        QVERIFY(spy.animationShown);
        QCOMPARE(spy.animationFile, root_ + "\\animace\\fidl_02y.avi");
        QCOMPARE(f->animace_1->pos(), QPoint(250, 25));
        QCOMPARE(f->WavPlayer->FileName(), root_ + "\\zvuky\\kv_fkon2.wav");
        QZ_TRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), 3000);
        // A click after the end changes nothing.
        f->kostka_1Click(f->kostka_1);
        QCOMPARE(f->GuideLives, 0);
        QVERIFY(rec->calls.isEmpty());
    }

    // The end button during the answer of a pick ends the wait and the form closes; during the
    // winning effect the wait ends when the closing empties the queue, and no closing speech runs on.
    void endDuringWaits()
    {
        qztest::ScopedDialogRecorder rec;
        {
            auto f = startDuel();
            QueueSpy spy(f.get());
            QObject::connect(&spy.timer, &QTimer::timeout, [&] {
                if (spy.seen.contains(entry("\\zvuky\\kv_fbad2.wav")) && !f->ClosingRequested)
                    f->BTN_KonecClick();
            });
            QTest::mouseClick(f->kostka_1, Qt::LeftButton);
            QVERIFY(f->ClosingRequested);
            QVERIFY(f->Answering);
            QZ_TRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), 3000);
            QVERIFY(f->playlist.isEmpty());
        }
        {
            auto f = startDuel([](Tform_fidla& g) { g.ZaduvoveLives = 1; });
            QueueSpy spy(f.get());
            QObject::connect(&spy.timer, &QTimer::timeout, [&] {
                if (spy.seen.contains(entry("\\zvuky\\kv_brav.wav", true)) && !f->ClosingRequested)
                    f->BTN_KonecClick();
            });
            QTest::mouseClick(f->kostka_3, Qt::LeftButton);
            QVERIFY(f->ClosingRequested);
            QVERIFY(!f->isVisible());
            QVERIFY(f->WavPlayer->Mode() != TMediaPlayer::mpPlaying);
            QVERIFY(!f->WavPlayer->FileName().endsWith("kv_fkon1.wav"));
            QVERIFY(!f->animace_1->Active());
        }
        QVERIFY(rec->calls.isEmpty());
    }

    // Every opening moves on to the next series, back to 1 after 5.
    void seriesPerOpening()
    {
        qztest::ScopedDialogRecorder rec;
        QList<int> series;
        for (int k = 0; k < 6; ++k) {
            Tform_fidla f;
            f.starter->setEnabled(false);
            series << DiceSeries;
        }
        QCOMPARE(series, (QList<int>{2, 3, 4, 5, 1, 2}));
        // Out of range as stored: the next opening starts again at 1.
        for (const int stored : {0, -3, 6, 2147483647}) {
            DiceSeries = stored;
            Tform_fidla g;
            g.starter->setEnabled(false);
            QCOMPARE(DiceSeries, 1);
        }
    }

    // The series goes on from where the last run left it, also with no volume values stored
    // (no program writes them): three runs, each opening the duel once, use 2, 3 and 4.
    void seriesCarriesOverBetweenRuns()
    {
        qztest::ScopedDialogRecorder rec;
        platform::TRegistry().DeleteKey(QString::fromUtf8(GeneralSettingsKey));
        QList<int> series;
        for (int run = 0; run < 3; ++run) {
            PrepareEnvironment(StartupProgram::Games, root_);
            MusicEnabled = false;
            {
                Tform_fidla f;
                f.starter->setEnabled(false);
                series << DiceSeries;
            }
            SaveSettings();
        }
        QCOMPARE(series, (QList<int>{2, 3, 4}));
        QVERIFY(rec->calls.isEmpty());
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(QString::fromUtf8(GeneralSettingsKey), false));
        QVERIFY(!reg.ValueExists(QStringLiteral("WAV HLASITOST")));
        QCOMPARE(reg.ReadInteger(QStringLiteral("FIDLA SERIE")), 4);
    }

    // With any one of its sounds missing the duel is played to its end by mouse: a wrong pick, a
    // remark, a rest on the end button, then the right picks to the win (or a wrong one to the
    // loss). Every box is answered by a click on its OK button, one at a time, and the form
    // closes itself.
    void playedByMouseWithASoundMissing_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("win");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("intro") << "kv_fuvod.wav" << true
                               << QStringList{QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem.")};
        QTest::newRow("task effect") << "kv_fklej.wav" << true << QStringList();
        QTest::newRow("task") << "kv_fz_9.wav" << true << QStringList();
        QTest::newRow("right effect") << "kv_ok.wav" << true << QStringList();
        QTest::newRow("right speech") << "kv_fs2_9.wav" << true << QStringList();
        QTest::newRow("wrong effect") << "kv_bad.wav" << true << QStringList();
        QTest::newRow("wrong speech") << "kv_fbad2.wav" << true << QStringList();
        QTest::newRow("remark") << "kv_fa_1.wav" << true << QStringList();
        QTest::newRow("win effect") << "kv_brav.wav" << true << QStringList();
        QTest::newRow("win speech") << "kv_fkon1.wav" << true
                                    << QStringList{QStringLiteral("Nelze prehrat zvuk se zaverecnym proslovem 1.")};
        QTest::newRow("loss speech") << "kv_fkon2.wav" << false
                                     << QStringList{QStringLiteral("Nelze prehrat zvuk se zaverecnym proslovem 2.")};
        QTest::newRow("end hint") << "kv_kon.WAV" << true
                                  << QStringList{"Nenalezen zvuk: " + root_ + "/zvuky/kv_kon.WAV"};
        QTest::newRow("music") << "fidla.mid" << true
                               << QStringList{"Nenalez soubor s hudbou:" + root_ + "/hudba/fidla.mid"};
    }
    void playedByMouseWithASoundMissing()
    {
        QFETCH(QString, missing);
        QFETCH(bool, win);
        QFETCH(QStringList, boxes);
        gamestest::ShortSounds waves(root_ + "/zvuky", {"kv_kon.WAV"}, missing);  gamestest::SoundSwitches switches(missing);

        qztest::ScopedDialogRecorder rec;
        qztest::ScreenMouse mouse;
        gamestest::BoxClicker clicker(*rec, mouse);
        // Tasks 9 and 10 of series 2; the right die is the third.
        auto f = startDuel([win](Tform_fidla& g) {
            g.TaskNumber = 9;
            g.ZaduvoveLives = 2;
            g.GuideLives = win ? 3 : 2;
            g.LastHoverIndex = 0;
        });
        const auto click = [&](QWidget* w) { mouse.click(qztest::ScreenMouse::centre(w)); };
        click(f->kostka_1);
        QVERIFY(!f->Answering && !f->stit->isVisible());
        click(f->mirta_zivot_bmp);
        QVERIFY(gamestest::restOn(mouse, f->BTN_Konec, [&] { return f->LastHoverIndex == 8; }));
        if (win) {
            click(f->kostka_3);
            QZ_TRY_VERIFY(f->TaskReady && platform::widgetCursor(f->kostka_3) == 7);
            QCOMPARE(f->TaskNumber, 10);
            click(f->kostka_3);
        } else {
            click(f->kostka_1);
        }
        QZ_TRY_VERIFY(!f->isVisible());
        QCOMPARE(f->ZaduvoveLives, win ? 0 : 2);
        QCOMPARE(f->GuideLives, win ? 2 : 0);
        QCOMPARE(rec->messageTexts(), boxes);
        QVERIFY(clicker.most <= 1);
    }

    // Clicks on the lives pictures and the playfield speak (mouth moving); a click on the guide or
    // on Zaduvove repeats the task, but only while a task is on show.
    void remarksAndRepeat()
    {
        qztest::ScopedDialogRecorder rec;
        Tform_fidla f;
        f.starter->setEnabled(false);
        f.zkouseni_mirtaClick();
        QVERIFY(f.playlist.isEmpty());

        f.mirta_zivot_bmpClick();
        QCOMPARE(f.playlist, QStringList{entry("\\zvuky\\kv_fa_1.wav")});
        f.fidla_zivot_bmpClick();
        QCOMPARE(f.playlist, QStringList{entry("\\zvuky\\kv_fa_2.wav")});
        f.playpoleClick();
        QCOMPARE(f.playlist, QStringList{entry("\\zvuky\\kv_fa_3.wav")});
        QVERIFY(f.playlist_tracker->enabled());

        f.NewRound();
        f.playlist.clear();
        f.fidla_anim->OnClick(f.fidla_anim);
        QCOMPARE(f.playlist, (QStringList{entry("\\zvuky\\kv_fklej.wav", true), entry("\\zvuky\\kv_fz_1.wav")}));

        f.Answering = true;
        f.playlist.clear();
        f.zkouseni_mirtaClick();
        f.playpoleClick();
        QVERIFY(f.playlist.isEmpty());
        QVERIFY(rec->calls.isEmpty());
    }
};

QZ_TEST_MAIN(TestFidla)
#include "test_fidla.moc"
