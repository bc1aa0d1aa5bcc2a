// Rhymes form start: introduction and its skip, corners, blinking, hover sounds, missing files, exit.
#include "RhymesFixture.h"

#include "aviplay/AviPlay.h"
#include "platform/Application.h"
#include "platform/Cursors.h"
#include "platform/Form.h"
#include "shared/AVI_delp.h"
#include "support/DialogRecorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QProcess>

#include <csignal>
#include <cstdio>

using namespace rhymestest;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Child (QZ_RHYMES_SIGNAL set to what it speaks when signalled, QZ_RHYMES_DATA to its data):
// the rhymes program in small, with its signal hook; it says "ready" while it speaks the
// introduction ("intro") or, after the introduction was skipped, the rhyme of picture 3
// ("rhyme"), and at its end what the form had done by then.
int runSignalled(int argc, char** argv)
{
    // The child is a whole program of its own, with its own application object, artwork and data
    // folder taken from the environment, so it behaves like the rhymes program rather than like
    // the test.
    static const platform::ProgramInfo info {"tumbel", "The rhymes form, signalled by its test.", nullptr};
    platform::TApplication app(argc, argv, info);
    // Qt would otherwise quit the moment the last window closes; with this off, Run returns only
    // through the program's own end.
    app.setQuitOnLastWindowClosed(false);
    qzInitArtwork();
    useData(qEnvironmentVariable("QZ_RHYMES_DATA"));
    platform::overrideScreenSize(QSize(1024, 768));
    const bool rhyme = qEnvironmentVariable("QZ_RHYMES_SIGNAL") == "rhyme";
    int rc = 0;
    {
        RecForm f;
        form_tata = &f;
        // A close request runs the end button's click handler, so the child stops the same way a
        // click on that button would. The null check covers a request that comes when no form is
        // set.
        app.OnCloseRequest = [] {
            if (form_tata)
                form_tata->BTN_KonecClick();
        };
        Script script;
        // For the rhyme row the script first skips the introduction with Escape, then clicks
        // picture 3 once the picture buttons appear. Only then can the rhyme of picture 3 start.
        if (rhyme)
            script.then("intro", [&] { return f.speaking("vq_uvod.wav"); }, [&] { escape(&f); })
                .then("buttons", [&] { return f.btn_obraz[3]->isVisible(); }, [&] { click(&f, f.btn_obraz[3]); });
        // The parent waits for exactly "ready" and sends the signal only then, so the signal
        // always lands while the wanted speech is playing.
        script.then("speaks", [&] { return f.speaking(rhyme ? "vq_3.wav" : "vq_uvod.wav"); }, [] { say("ready"); });
        platform::TForm::setMainForm(&f);
        f.Show();
        followMouse(&f);
        rc = app.Run();
        // Runs only after Run has returned. Each flag is printed as 0 or 1, and the parent
        // compares the whole line with its row. For example, the introduction row expects "end
        // button 0" because the buttons never appeared.
        say(QStringLiteral("speech %1, end button %2, blinking %3, board %4")
                .arg(f.speechName())
                .arg(!f.BTN_Konec->isHidden())
                .arg(f.uvodni_blikajici_ikony->enabled())
                .arg(f.PuzzleActive));
    }
    // The exit code is the value of Run; the parent requires 0 and a normal exit.
    return rc;
}

}  // namespace

class StartTest : public QObject {
    Q_OBJECT

    TumbelData data;

private slots:
    void initTestCase()
    {
        qzInitArtwork();
        QVERIFY(data.ok);
    }

