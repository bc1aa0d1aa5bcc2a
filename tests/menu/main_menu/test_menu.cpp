// Main menu: reveal order and timing, captions and spoken names under the mouse, the choices.
#include "aviwriter/AviWriter.h"
#include "menu/environment/PartTable.h"
#include "menu/main_menu/hldovra.h"
#include "platform/Audio.h"
#include "platform/MediaPlayer.h"
#include "platform/Paths.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/Technic2.h"
#include "support/DemoData.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

using hldovra::TFORM_Menu;

namespace {

// A data folder with the menu's clips (3 frames of 20 ms each), except the missing ones.
struct MenuData {
    QTemporaryDir dir;
    explicit MenuData(QList<int> missing = {})
    {
        QDir(dir.path()).mkpath("animace");
        aviwriter::Clip c;
        c.rate = 50;
        for (int i = 0; i < 3; ++i) {
            c.palette.append(qRgb(40 * i, 120, 200));
            QImage img(16, 16, QImage::Format_RGB32);
            img.fill(c.palette.last());
            c.frames.append(img);
        }
        QStringList names;
        for (int n = 1; n <= 7; ++n)
            if (!missing.contains(n))
                names << QString("hlmenu_%1.avi").arg(n);
        if (!missing.contains(9))
            names << "konec.avi";
        names << "about.avi";
        for (const QString& n : names)
            aviwriter::write(dir.filePath("animace/" + n), c);
        DataPath = dir.path();
    }
};

struct Sound {
    QString name;     // file name, or "stop"
    qint64 ms;        // since the menu was made
    int tilesShown;   // part tiles visible when it played
    bool waitShown;
};

// The menu with its sounds recorded and its timers made short.
class RecMenu : public TFORM_Menu {
public:
    explicit RecMenu(int waitMs = 10, int revealMs = 40, int nameMs = 10)
    {
        clock.start();
        UvodniZobrazeni->setInterval(waitMs);
        postupne_vykresleni->setInterval(revealMs);
        WAVSpoustec->setInterval(nameMs);
        Show();
    }
    QList<Sound> sounds;
    QElapsedTimer clock;

    QStringList names() const
    {
        QStringList l;
        for (const Sound& s : sounds)
            l << s.name;
        return l;
    }
    int shownTiles() const
    {
        int k = 0;
        for (int n = 1; n <= 7; ++n)
            k += AVI_obr[n]->isHidden() ? 0 : 1;
        return k;
    }
    bool revealed() const { return !postupne_vykresleni->enabled() && !AVI_obr[hldovra::CodeExit]->isHidden(); }
    QPoint centreOf(QWidget* w) const { return w->geometry().center(); }
    bool anyCaption() const
    {
        for (int n = 1; n <= 7; ++n)
            if (!pop[n]->isHidden())
                return true;
        return false;
    }

protected:
    void PlaySound(const QString& path) override
    {
        sounds.append({path.section('/', -1), clock.elapsed(), shownTiles(), !wait_image->isHidden()});
    }
    void StopSounds() override { sounds.append({"stop", clock.elapsed(), shownTiles(), !wait_image->isHidden()}); }
};

// The first three chimes go the real way (their files are missing: a box each); the other
// sounds are recorded.
class ChimesMissingMenu : public RecMenu {
public:
    using RecMenu::RecMenu;

protected:
    void PlaySound(const QString& path) override
    {
        RecMenu::PlaySound(path);
        if (QRegularExpression(QStringLiteral("hm_cink[123]\\.WAV$")).match(path).hasMatch())
            TFORM_Menu::PlaySound(path);
    }
};

}  // namespace

class MenuTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        hldovra::MenuChoice = 0;
        MusicEnabled = false;
        EffectsEnabled = true;
        SoundAvailable = true;
        platform::overrideScreenSize(QSize());
    }

    void titlesFitTheirCaptions()
    {
        QFont f("Arial");
        f.setPixelSize(11);
        f.setBold(true);
        const QFontMetrics fm(f);
        for (int n = 1; n <= 7; ++n) {
            const dovra::PartInfo* p = dovra::Part(n);
            QVERIFY2(fm.horizontalAdvance(QString::fromUtf8(p->title)) <= p->captionWidth, p->title);
            QVERIFY(dovra::WaitTitle(n).startsWith(QString::fromUtf8("Čakám na ukončenie časti ")));
            QVERIFY(dovra::WaitTitle(n).endsWith(QString::fromUtf8(p->genitive) + "..."));
        }
        QCOMPARE(dovra::Part(0), nullptr);
        QCOMPARE(dovra::Part(8), nullptr);
    }

    // Tiles one per reveal tick in order, each with its chime, after six ticks of the start-up
    // wait and three quiet reveal ticks; the exit tile and the about icon last; no caption.
    void revealOrderAndTiming()
    {
        MenuData data;
        qztest::ScopedDialogRecorder dialogs;
        RecMenu m(10, 40);
        QVERIFY(!m.wait_image->isHidden());
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed(), 3000);
        QVERIFY(dialogs->calls.isEmpty());
        QCOMPARE(m.names(), QStringList({"hm_cink1.WAV", "hm_cink2.WAV", "hm_cink3.WAV", "hm_cink4.WAV",
                                         "hm_cink5.WAV", "hm_cink6.WAV", "hm_cink7.WAV", "hm_cink8.WAV"}));
        for (int k = 0; k < 7; ++k) {
            QCOMPARE(m.sounds[k].tilesShown, k);  // tile k+1 appears right after its chime
            QCOMPARE(m.sounds[k].waitShown, k == 0);
        }
        QVERIFY(m.StartTicks == 6);
        // 6 wait ticks, then the 4th reveal tick; then one tile per tick.
        QVERIFY2(m.sounds[0].ms >= 6 * 10 + 4 * 40 - 10, qPrintable(QString::number(m.sounds[0].ms)));
        for (int k = 1; k < 8; ++k)
            QVERIFY2(m.sounds[k].ms - m.sounds[k - 1].ms >= 30, qPrintable(QString::number(k)));
        QVERIFY(m.wait_image->isHidden());
        QVERIFY(!m.iko_about->isHidden());
        QVERIFY(!m.anyCaption());
        QCOMPARE(m.postupne_vykresleni->Tag, 0);
    }

    // Without the clip of part 3 the wait runs its full 200 ticks.
    void missingClipWaitsTheFullWait()
    {
        MenuData data({3});
        qztest::ScopedDialogRecorder dialogs;
        RecMenu m(2, 10);
        QCOMPARE(dialogs->messageTexts(), QStringList({QString::fromUtf8("Animace č. 3 nebyla nalezena!")}));
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed(), 10000);
        QCOMPARE(m.StartTicks, 201);
        QVERIFY(!m.ClipOpened[3]);
        QVERIFY(!m.Midi_spoustec->enabled());
    }

    // With three chimes missing, the reveal shows one box for each, one at a time, however long
    // it stays up, and after the last one goes on to the whole menu.
    void missingChimesOneBoxEach()
    {
        MenuData data;
        qztest::ScopedDialogRecorder dialogs;
        dialogs->runModal(-1);
        platform::TTimer probe(nullptr, 40);  // as often as the reveal ticks
        int ticks = 0, mostBoxes = 0;
        probe.OnTimer = [&] { ++ticks; };
        dialogs->onCall = [&](const qztest::DialogCall&) {
            const int until = ticks + 5;
            platform::waitUntil([&] { return ticks >= until; }, 5000);
            mostBoxes = std::max(mostBoxes, qztest::openMessageBoxes());
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        };
        ChimesMissingMenu m(10, 40);
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed(), 10000);
        QStringList boxes;
        for (int k = 1; k <= 3; ++k)
            boxes << "Nenalezen zvuk: " + platform::displayPath(DataPath + QString("/zvuky/hm_cink%1.WAV").arg(k));
        QCOMPARE(dialogs->messageTexts(), boxes);
        QCOMPARE(mostBoxes, 1);
        QCOMPARE(m.names(), QStringList({"hm_cink1.WAV", "hm_cink2.WAV", "hm_cink3.WAV", "hm_cink4.WAV",
                                         "hm_cink5.WAV", "hm_cink6.WAV", "hm_cink7.WAV", "hm_cink8.WAV"}));
        QCOMPARE(m.shownTiles(), 7);
        QVERIFY(!m.AVI_obr[hldovra::CodeExit]->isHidden());
        QVERIFY(!m.iko_about->isHidden());
        QVERIFY(m.wait_image->isHidden());
    }

    // The music loops: while the piece plays, its loop timer waits for the piece's end, never
    // longer than one interval past it; a tick that finds the piece ended plays it again.
    void musicLoops()
    {
        MenuData data;
        QString err;
        QVERIFY2(qztest::writeDemoData(data.dir.path(), {"hudba/hlmenu"}, &err), qPrintable(err));
        QVERIFY(platform::audio::open());
        MusicEnabled = true;
        qztest::ScopedDialogRecorder dialogs;
        RecMenu m(10, 40);
        platform::TMediaPlayer* music = m.MIDIPlayer;
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed() && music->Mode() == platform::TMediaPlayer::mpPlaying, 5000);
        const int length = music->Length();
        QVERIFY(length > 1000);
        const int interval = m.Midi_spoustec->interval();
        int endedTicks = 0, replayed = 0;
        QStringList late;
        const std::function<void()> loop = m.Midi_spoustec->OnTimer;
        m.Midi_spoustec->OnTimer = [&] {
            const bool ended = music->Mode() == platform::TMediaPlayer::mpStopped;
            const int left = length - music->Position();
            loop();
            if (ended) {
                ++endedTicks;
                replayed += music->Mode() == platform::TMediaPlayer::mpPlaying;
            } else if (m.Midi_spoustec->remainingTime() > std::max(left, interval) + interval / 20) {
                late << QString("%1 ms left, next tick in %2").arg(left).arg(m.Midi_spoustec->remainingTime());
            }
        };
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.Midi_spoustec->remainingTime() > 400, 1000);
        int last = music->Position(), restarts = 0;
        QZ_TRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const int p = music->Position();
                                     restarts += p < last;
                                     last = p;
                                     return restarts >= 1 && music->Mode() == platform::TMediaPlayer::mpPlaying;
                                 }()),
                                 length + 3000);
        QVERIFY2(late.isEmpty(), qPrintable(late.join("; ")));
        QVERIFY(endedTicks >= 1);
        QCOMPARE(replayed, endedTicks);
        QVERIFY(dialogs->calls.isEmpty());
        MusicEnabled = false;
    }

    // The caption follows the mouse at once; the name is spoken on the 14th tick of rest,
    // once, and again only after another item was spoken.
    void captionAndSpokenNameUnderTheMouse()
    {
        MenuData data;
        RecMenu m(5, 10, 10);
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed(), 3000);
        m.sounds.clear();
        const QPoint tile2 = m.centreOf(m.AVI_obr[2]), tile3 = m.centreOf(m.AVI_obr[3]);
        const QPoint outside(600, 236);

        QZ_TRY_VERIFY(m.WAVSpoustec->resting());  // nothing hovered: the name timer rests
        QElapsedTimer t;
        t.start();
        QTest::mouseMove(&m, tile2);
        QTest::mouseMove(&m, tile2 + QPoint(3, 3));
        QCOMPARE(m.HoverCode, 2);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!m.pop[2]->isHidden(), 1000);
        QZ_TRY_COMPARE_WITH_TIMEOUT(m.names(), QStringList({"hm_iko2.WAV"}), 3000);
        QVERIFY(t.elapsed() >= 13 * 10);
        QVERIFY(m.AVI_obr[2]->Active() || m.Hovered[2]);  // the clip loops while hovered
        QTest::qWait(300);
        QCOMPARE(m.names().size(), 1);

        // Away and back: nothing is said again.
        QTest::mouseMove(&m, outside);
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.pop[2]->isHidden(), 1000);
        QCOMPARE(m.HoverCode, 0);
        QZ_TRY_VERIFY(m.WAVSpoustec->resting());
        QTest::mouseMove(&m, tile2);
        QTest::qWait(300);
        QCOMPARE(m.names().size(), 1);

        // Another item spoken, then this one speaks again.
        QTest::mouseMove(&m, tile3);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!m.pop[3]->isHidden() && m.pop[2]->isHidden(), 1000);
        QZ_TRY_COMPARE_WITH_TIMEOUT(m.names().size(), 2, 3000);
        QTest::mouseMove(&m, tile2);
        QZ_TRY_COMPARE_WITH_TIMEOUT(m.names(), QStringList({"hm_iko2.WAV", "hm_iko3.WAV", "hm_iko2.WAV"}), 3000);

        // The exit tile hides the captions and says its own name.
        QTest::mouseMove(&m, m.centreOf(m.AVI_obr[hldovra::CodeExit]));
        QZ_TRY_VERIFY_WITH_TIMEOUT(!m.anyCaption(), 1000);
        QZ_TRY_COMPARE_WITH_TIMEOUT(m.names().last(), QString("hm_kon.WAV"), 3000);
    }

    // The hovered tile's clip starts again as soon as a run ends; a tile left finishes its run.
    void clipLoopsWhileHovered()
    {
        MenuData data;
        RecMenu m(5, 10);
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed(), 3000);
        int starts = 0, stops = 0;
        m.AVI_obr[6]->OnStart = [&](QObject*) { ++starts; };
        m.AVI_obr[6]->OnStop = [&](QObject*) { ++stops; };
        QTest::mouseMove(&m, m.centreOf(m.AVI_obr[6]));
        QZ_TRY_VERIFY_WITH_TIMEOUT(starts >= 4, 2000);  // runs of 60 ms, one after another
        QTest::mouseMove(&m, QPoint(600, 236));
        QZ_TRY_VERIFY_WITH_TIMEOUT(!m.AVI_obr[6]->Active(), 1000);
        const int after = starts;
        QTest::qWait(200);
        QCOMPARE(starts, after);
        QCOMPARE(stops, starts);
    }

    void choices_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("choice");
        for (int n = 1; n <= 7; ++n)
            QTest::newRow(qPrintable(QString("tile %1").arg(n))) << "tile" << n;
        QTest::newRow("caption 4") << "caption" << 4;
        QTest::newRow("exit tile") << "exit" << 0;
        QTest::newRow("Esc while waiting") << "esc" << 0;
        QTest::newRow("double click on the waiting picture") << "dblclick" << 0;
    }
    void choices()
    {
        QFETCH(QString, how);
        QFETCH(int, choice);
        MenuData data;
        RecMenu m(how == "esc" || how == "dblclick" ? 1000 : 5, 10);
        if (how == "esc") {
            QTest::keyClick(&m, Qt::Key_Escape);
        } else if (how == "dblclick") {
            QTest::mouseDClick(m.wait_image, Qt::LeftButton, {}, QPoint(50, 50));
        } else {
            QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed(), 3000);
            m.sounds.clear();
            if (how == "tile") {
                QTest::mouseClick(m.AVI_obr[choice], Qt::LeftButton, {}, QPoint(20, 20));
            } else if (how == "caption") {
                QTest::mouseMove(&m, m.centreOf(m.AVI_obr[choice]));
                QZ_TRY_VERIFY_WITH_TIMEOUT(!m.pop[choice]->isHidden(), 1000);
                QTest::mouseClick(m.pop[choice], Qt::LeftButton, {}, QPoint(10, 5));
            } else {
                QTest::mouseClick(m.AVI_obr[hldovra::CodeExit], Qt::LeftButton, {}, QPoint(20, 20));
            }
        }
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.isHidden(), 1000);
        QCOMPARE(int(hldovra::MenuChoice), choice);
        QVERIFY(!m.WAVSpoustec->enabled());
        if (choice > 0) {
            QVERIFY(m.LaunchHidden);
            QVERIFY(m.names().contains("stop"));
            QCOMPARE(m.shownTiles(), 0);
            QVERIFY(!m.anyCaption());
            QVERIFY(m.AVI_obr[hldovra::CodeExit]->isHidden() && m.iko_about->isHidden());
            QVERIFY(!m.wait_image->isHidden());
        }
    }

    void aboutAndBack()
    {
        MenuData data;
        RecMenu m(5, 10);
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed(), 3000);
        m.sounds.clear();
        QTest::mouseClick(m.iko_about, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!m.bmp_about->isHidden());
        QCOMPARE(m.shownTiles(), 0);
        QVERIFY(m.iko_about->isHidden());
        QCOMPARE(m.names(), QStringList({"stop", "hm_about.WAV"}));
        m.sounds.clear();
        QTest::mouseClick(m.bmp_about, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(m.bmp_about->isHidden());
        QVERIFY(!m.wait_image->isHidden());
        QZ_TRY_VERIFY_WITH_TIMEOUT(m.revealed(), 3000);
        QCOMPARE(m.names().size(), 8);  // the reveal again, with its chimes
        QCOMPARE(m.LastSpoken, 0);
    }

    void creditsAfterF12()
    {
        MenuData data;
        RecMenu m(1000, 1000);
        m.Timereggs->setInterval(150);
        QTest::keyClick(&m, Qt::Key_F12);
        QVERIFY(m.Labeleggs1->isHidden());
        QZ_TRY_VERIFY_WITH_TIMEOUT(!m.Labeleggs1->isHidden() && !m.Labeleggs2->isHidden(), 1000);
        for (int i : {1, 2, 3, 4, 5, 1, 2})
            QZ_TRY_COMPARE_WITH_TIMEOUT(m.Labeleggs2->text(), dovra::CreditLine(i), 1000);
    }

    void cornersFollowTheScreenWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::newRow("640") << 640 << false;
        QTest::newRow("641") << 641 << true;
    }
    void cornersFollowTheScreenWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, shown);
        MenuData data;
        platform::overrideScreenSize(QSize(width, 480));
        TFORM_Menu m;
        for (const char* name : {"roh_LH", "roh_PH", "roh_LD", "roh_PD"}) {
            auto* corner = m.findChild<QWidget*>(name);
            QVERIFY(corner);
            QCOMPARE(!corner->isHidden(), shown);
        }
        platform::overrideScreenSize(QSize());
    }
};

QZ_TEST_MAIN(MenuTest)
#include "test_menu.moc"
