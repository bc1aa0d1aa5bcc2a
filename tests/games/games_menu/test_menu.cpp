// The games menu: hover (clip loop, caption, spoken name), opening a game, the ways out.
#include "games/games_menu/hlm_kelvo.h"

#include "support/DemoData.h"
#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/ScreenMouse.h"
#include "support/TestEnv.h"
#include "artwork/Artwork.h"
#include "platform/Audio.h"
#include "platform/MediaPlayer.h"
#include "platform/Timer.h"
#include "shared/AVI_delp.h"
#include "shared/Technic2.h"
#include "shared/pozadi.h"

#include <QLabel>
#include <QMap>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <memory>

using platform::TMediaPlayer;

class TestMenu : public QObject {
    Q_OBJECT

    QTemporaryDir dir_, gamesDir_;
    QString root_;

    // A menu after its first showing, its timers still running.
    std::unique_ptr<TFORM_Menu> shownMenu()
    {
        auto m = std::make_unique<TFORM_Menu>();
        m->Show();
        return m;
    }

private slots:
    void initTestCase()
    {
        qzInitArtwork();
        QVERIFY(dir_.isValid());
        QString err;
        QVERIFY2(qztest::writeDemoData(dir_.path(),
                                       {"_kelvo/animace/menu", "_kelvo/animace/konec", "_kelvo/zvuky/kv_iko1.",
                                        "_kelvo/zvuky/kv_iko2.", "_kelvo/zvuky/kv_iko22", "_kelvo/zvuky/kv_kon",
                                        "_kelvo/hudba/kelvo_menu"},
                                       &err),
                 qPrintable(err));
        root_ = dir_.path() + "/_kelvo";
        QVERIFY2(qztest::writeDemoData(gamesDir_.path(), {"_kelvo/"}, &err), qPrintable(err));
        DataPath = root_;
        QVERIFY(platform::audio::open());
        SoundAvailable = true;
    }

    void init()
    {
        MusicEnabled = true;
        EffectsEnabled = true;
    }

    void cleanup()
    {
        for (int code : {1, 2, 4, 5, 6})
            setGameRunner(code, {});
    }

