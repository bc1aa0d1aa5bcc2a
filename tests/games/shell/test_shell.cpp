// The game frame: sound queue, speech waits, intro skip, hover hints, music loop, blinking, clock, closing.
#include "games/shell/GameShell.h"

#include "support/DemoData.h"
#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"
#include "artwork/Artwork.h"
#include "platform/Audio.h"
#include "platform/MediaPlayer.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <memory>

using platform::TMediaPlayer;

namespace {

// Returns v as n little-endian bytes, lowest byte first; bytes above n are dropped, so le(0x1234,
// 2) gives 0x34 0x12 and le(0x1234, 1) gives 0x34 alone.
QByteArray le(quint32 v, int n)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// A quiet mono 16-bit wave of the given length.
QByteArray waveOfMs(int ms)
{
    const int rate = 22050;
    // Multiplies before dividing so short lengths keep their precision: 200 ms gives
    // 22050*200/1000 = 4410 samples, 8820 bytes; 6000 ms peaks at 132,300,000 in the product,
    // which still fits an int.
    QByteArray samples(rate * ms / 1000 * 2, 0);
    for (int i = 0; i < samples.size() / 2; ++i)
        qToLittleEndian(qint16((i % 50) * 20), samples.data() + 2 * i);
    // The PCM format chunk: format 1, one channel, the rate, byte rate rate*2 and block align 2
    // for mono 16-bit, then 16 bits per sample.
    QByteArray fmt = le(1, 2) + le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2);
    QByteArray body = "WAVE" + QByteArray("fmt ") + le(fmt.size(), 4) + fmt + "data" + le(samples.size(), 4) + samples;
    // The RIFF size counts everything after its own size field, which is why it is taken from body
    // and not from the whole result.
    return "RIFF" + le(body.size(), 4) + body;
}

// A one-note MIDI piece of about ms milliseconds.
QByteArray midiOfMs(int ms)
{
    // Variable-length quantity as MIDI uses it: seven bits per byte, high bit set on all but the
    // last; vlq(200) gives 0x81 0x48 and vlq(0) one zero byte.
    auto vlq = [](quint32 v) {
        QByteArray b;
        b.prepend(char(v & 0x7f));
        while (v >>= 7)
            b.prepend(char((v & 0x7f) | 0x80));
        return b;
    };
    // The note's length is the only nonzero delta time, scaled from ms, so the piece lasts about
    // as long as asked.
    QByteArray trk = vlq(0) + QByteArray("\xff\x51\x03\x07\xa1\x20", 6) + vlq(0) + QByteArray("\x90\x3c\x70", 3) +
                     vlq(quint32(ms) * 480 / 500) + QByteArray("\x80\x3c\x40", 3) + vlq(0) + QByteArray("\xff\x2f\x00", 3);
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    return "MThd" + be32(6) + QByteArray("\x00\x00\x00\x01\x01\xe0", 6) + "MTrk" + be32(trk.size()) + trk;
}

// A frame whose hooks are counted.
class ProbeShell : public TGameShell {
public:
    // FormCreate runs in the constructor, so GameCreate has already fired once when construction
    // returns, as introSkip checks.
    ProbeShell(const TShellConfig& c, TShellUnitState* unit = nullptr) : TGameShell(nullptr, c, unit)
    {
        FormCreate();
    }
    // Incremented by IntroFinished; introSkip waits for it to reach 1.
    int introFinished = 0;
    int gameCreated = 0;
    bool clockRuns = true;
    QStringList clockTexts;

protected:
    void GameCreate() override { ++gameCreated; }
    void IntroFinished() override { ++introFinished; }
    // Lets a case stop the clock: pocitac_casuTimer then neither advances Seconds nor shows a new
    // text.
    bool ClockRunning() const override { return clockRuns; }
    // Keeps every shown clock text in order, so a tick that shows nothing leaves no entry.
    void ShowClock(const QString& text) override { clockTexts << text; }
};

}  // namespace