    // SIGTERM while the program speaks (an introduction and a rhyme far longer than the test
    // waits): the speech ends at once and the form closes; nothing of the opening or the
    // loading that comes after the speech runs.
    void signalEndsTheSpeechAndTheForm_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("end");
        QTest::newRow("introduction") << "intro"
                                      << "speech vq_uvod.wav, end button 0, blinking 0, board 0";
        // The rhyme row expects "end button 1": the introduction was skipped, so the buttons are
        // up when the signal comes.
        QTest::newRow("rhyme") << "rhyme" << "speech vq_3.wav, end button 1, blinking 0, board 0";
    }
    void signalEndsTheSpeechAndTheForm()
    {
        QFETCH(QString, during);
        QFETCH(QString, end);
        // A copy of the data of its own, so the minute-long speeches written below never reach the
        // data the other tests use.
        TumbelData longSpeech;
        QVERIFY(longSpeech.ok);
        // The variable name and the 8000 × 60 bytes make each speech last a minute, far past the
        // test's wait and the 20 s allowed after the signal.
        const QByteArray minute = qztest::waveBytes(8000, 1, 8, QByteArray(8000 * 60, char(128)));
        for (const char* speech : {"/zvuky/vq_uvod.wav", "/zvuky/vq_3.wav"})
            QVERIFY(qztest::writeFile(longSpeech.root + speech, minute));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_RHYMES_SIGNAL", during);
        env.insert("QZ_RHYMES_DATA", longSpeech.root);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        // The test binary starts itself. With QZ_RHYMES_SIGNAL set, the entry point runs
        // runSignalled instead of the tests.
        p.start(QCoreApplication::applicationFilePath(), {});
        QString out;
        // The output is gathered across polls, since "ready" may come in pieces. The wait also
        // ends if the child dies early, which the exact compare below then reports.
        QVERIFY(waitFor([&] {
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
            return out.contains("ready\n") || p.state() == QProcess::NotRunning;
        }));
        // An exact match also proves the child printed nothing before it was ready.
        QCOMPARE(out, QString("ready\n"));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY2(p.waitForFinished(20000), "the program still speaks 20 s after the signal");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // Reads what the child printed after the signal, which is its final state line.
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
        QCOMPARE(out, "ready\n" + end + "\n");
    }

    void init()
    {
        // Every test starts from the shared data and a 1024×768 screen. Tests that point at other
        // data or another size rely on this being set again before the next test.
        useData(data.root);
        platform::overrideScreenSize(QSize(1024, 768));
    }

    // Clears a cursor probe that a test may have left on the picture buttons.
    void cleanup() { PicBtnCmn::SetCursorProbe({}); }

    void introSpeaksAndIsSkipped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("shield") << "shield";
        QTest::newRow("dad") << "dad";
    }

    void introSpeaksAndIsSkipped()
    {
        QFETCH(QString, how);
        qztest::ScopedDialogRecorder rec;
        RecForm f;
        f.Show();
        followMouse(&f);
        QVERIFY(f.mluvici_mys->isVisible());
        QVERIFY(!f.hlavni_hrdinka->isVisible());
        QVERIFY(!f.btn_obraz[1]->isVisible());

        // What the introduction shows while it speaks.
        bool starterOff = false, shield = false, dadActive = false, guideActive = false, separator = true;
        QRect shieldRect;
        Script script;
        script.then("intro speaks", [&] { return f.speaking("vq_uvod.wav"); }, [&] {
            starterOff = !f.starter->enabled();
            shield = f.stit->isVisible();
            shieldRect = f.stit->geometry();
            dadActive = f.hlavni_hrdinka->isVisible() && f.hlavni_hrdinka->Active();
            guideActive = f.mluvici_mys->Active();
            separator = f.oddeleni->isVisible();
            // Three ways to skip. Each must end the same way, with the speech stopped and the
            // buttons shown.
            if (how == "escape")
                escape(&f);
            else if (how == "shield")
                click(&f, f.stit);
            else
                click(&f, f.hlavni_hrdinka);
        });
        script.then("buttons", [&] { return f.btn_obraz[1]->isVisible(); });
        RH_TRY_SCRIPT(script, 5000);
        QVERIFY(starterOff);
        QVERIFY(shield);
        QCOMPARE(shieldRect, QRect(0, 0, 639, 479));
        QVERIFY(dadActive);
        QVERIFY(guideActive);
        QVERIFY(!separator);

        QZ_TRY_VERIFY_WITH_TIMEOUT(f.btn_obraz[1]->isVisible(), 3000);
        // Even the two clicks leave LastKey at 27, the code of the Escape key.
        QCOMPARE(f.LastKey, std::uint8_t(27));
        QVERIFY(!f.SkipWait);
        QCOMPARE(f.WavPlayer->Mode(), platform::TMediaPlayer::mpStopped);
        QVERIFY(!f.stit->isVisible());
        QVERIFY(!f.mluvici_mys->Active());
        QVERIFY(f.mluvici_mys->isVisible());
        QVERIFY(f.hlavni_hrdinka->isVisible());  // the dad stays until the first choice
        QVERIFY(f.oddeleni->isVisible());
        QVERIFY(f.BTN_Konec->isVisible());
        for (int n = 1; n <= 6; ++n)
            QVERIFY(f.btn_obraz[n]->isVisible());
        QVERIFY(f.btn_showokpuzzle->isVisible());
        QVERIFY(!f.btn_showokpuzzle->isEnabled());
        QVERIFY(!f.btn_text->isVisible());
        QVERIFY(f.uvodni_blikajici_ikony->enabled());
        QVERIFY(f.Midi_spoustec->enabled());
        // The whole introduction, its skip included, opens no dialog.
        QVERIFY(rec->calls.isEmpty());
    }

    void cornersFollowTheScreenWidth_data()
    {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<bool>("bottomShown");
        // Widths 640 and 641 sit on either side of the boundary: the bottom corners show only on a
        // screen wider than 640.
        QTest::newRow("640") << 640 << false;
        QTest::newRow("641") << 641 << true;
        QTest::newRow("1024") << 1024 << true;
    }

    void cornersFollowTheScreenWidth()
    {
        QFETCH(int, screenWidth);
        QFETCH(bool, bottomShown);
        platform::overrideScreenSize(QSize(screenWidth, 480));
        RecForm f;
        f.starter->setEnabled(false);
        f.Show();
        QCOMPARE(f.roh_LD->isVisible(), bottomShown);
        QCOMPARE(f.roh_PD->isVisible(), bottomShown);
        QVERIFY(!f.roh_LH->isVisible());
        QVERIFY(!f.roh_PH->isVisible());
        // The bottom-right corner keeps the same place on every width in the rows.
        QCOMPARE(f.roh_PD->pos(), QPoint(622, 462));
        // An empty size ends the override, so later tests see the real screen unless init sets it
        // again.
        platform::overrideScreenSize(QSize());
    }

    // The blinking switches the six picture buttons between glyph and no glyph, starting with the
    // glyph; resting the mouse on one of them ends it for good and its sound follows.
    void blinkingAndHoverSounds()
    {
        RecForm f;
        f.Show();
        followMouse(&f);
        Script script;
        script.then("intro", [&] { return f.speaking("vq_uvod.wav"); }, [&] { escape(&f); })
            .then("buttons", [&] { return f.btn_obraz[1]->isVisible(); });
        RH_TRY_SCRIPT(script, 5000);

        // With the timer off the test drives the ticks itself. Two ticks take button 4 from glyph
        // to no glyph and back.
        f.uvodni_blikajici_ikony->setEnabled(false);
        f.uvodni_blikajici_ikonyTimer();
        QCOMPARE(f.btn_obraz[4]->displayMode(), PicBtn::dmGlyphOnly);
        f.uvodni_blikajici_ikonyTimer();
        QCOMPARE(f.btn_obraz[4]->displayMode(), PicBtn::dmTextOnly);
        // The blinking is turned back on so that the hover below can be seen ending it.
        f.uvodni_blikajici_ikony->setEnabled(true);

        // Waits until the hover timer has nothing to do, so the sound counted below comes from the
        // coming hover alone.
        QZ_TRY_VERIFY(f.wav_spoustec->resting());  // nothing hovered: the hover timer rests
        moveMouse(&f, f.btn_obraz[2]->geometry().center());
        QZ_TRY_COMPARE(f.HoverIndex, 2);
        QVERIFY(!f.uvodni_blikajici_ikony->enabled());
        for (int n = 1; n <= 6; ++n)
            QCOMPARE(f.btn_obraz[n]->displayMode(), PicBtn::dmGlyphOnly);
        QZ_TRY_VERIFY_WITH_TIMEOUT(f.effectNames().contains("vq_iko2.WAV"), 3000);
        QCOMPARE(f.effects.last().flags, 17);
        // Once its sound has started, HoverIndex goes back to 0. That reset is why resting on the
        // same button does not repeat the sound.
        QCOMPARE(f.HoverIndex, 0);
        QCOMPARE(f.effects.size(), 1);  // once per entry

        moveMouse(&f, f.BTN_Konec->geometry().center());
        QZ_TRY_VERIFY_WITH_TIMEOUT(f.effectNames().contains("vq_kon.WAV"), 3000);

        // While a speech plays no hover sound starts.
        f.effects.clear();
        // A real speech is started through the player, so the hover must wait for it.
        f.WavPlayer->setFileName(data.root + "/zvuky/vq_uvod.wav");
        f.WavPlayer->Open();
        f.WavPlayer->Play();
        moveMouse(&f, f.btn_obraz[5]->geometry().center());
        QZ_TRY_COMPARE(f.HoverIndex, 5);
        // waitUntil returns false when the condition stays unmet: no hover sound starts during the
        // whole second of speech.
        QVERIFY(!platform::waitUntil([&] { return !f.effects.isEmpty(); }, 1000));
        f.WavPlayer->Stop();
        // The hover that waited is not lost; its sound follows once the speech stops.
        QZ_TRY_VERIFY_WITH_TIMEOUT(f.effectNames().contains("vq_iko5.WAV"), 3000);
    }

    // Missing animations, music and introduction are reported; the form goes on, and the end
    // button still closes it although the speech player never opened a file.
    void missingFilesAreReportedAndTheFormStillCloses()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/_tumbel";
        QVERIFY(qztest::writeDemoData(dir.path(), {"_tumbel/"}));
        // Two animations, the introduction and the music are removed from a fresh copy of the demo
        // data.
        for (const char* f : {"/animace/mir_mluv.avi", "/animace/tata_u.avi", "/zvuky/vq_uvod.wav", "/hudba/vq.mid"})
            QVERIFY(QFile::remove(root + f));
        useData(root);
        // With music on, the music file is looked for, so its absence gives a third box.
        MusicEnabled = true;

        qztest::ScopedDialogRecorder rec;
        RecForm f;
        // These three boxes come while the form is being made. The missing introduction is
        // reported only after Show.
        QCOMPARE(rec->messageTexts(), QStringList({"Nenalezena animace Mirty...", "Nenalezena animace tatinka...",
                                                   "Nenalez soubor s hudbou:" + root + "/hudba/vq.mid"}));
        rec->clear();
        f.Show();
        followMouse(&f);
        QZ_TRY_VERIFY_WITH_TIMEOUT(f.btn_obraz[1]->isVisible(), 5000);
        QCOMPARE(rec->messageTexts(), QStringList({"Nenalez soubor s uvodem:" + root + "/zvuky/vq_uvod.wav"}));

        click(&f, f.BTN_Konec);
        QVERIFY(f.ClosingRequested);
        QVERIFY(!f.Midi_spoustec->enabled());
        QZ_TRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), 3000);
        // After the close, the screen cursor is still the hourglass, so the test puts back the
        // default one for the tests that follow.
        QCOMPARE(platform::screenCursor(), int(platform::crHourGlass));
        QVERIFY(!f.pozadavek->enabled());
        platform::setScreenCursor(platform::crDefault);
    }

    // A message box while the form is being made (here: the music is missing) does not let the
    // introduction run unseen: it comes 500 ms after the form is shown.
    void introductionCountsFromTheShow()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/_tumbel";
        QVERIFY(qztest::writeDemoData(dir.path(), {"_tumbel/"}));
        QVERIFY(QFile::remove(root + "/hudba/vq.mid"));
        useData(root);
        MusicEnabled = true;

        qztest::ScopedDialogRecorder rec;
        bool introDuringBox = true;
        // Runs while the box is open. For up to 1.5 s it watches whether the introduction's figure
        // becomes visible on the form that is not yet shown.
        rec->onCall = [&](const qztest::DialogCall&) {
            // The box stays up a while, as a child reads it; the form is not on screen yet.
            Tform_tata* made = nullptr;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* t = qobject_cast<Tform_tata*>(w))
                    made = t;
            QVERIFY(made && !made->isVisible());
            // False means the figure never became visible, which is the outcome the check below
            // wants.
            introDuringBox = platform::waitUntil([made] { return made->hlavni_hrdinka->isVisibleTo(made); }, 1500);
        };
        RecForm f;
        // Cleared so that any later box does not run the wait again.
        rec->onCall = nullptr;
        QCOMPARE(rec->messageTexts(), QStringList({"Nenalez soubor s hudbou:" + root + "/hudba/vq.mid"}));
        QVERIFY2(!introDuringBox, "the introduction ran before the form was shown");

        QElapsedTimer sinceShow;
        qint64 introAfter = -1;
        Script script;
        script.then("intro speaks", [&] { return f.speaking("vq_uvod.wav"); }, [&] {
            introAfter = sinceShow.elapsed();
            escape(&f);
        });
        script.then("buttons", [&] { return f.btn_obraz[1]->isVisible(); });
        // The clock starts just before Show. The 450 ms required below leaves some slack under the
        // 500 ms the introduction waits.
        sinceShow.start();
        f.Show();
        followMouse(&f);
        RH_TRY_SCRIPT(script, 5000);
        QVERIFY2(introAfter >= 450, qPrintable(QString::number(introAfter)));
    }

    void noMusicNoMusicFile()
    {
        qztest::ScopedDialogRecorder rec;
        MusicEnabled = false;
        RecForm f;
        // With music off no music file name is set at all. With music on the name is set, but the
        // music stays stopped.
        QVERIFY(f.MIDIPlayer->FileName().isEmpty());
        MusicEnabled = true;
        RecForm g;
        QVERIFY(g.MIDIPlayer->FileName().endsWith("/hudba/vq.mid"));
        QCOMPARE(g.MIDIPlayer->Mode(), platform::TMediaPlayer::mpStopped);
        QVERIFY(rec->calls.isEmpty());
    }

    void cursorSlotsOfTheProgram()
    {
        RecForm f;
        // Slots 5, 6, 7, 11 and 12 must hold cursors and slot 9 must not. The form's widgets use
        // slots 12, 11 and 7.
        for (int slot : {5, 6, 7, 11, 12})
            QVERIFY2(platform::hasCursor(slot), qPrintable(QString::number(slot)));
        QVERIFY(!platform::hasCursor(9));
        QCOMPARE(platform::widgetCursor(f.puzz[3][2]), 12);
        QCOMPARE(platform::widgetCursor(f.puzz_swap), 11);
        QCOMPARE(platform::widgetCursor(f.BTN_Konec), 7);
    }
};

// Runs the tests, or runSignalled when QZ_RHYMES_SIGNAL is set, which is how the signal test
// starts its child.
QZ_TEST_MAIN_OR_CHILD(StartTest, "QZ_RHYMES_SIGNAL", runSignalled)
#include "test_start.moc"