    // The menu's music loops: while the piece plays, its loop timer waits for the end instead
    // of asking every 200 ms; once the piece has ended it is played again.
    void musicLoops()
    {
        auto m = shownMenu();
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->MIDIPlayer->Mode() == platform::TMediaPlayer::mpPlaying, 5000);
        const int length = m->MIDIPlayer->Length();
        QVERIFY(length > 1000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->MIDIPlayer->Position() > 0, 5000);
        // The tick after the play finds it playing and waits for the rest of the piece.
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->Midi_spoustec->remainingTime() > 400, 1000);
        QVERIFY(m->Midi_spoustec->remainingTime() <= length);
        int last = m->MIDIPlayer->Position(), restarts = 0;
        QZ_TRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const int p = m->MIDIPlayer->Position();
                                     restarts += p < last;
                                     last = p;
                                     return restarts >= 1 && m->MIDIPlayer->Mode() == platform::TMediaPlayer::mpPlaying;
                                 }()),
                                 length + 3000);
    }

    void creationAndFirstShowing()
    {
        qztest::ScopedDialogRecorder rec;
        auto m = shownMenu();
        QVERIFY(m->wait_image->isVisible());
        QVERIFY(!m->AVI_obr1->isVisible());
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->AVI_obr9->isVisible(), 1000);
        QVERIFY(!m->wait_image->isVisible());
        for (auto* t : {m->AVI_obr1, m->AVI_obr2, m->AVI_obr4, m->AVI_obr5, m->AVI_obr6})
            QVERIFY(t->isVisible() && t->isOpen());
        QCOMPARE(m->AVI_obr2->pos(), QPoint(240, -10));
        // The menu's music starts by its loop.
        QZ_TRY_COMPARE_WITH_TIMEOUT(m->MIDIPlayer->Mode(), TMediaPlayer::mpPlaying, 2000);
        // Only the tile that is missing its clip is reported... none here; and a missing clip:
        QVERIFY(rec->calls.isEmpty());
        DataPath = dir_.path() + "/nowhere";
        TFORM_Menu broken;
        DataPath = root_;
        // The music's path as this system writes it.
        QCOMPARE(rec->messageTexts(),
                 QStringList({"Animace č. 9 nebyla nalezena!", "Animace č. 1 nebyla nalezena!",
                              "Animace č. 2 nebyla nalezena!", "Animace č. 4 nebyla nalezena!",
                              "Animace č. 5 nebyla nalezena!", "Animace č. 6 nebyla nalezena!",
                              "Nenalez soubor s hudbou:" + dir_.path() + "/nowhere/hudba/kelvo_menu.mid"}));
    }

    // The mouse resting on each game tile shows its caption whole, centred where its box was.
    void captionsShowTheWholeName()
    {
        auto m = shownMenu();
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->AVI_obr2->isVisible(), 1000);
        const struct {
            int code;
            int centre2;  // twice the centre of the caption's box in the form table
        } caps[] = {{1, 2 * 82 + 41}, {2, 2 * 266 + 105}, {4, 2 * 491 + 74}, {5, 2 * 364 + 89}, {6, 2 * 142 + 104}};
        for (const auto& c : caps) {
            auto* tile = m->item(c.code)->tile;
            QLabel* caption = m->item(c.code)->caption;
            const QPoint at = tile->geometry().center();
            QTest::mouseMove(m->windowHandle(), at);
            QZ_TRY_VERIFY2_WITH_TIMEOUT(caption->isVisible(), qPrintable(caption->text()), 2000);
            const QFontMetrics fm = caption->fontMetrics();
            const int need = std::max(fm.horizontalAdvance(caption->text()), fm.boundingRect(caption->text()).width());
            const int has = caption->contentsRect().width();
            QVERIFY2(has >= need, qPrintable(QString("%1: %2 < %3").arg(caption->text()).arg(has).arg(need)));
            QVERIFY(std::abs(2 * caption->x() + caption->width() - c.centre2) <= 1);
        }
    }

    void hover()
    {
        qztest::ScopedDialogRecorder rec;
        auto m = shownMenu();
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->AVI_obr2->isVisible(), 1000);
        QZ_TRY_VERIFY(m->WAVSpoustec->resting());  // nothing hovered: the name timer rests
        m->AVI_obr4->OnMouseEnter(m->AVI_obr4);
        QVERIFY(!m->WAVSpoustec->resting());
        m->AVI_obr4->OnMouseExit(m->AVI_obr4);
        m->WAVSpoustec->setEnabled(false);  // ticks by hand below

        m->AVI_obr2->OnMouseEnter(m->AVI_obr2);
        QCOMPARE(m->HoverCode, 2);
        QVERIFY(m->Hovered(2));
        // The clip loops: it runs, ends and is started again.
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->AVI_obr2->Active(), 500);
        int lastFrame = 0, restarts = 0;
        QZ_TRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const int f = m->AVI_obr2->CurrentFrame();
                                     if (f < lastFrame)
                                         ++restarts;
                                     lastFrame = f;
                                     return restarts >= 1;
                                 }()),
                                 5000);
        QVERIFY(!m->AVI_obr1->Active());

        // The caption at the next tick, the name at the 14th.
        for (int i = 0; i < 13; ++i)
            m->WAVSpoustecTimer();
        QVERIFY(m->pop2->isVisible());
        QVERIFY(!m->pop1->isVisible() && !m->pop4->isVisible());
        QCOMPARE(m->LastSpoken, 0);
        m->WAVSpoustecTimer();
        QCOMPARE(m->LastSpoken, 2);
        QVERIFY(platform::audio::soundPlaying());
        StopSound();
        for (int i = 0; i < 30; ++i)
            m->WAVSpoustecTimer();
        QVERIFY(!platform::audio::soundPlaying());

        // Leaving before the 14th tick speaks nothing; the count starts again.
        m->AVI_obr4->OnMouseEnter(m->AVI_obr4);
        QVERIFY(!m->Hovered(2));
        for (int i = 0; i < 10; ++i)
            m->WAVSpoustecTimer();
        m->AVI_obr4->OnMouseExit(m->AVI_obr4);
        m->WAVSpoustecTimer();
        QVERIFY(!m->pop4->isVisible() && !m->pop2->isVisible());
        m->AVI_obr4->OnMouseEnter(m->AVI_obr4);
        for (int i = 0; i < 13; ++i)
            m->WAVSpoustecTimer();
        QCOMPARE(m->LastSpoken, 2);
        QVERIFY(rec->calls.isEmpty());
        m->WAVSpoustecTimer();
        QCOMPARE(m->LastSpoken, 4);
        QCOMPARE(rec->messageTexts(), QStringList{"Nenalezen zvuk: " + root_ + "/zvuky/kv_iko4.WAV"});

        // The exit tile has no caption; with effects off the name is only marked as spoken.
        EffectsEnabled = false;
        m->AVI_obr9->OnMouseEnter(m->AVI_obr9);
        for (int i = 0; i < 14; ++i)
            m->WAVSpoustecTimer();
        QCOMPARE(m->LastSpoken, 9);
        for (auto* l : {m->pop1, m->pop2, m->pop4, m->pop5, m->pop6})
            QVERIFY(!l->isVisible());
        QVERIFY(!platform::audio::soundPlaying());
    }

    // A click on a tile or its caption opens the game modally behind the waiting picture; the menu
    // comes back (silent) when the game closes.
    void openGame_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("byCaption");
        QTest::newRow("tile 1") << 1 << false;
        QTest::newRow("caption 5") << 5 << true;
        QTest::newRow("tile 6") << 6 << false;
    }
    void openGame()
    {
        QFETCH(int, code);
        QFETCH(bool, byCaption);
        qztest::ScopedDialogRecorder rec;
        auto m = shownMenu();
        QZ_TRY_COMPARE_WITH_TIMEOUT(m->MIDIPlayer->Mode(), TMediaPlayer::mpPlaying, 2000);

        int runs = 0;
        bool hiddenDuring = false, waitShown = false, musicStopped = false, timersOff = false;
        setGameRunner(code, [&](QWidget* owner) {
            ++runs;
            auto* game = new platform::TForm(owner);
            hiddenDuring = !m->AVI_obr1->isVisible() && !m->AVI_obr9->isVisible();
            waitShown = m->wait_image->isVisible();
            musicStopped = m->MIDIPlayer->Mode() != TMediaPlayer::mpPlaying;
            timersOff = !m->WAVSpoustec->enabled() && !m->Midi_spoustec->enabled();
            QTimer::singleShot(50, game, [game] { game->Close(); });
            game->ShowModal();
            delete game;
        });
        m->LastSpoken = 3;
        auto* tile = m->item(code)->tile;
        if (byCaption) {
            tile->OnMouseEnter(tile);
            m->WAVSpoustecTimer();
            QVERIFY(m->item(code)->caption->isVisible());
            QTest::mouseClick(m->item(code)->caption, Qt::LeftButton);
        } else {
            QTest::mouseClick(tile, Qt::LeftButton);
        }
        QCOMPARE(runs, 1);
        QVERIFY(hiddenDuring && waitShown && musicStopped && timersOff);
        QVERIFY(tile->isVisible());
        QVERIFY(!m->wait_image->isVisible());
        QCOMPARE(m->LastSpoken, 0);
        QVERIFY(m->WAVSpoustec->enabled());
        QVERIFY(!m->Midi_spoustec->enabled());
        QVERIFY(m->isVisible());
        QVERIFY(rec->calls.isEmpty());
    }

    // A double click on a game's end button: the first click ends the game, the second lands on
    // the menu and opens nothing (colouring's end button lies over the differences tile and its
    // caption); a click elsewhere right after opens its game. Every game, opened by its tile.
    void endButtonDoubleClickOpensNothing_data()
    {
        QTest::addColumn<int>("code");
        for (int code : {1, 2, 4, 5, 6})
            QTest::addRow("game %d", code) << code;
    }
    void endButtonDoubleClickOpensNothing()
    {
        QFETCH(int, code);
        QStyleHints* hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        // The two clicks of the double click lie within it on any machine, however busy.
        hints->setMouseDoubleClickInterval(600000);
        const auto restore = qScopeGuard([&] {
            hints->setMouseDoubleClickInterval(interval);
            DataPath = root_;
        });
        DataPath = gamesDir_.path() + "/_kelvo";
        MusicEnabled = false;
        qztest::ScopedDialogRecorder rec;
        qztest::ScreenMouse mouse;
        auto m = shownMenu();
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->AVI_obr9->isVisible(), 1000);
        // The game runs the first time; later openings, and those of other games, are only counted.
        QMap<int, int> opened;
        for (int c : {1, 2, 4, 5, 6}) {
            TGameRunner real = c == code ? gameRunner(c) : TGameRunner();
            setGameRunner(c, [&opened, c, real](QWidget* owner) {
                if (++opened[c] == 1 && real)
                    real(owner);
            });
        }
        // The child in the game: a click on the shield skips an intro that hides the end button;
        // then she clicks the end button once.
        QPoint endAt;
        QTimer child;
        child.setInterval(100);
        connect(&child, &QTimer::timeout, this, [&] {
            QWidget* game = QApplication::activeModalWidget();
            if (!game || game == m.get() || !endAt.isNull())
                return;
            auto* end = game->findChild<QWidget*>("BTN_Konec");
            auto* shield = game->findChild<QWidget*>("stit");
            if (end && end->isVisible()) {
                endAt = qztest::ScreenMouse::centre(end);
                mouse.click(endAt);
            } else if (shield && shield->isVisible()) {
                // Near its bottom: the dice duel's stage covers the rest of it.
                mouse.click(shield->mapToGlobal(QPoint(shield->width() / 2, shield->height() - 10)));
            }
        });
        child.start();
        mouse.click(qztest::ScreenMouse::centre(m->item(code)->tile));
        child.stop();
        QCOMPARE(opened, (QMap<int, int>{{code, 1}}));
        QVERIFY(m->AVI_obr5->isVisible() && m->isActiveWindow());

        mouse.click(endAt);
        QCOMPARE(opened, (QMap<int, int>{{code, 1}}));
        mouse.click(qztest::ScreenMouse::centre(m->AVI_obr1));
        QCOMPARE(opened.value(1), code == 1 ? 2 : 1);
    }

    // Clicks the window system delivers to the menu while a game closes open nothing.
    void clickWhileAGameClosesOpensNothing()
    {
        QStyleHints* hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(0);
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
        auto m = shownMenu();
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->AVI_obr5->isVisible(), 1000);
        int runs = 0;
        setGameRunner(5, [&](QWidget*) {
            if (++runs > 1)
                return;
            // The game's window is gone; a click on the tile below it is still on its way.
            const QPoint at = m->AVI_obr5->geometry().center();
            for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(m->windowHandle(),
                                            new QMouseEvent(t, at, at, m->mapToGlobal(at), Qt::LeftButton,
                                                            t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                            Qt::NoModifier));
        });
        QTest::mouseClick(m->windowHandle(), Qt::LeftButton, {}, m->AVI_obr5->geometry().center());
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        QTest::mouseClick(m->windowHandle(), Qt::LeftButton, {}, m->AVI_obr5->geometry().center());
        QCOMPARE(runs, 2);
    }

    void gameThatFails()
    {
        qztest::ScopedDialogRecorder rec;
        auto m = shownMenu();
        QZ_TRY_VERIFY_WITH_TIMEOUT(m->AVI_obr2->isVisible(), 1000);
        setGameRunner(2, [](QWidget*) { throw std::runtime_error("no game"); });
        m->AVI_obr2Click();
        QCOMPARE(rec->messageTexts(), QStringList{"Nepodarilo se inicializovat nadstavbu..."});
        QVERIFY(m->AVI_obr2->isVisible());
        QVERIFY(!m->wait_image->isVisible());
    }

    // Esc, the exit tile and a double click on the waiting picture close the menu and release the
    // backdrop; F12 starts the credits.
    void waysOut_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Esc") << 0;
        QTest::newRow("exit tile") << 1;
        QTest::newRow("double click") << 2;
    }
    void waysOut()
    {
        QFETCH(int, how);
        qztest::ScopedDialogRecorder rec;
        MusicEnabled = false;
        CreateBackdrop(QString::fromUtf8(BackdropCaptionParts));
        QVERIFY(FORMPozadi);
        auto m = std::make_unique<TFORM_Menu>();
        m->Show();
        if (how == 2) {
            QVERIFY(m->wait_image->isVisible());  // still starting
            QTest::mouseDClick(m->wait_image, Qt::LeftButton);
        } else {
            QZ_TRY_VERIFY_WITH_TIMEOUT(m->AVI_obr9->isVisible(), 1000);
            m->AVI_obr2->OnMouseEnter(m->AVI_obr2);
            if (how == 0)
                QTest::keyClick(m.get(), Qt::Key_Escape);
            else
                m->AVI_obr9->OnClick(m->AVI_obr9);
        }
        QVERIFY(!m->isVisible());
        QVERIFY(!FORMPozadi);
        QVERIFY(!m->WAVSpoustec->enabled());
        QVERIFY(rec->calls.isEmpty());
    }

    void credits()
    {
        auto m = shownMenu();
        m->Timereggs->setEnabled(false);
        QTest::keyClick(m.get(), Qt::Key_F12);
        QVERIFY(m->Timereggs->enabled());
        QVERIFY(!m->Labeleggs2->isVisible());
        QStringList shown;
        for (int i = 0; i < 6; ++i) {
            m->TimereggsTimer();
            shown << m->Labeleggs2->text();
        }
        QVERIFY(m->Labeleggs1->isVisible() && m->Labeleggs2->isVisible());
        QCOMPARE(shown.first(), QString::fromUtf8(TFORM_Menu::CreditLines[0]));
        QCOMPARE(shown.last(), shown.first());
        QCOMPARE(shown.at(4), QString::fromUtf8(TFORM_Menu::CreditLines[4]));
    }
};

QZ_TEST_MAIN(TestMenu)
#include "test_menu.moc"