class TestShell : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The _kelvo folder inside dir_; it also becomes DataPath, so queued paths like
    // "\\zvuky\\mid.wav" resolve under it.
    QString root_;

    void writeFile(const QString& rel, const QByteArray& bytes)
    {
        // A failed QVERIFY returns only from this helper; the failure is still recorded for the
        // calling test.
        QVERIFY(qztest::writeFile(root_ + "/" + rel, bytes));
    }

    // A differences frame whose timers are driven by hand.
    std::unique_ptr<ProbeShell> quietShell(TShellConfig c = TShellConfig::differences(), TShellUnitState* unit = nullptr)
    {
        auto s = std::make_unique<ProbeShell>(c, unit);
        // Every automatic timer is switched off so each case drives the handlers by calling them
        // directly; the clock and blink timers are checked for null before being disabled.
        s->starter->setEnabled(false);
        s->wav_spoustec->setEnabled(false);
        if (s->pocitac_casu)
            s->pocitac_casu->setEnabled(false);
        if (s->uvodni_blikajici_ikony)
            s->uvodni_blikajici_ikony->setEnabled(false);
        return s;
    }

private slots:
    void initTestCase()
    {
        qzInitArtwork();
        QVERIFY(dir_.isValid());
        QString err;
        // err receives the reason when the demo data cannot be written, and is printed with the
        // failure.
        QVERIFY2(qztest::writeDemoData(dir_.path(), {"_kelvo/animace/mir_mluv.avi"}, &err), qPrintable(err));
        root_ = dir_.path() + "/_kelvo";
        // Lengths of 200, 700 and 6000 ms let a case tell a played-out sound from one cut off
        // early; no kv_iko25.WAV is written, so hovering choice 2 later reports a missing sound.
        writeFile("zvuky/short.wav", waveOfMs(200));
        writeFile("zvuky/mid.wav", waveOfMs(700));
        writeFile("zvuky/long.wav", waveOfMs(6000));
        writeFile("zvuky/kv_kon.WAV", waveOfMs(300));
        writeFile("zvuky/kv_iko24.WAV", waveOfMs(300));
        writeFile("zvuky/kv_Ruvod.wav", waveOfMs(6000));
        writeFile("hudba/rozdily.mid", midiOfMs(300));
        // Global data root read by the shell; musicLoop points it elsewhere for one construction
        // and restores it.
        DataPath = root_;
        QVERIFY(platform::audio::open());
        SoundAvailable = true;
        MusicEnabled = false;
        EffectsEnabled = true;
    }

    // hoverHints and musicLoop change these globals, so each case starts again from music off and
    // effects on.
    void init() { MusicEnabled = false; EffectsEnabled = true; }

    // Entries leave the queue only once their playback was seen to start; an entry that cannot be
    // opened is dropped alone; "&" entries play with the guide's mouth still.
    void soundQueue()
    {
        qztest::ScopedDialogRecorder rec;
        auto s = quietShell();
        s->wav_spoustec->setEnabled(true);
        // The unplayable entry comes first so that dropping it alone, without losing what follows,
        // can be seen.
        s->QueueSound("\\zvuky\\missing.wav");
        s->QueueSound("\\zvuky\\mid.wav");
        // The true flag stores the entry with a leading "&", as the comparison below shows, and
        // plays it with SilentMouth set.
        s->QueueSound("\\zvuky\\short.wav", true);
        QVERIFY(s->playlist_tracker->enabled());
        QCOMPARE(s->playlist.size(), 3);

        // The missing entry goes, the next one plays and only then leaves.
        QZ_TRY_VERIFY_WITH_TIMEOUT(s->WavPlayer->Mode() == TMediaPlayer::mpPlaying, 3000);
        QVERIFY(s->WavPlayer->FileName().endsWith("mid.wav"));
        QCOMPARE(s->playlist, QStringList{"&" + root_ + "\\zvuky\\short.wav"});
        QVERIFY(!s->SilentMouth);
        // The mouth animation runs while a speech entry without "&" plays.
        QZ_TRY_VERIFY_WITH_TIMEOUT(s->zkouseni_mirta->Active(), 1000);
        // While it plays, the effect waits in the queue.
        QZ_TRY_VERIFY_WITH_TIMEOUT(s->label4->text() == "Playing", 1000);
        QCOMPARE(s->playlist.size(), 1);

        QZ_TRY_VERIFY_WITH_TIMEOUT(s->WavPlayer->FileName().endsWith("short.wav"), 3000);
        QVERIFY(s->SilentMouth);
        QVERIFY(s->playlist.isEmpty());
        for (int i = 0; i < 3; ++i) {
            // A predicate that never holds makes each call run to its 120 ms limit; over three
            // samples the mouth must stay still whenever short.wav plays.
            platform::waitUntil([] { return false; }, 120);
            if (s->WavPlayer->Mode() == TMediaPlayer::mpPlaying)
                QVERIFY(!s->zkouseni_mirta->Active());
        }
        // Even the missing file shows no dialog from the queue.
        QVERIFY(rec->calls.isEmpty());
        // Waits for the queue to go idle so the shell is not destroyed mid-playback.
        QZ_TRY_VERIFY_WITH_TIMEOUT(!s->QueueBusy && s->WavPlayer->Mode() == TMediaPlayer::mpStopped, 3000);
    }

    void speechWaits()
    {
        qztest::ScopedDialogRecorder rec;
        auto s = quietShell();
        s->Show();

        // To the end.
        s->LastKey = 0;
        s->PlaySpeechAndWait("\\zvuky\\short.wav", "msg");
        QCOMPARE(s->WavPlayer->Mode(), TMediaPlayer::mpStopped);
        // Position equal to Length shows the wait lasted until the sound ended.
        QCOMPARE(s->WavPlayer->Position(), s->WavPlayer->Length());

        struct Case {
            const char* name;
            std::function<void(ProbeShell*)> interrupt;
            TMediaPlayer::TMPModes after;
        };
        // Each interrupt fires 150 ms into a 6000 ms speech; after names the player mode it must
        // leave behind.
        const Case cases[] = {
            {"Esc", [](ProbeShell* p) { QTest::keyClick(p, Qt::Key_Escape); }, TMediaPlayer::mpStopped},
            {"shield click", [](ProbeShell* p) { p->stitClick(); }, TMediaPlayer::mpStopped},
            // The speech goes on for wav_spoustec to stop; the wait itself ends.
            {"close request", [](ProbeShell* p) { p->BTN_KonecClick(); }, TMediaPlayer::mpPlaying},
            // The player closed under the wait ends it too.
            {"StopSpeech", [](ProbeShell* p) { p->StopSpeech(); }, TMediaPlayer::mpNotReady},
        };
        for (const Case& c : cases) {
            s->LastKey = 0;
            s->ClosingRequested = false;
            // c is captured by reference; that holds because PlaySpeechAndWait blocks until the
            // single shot has fired within the same iteration.
            QTimer::singleShot(150, s.get(), [&] { c.interrupt(s.get()); });
            s->PlaySpeechAndWait("\\zvuky\\long.wav", "msg");
            QVERIFY2(s->WavPlayer->Mode() == c.after, c.name);
            // A position under 3000 ms shows the wait ended early; when StopSpeech closed the
            // player there is no position to check.
            QVERIFY2(s->WavPlayer->Mode() == TMediaPlayer::mpNotReady || s->WavPlayer->Position() < 3000, c.name);
        }
        // The close request case leaves this set, and later waits must not see it.
        s->ClosingRequested = false;

        // A file that cannot be played: the message, and the caller goes on.
        s->LastKey = 0;
        // The second argument is the exact text shown when the file cannot be played; the call
        // still returns.
        s->PlaySpeechAndWait("\\zvuky\\none.wav", "Nelze prehrat zvuk s uvodnim proslovem.");
        QCOMPARE(rec->messageTexts(), QStringList{"Nelze prehrat zvuk s uvodnim proslovem."});

        // StopSpeech empties the queue and closes the player.
        s->playlist << "a" << "b";
        s->StopSpeech();
        QVERIFY(s->playlist.isEmpty());
        QCOMPARE(s->WavPlayer->Mode(), TMediaPlayer::mpNotReady);
    }

    // Esc or a click on the shield (or the stage) ends the intro speech at once.
    void introSkip_data()
    {
        // how picks the interrupt: 0 Esc, 1 a click on the shield, 2 a click on the stage.
        QTest::addColumn<int>("how");
        QTest::newRow("Esc") << 0;
        QTest::newRow("shield") << 1;
        QTest::newRow("stage") << 2;
    }
    void introSkip()
    {
        QFETCH(int, how);
        qztest::ScopedDialogRecorder rec;
        // Built directly rather than through quietShell, so the starter timer stays enabled and
        // Show runs the intro.
        ProbeShell s(TShellConfig::differences());
        QCOMPARE(s.gameCreated, 1);
        // The intro speech waits inside the starter's tick: look and act from a timer meanwhile.
        bool seen = false, shieldLow = false, endShown = false, choicesHidden = false;
        QTimer probe;
        probe.setInterval(20);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Acts only once, at the first tick seeing the shield shown and the player playing, so
            // the layout is read during the speech itself.
            if (seen || !s.stit->isVisible() || s.WavPlayer->Mode() != TMediaPlayer::mpPlaying)
                return;
            seen = true;
            // The shield is 420 high during the intro and back to 479 once it ends.
            shieldLow = s.stit->height() == 420;
            endShown = s.BTN_Konec->isVisible();
            choicesHidden = !s.btn_obraz1->isVisible();
            if (how == 0)
                QTest::keyClick(&s, Qt::Key_Escape);
            else
                QTest::mouseClick(how == 1 ? static_cast<QWidget*>(s.stit) : s.divadlo, Qt::LeftButton);
        });
        probe.start();
        s.Show();
        QZ_TRY_COMPARE_WITH_TIMEOUT(s.introFinished, 1, 3000);
        QVERIFY(seen && shieldLow && endShown && choicesHidden);
        QVERIFY(!s.stit->isVisible());
        QCOMPARE(s.stit->height(), 479);
        QCOMPARE(s.WavPlayer->Mode(), TMediaPlayer::mpStopped);
        for (int t = 1; t <= 6; ++t)
            QVERIFY(s.choiceButton(t)->isVisible());
        // After the intro the music, queue and blink timers are running.
        QVERIFY(s.Midi_spoustec->enabled() && s.playlist_tracker->enabled() && s.uvodni_blikajici_ikony->enabled());
        // During play Esc only marks the key.
        s.LastKey = 0;
        QTest::keyClick(&s, Qt::Key_Escape);
        // 27 is the Esc key code; during play the key is only recorded and SkipWait set, the
        // window stays open.
        QCOMPARE(s.LastKey, 27);
        QVERIFY(s.SkipWait);
        QVERIFY(s.isVisible());
        QVERIFY(rec->calls.isEmpty());
    }

    // A hint after the sixth tick without speech, once per control until another one spoke;
    // the hover memory outlives the form within one unit.
    void hoverHints()
    {
        qztest::ScopedDialogRecorder rec;
        // Outlives both shells below, so the hover memory carries from one opening to the next.
        TShellUnitState unit;
        {
            auto s = quietShell(TShellConfig::differences(), &unit);
            s->BTN_KonecMouseEnter();
            for (int i = 0; i < 5; ++i)
                s->wav_spoustecTimer();
            // Five ticks are not enough; the hint comes with the sixth, which sets LastHoverIndex
            // 8 and clears HoverIndex.
            QCOMPARE(unit.LastHoverIndex, 0);
            s->wav_spoustecTimer();
            QCOMPARE(unit.LastHoverIndex, 8);
            QCOMPARE(unit.HoverIndex, 0);
            QVERIFY(platform::audio::soundPlaying());
            // A speech holds the count back.
            StopSound();
            s->btn_obrazMouseEnter(1);
            // While WavPlayer plays, ticks do not count: ten of them leave LastHoverIndex at 8.
            s->WavPlayer->setFileName(root_ + "/zvuky/long.wav");
            s->WavPlayer->Open();
            s->WavPlayer->Play();
            for (int i = 0; i < 10; ++i)
                s->wav_spoustecTimer();
            QCOMPARE(unit.LastHoverIndex, 8);
            s->WavPlayer->Stop();
            for (int i = 0; i < 6; ++i)
                s->wav_spoustecTimer();
            // Once stopped, six fresh ticks name choice 1.
            QCOMPARE(unit.LastHoverIndex, 1);
            // Leaving resets the count.
            s->btn_obrazMouseEnter(2);
            for (int i = 0; i < 3; ++i)
                s->wav_spoustecTimer();
            // Three ticks, then an exit and one tick; re-entering choice 2 starts the count from
            // zero, so five more ticks give no hint.
            s->btn_obraz1MouseExit();
            s->wav_spoustecTimer();
            s->btn_obrazMouseEnter(2);
            for (int i = 0; i < 5; ++i)
                s->wav_spoustecTimer();
            QCOMPARE(unit.LastHoverIndex, 1);
            QVERIFY(rec->messageTexts().contains("Nenalezen zvuk: " + root_ + "/zvuky/kv_iko25.WAV") == false);
            s->wav_spoustecTimer();
            QCOMPARE(unit.LastHoverIndex, 2);
            // The sixth tick names choice 2 and, since its sound is missing, shows exactly this
            // one message.
            QCOMPARE(rec->messageTexts(), QStringList{"Nenalezen zvuk: " + root_ + "/zvuky/kv_iko25.WAV"});
            // Then the end button.
            s->BTN_KonecMouseEnter();
            for (int i = 0; i < 6; ++i)
                s->wav_spoustecTimer();
            QCOMPARE(unit.LastHoverIndex, 8);
        }
        {
            // The next opening of the same game: the end button is not named again.
            auto s = quietShell(TShellConfig::differences(), &unit);
            StopSound();
            // LastHoverIndex is already 8 from the first form, so twenty ticks bring no hint and
            // HoverIndex stays 8.
            s->BTN_KonecMouseEnter();
            for (int i = 0; i < 20; ++i)
                s->wav_spoustecTimer();
            QCOMPARE(unit.HoverIndex, 8);
            // With effects off nothing sounds, but the index is remembered.
            EffectsEnabled = false;
            s->btn_obrazMouseEnter(3);
            for (int i = 0; i < 6; ++i)
                s->wav_spoustecTimer();
            QCOMPARE(unit.LastHoverIndex, 3);
            QCOMPARE(unit.HoverIndex, 3);
            QVERIFY(!platform::audio::soundPlaying());
        }
        // The dice duel forgets the hover index at creation.
        unit.HoverIndex = 8;
        // Creating the dice duel clears HoverIndex while LastHoverIndex keeps its 3.
        auto d = quietShell(TShellConfig::diceDuel(), &unit);
        QCOMPARE(unit.HoverIndex, 0);
        QCOMPARE(unit.LastHoverIndex, 3);
    }

    void musicLoop()
    {
        qztest::ScopedDialogRecorder rec;
        // Set before construction so the MIDI player is opened at creation.
        MusicEnabled = true;
        auto s = quietShell();
        QCOMPARE(s->MIDIPlayer->Mode(), TMediaPlayer::mpStopped);  // opened, not played
        // Each timer tick restarts the 300 ms piece; two rounds show it can be played again after
        // it stops.
        for (int round = 0; round < 2; ++round) {
            s->Midi_spoustecTimer();
            QCOMPARE(s->MIDIPlayer->Mode(), TMediaPlayer::mpPlaying);
            QZ_TRY_COMPARE_WITH_TIMEOUT(s->MIDIPlayer->Mode(), TMediaPlayer::mpStopped, 5000);
        }
        // Destroys the first shell before DataPath changes.
        s.reset();

        // Missing music: the message with the full path, and the loop stays quiet.
        DataPath = dir_.path() + "/nowhere";
        auto t = quietShell();
        DataPath = root_;
        // The message carries the full path with no space after the colon.
        QVERIFY(rec->messageTexts().contains("Nenalez soubor s hudbou:" + dir_.path() + "/nowhere/hudba/rozdily.mid"));
        t->Midi_spoustecTimer();
        QCOMPARE(t->MIDIPlayer->Mode(), TMediaPlayer::mpNotReady);
    }

    void choiceButtonsAndClock()
    {
        auto s = quietShell(TShellConfig::missingPiece());
        QCOMPARE(s->btn_obraz4->pos(), QPoint(280, 418));
        QCOMPARE(s->btn_obraz4->tag(), 4);
        QCOMPARE(s->zkouseni_mirta->pos(), QPoint(47, 137));
        QCOMPARE(s->divadlo->pos(), QPoint(238, 44));
        // The first blink tick shows glyphs, the second shows text on all six choice buttons.
        s->uvodni_blikajici_ikonyTimer();
        QCOMPARE(s->btn_obraz1->displayMode(), PicBtn::dmGlyphOnly);
        s->uvodni_blikajici_ikonyTimer();
        for (int t = 1; t <= 6; ++t)
            QCOMPARE(s->choiceButton(t)->displayMode(), PicBtn::dmTextOnly);
        s->uvodni_blikajici_ikony->setEnabled(true);
        s->btn_obrazMouseEnter(5);
        // Entering a choice stops the blinking and returns every button to glyphs.
        QVERIFY(!s->uvodni_blikajici_ikony->enabled());
        QCOMPARE(s->HoverIndex, 5);
        for (int t = 1; t <= 6; ++t)
            QCOMPARE(s->choiceButton(t)->displayMode(), PicBtn::dmGlyphOnly);
        s->btn_obraz1MouseExit();
        QCOMPARE(s->HoverIndex, 0);

        // Minutes are not capped at two digits: 754 s is 12*60+34, "12:34", and 6000 s gives
        // "100:00".
        const std::pair<int, const char*> clock[] = {{0, "00:00"},    {7, "00:07"},    {9, "00:09"},    {10, "00:10"},
                                                     {59, "00:59"},   {60, "01:00"},   {599, "09:59"},  {600, "10:00"},
                                                     {610, "10:10"},  {754, "12:34"},  {5999, "99:59"}, {6000, "100:00"}};
        for (auto [sec, text] : clock)
            QCOMPARE(TGameShell::ClockText(sec), QString(text));
        // The running tick moves Seconds to 1 and shows "00:01"; the stopped tick adds neither a
        // second nor a text.
        s->pocitac_casuTimer();
        s->clockRuns = false;
        s->pocitac_casuTimer();
        QCOMPARE(s->Seconds, 1);
        QCOMPARE(s->clockTexts, QStringList{"00:01"});
    }

    // The end button during speech: the speech stops at one tick, the form closes at a later one.
    void closeDuringSpeech()
    {
        qztest::ScopedDialogRecorder rec;
        auto s = quietShell();
        s->Show();
        s->QueueSound("\\zvuky\\long.wav");
        s->QueueSound("\\zvuky\\short.wav");
        QZ_TRY_VERIFY_WITH_TIMEOUT(s->WavPlayer->Mode() == TMediaPlayer::mpPlaying, 3000);
        s->BTN_KonecClick();
        // After the close request the tracker takes nothing more, so short.wav stays queued.
        s->playlist_trackerTimer();  // the queue takes nothing more
        QCOMPARE(s->playlist.size(), 1);
        // The first tick only stops the speech; the window stays.
        s->wav_spoustecTimer();
        QCOMPARE(s->WavPlayer->Mode(), TMediaPlayer::mpStopped);
        QVERIFY(s->isVisible());
        // The next tick closes the form, empties the queue, closes the player and stops the music
        // timer.
        s->wav_spoustecTimer();
        QVERIFY(!s->isVisible());
        QVERIFY(s->playlist.isEmpty());
        QCOMPARE(s->WavPlayer->Mode(), TMediaPlayer::mpNotReady);
        QVERIFY(!s->Midi_spoustec->enabled());
    }

    void cornersAndDelay()
    {
        for (int w : {640, 641}) {
            platform::overrideScreenSize(QSize(w, 480));
            auto s = quietShell();
            // Bottom corners hide only at exactly 640 wide; at 641 they show, while their
            // positions and the top-left corner do not change.
            QCOMPARE(s->roh_LD->isHidden(), w == 640);
            QCOMPARE(s->roh_PD->isHidden(), w == 640);
            QVERIFY(!s->roh_LH->isHidden());
            QCOMPARE(s->roh_PD->pos(), QPoint(622, 462));
            QCOMPARE(s->roh_LD->pos(), QPoint(0, 462));
        }
        // An empty size removes the override for later cases.
        platform::overrideScreenSize(QSize());

        auto s = quietShell(TShellConfig::missingPiece());
        int ticks = 0;
        // Counts each tick while still running the shell's own handler.
        s->delay_qz->OnTimer = [&] { ++ticks; s->delay_qzTimer(); };
        s->LastKey = 0;
        s->Delay(3);
        // Delay(3) took four ticks and leaves the timer disabled with Tag back at 0.
        QCOMPARE(ticks, 4);
        QVERIFY(!s->delay_qz->enabled());
        QCOMPARE(s->delay_qz->Tag, 0);
    }
};

QZ_TEST_MAIN(TestShell)
#include "test_shell.moc"
