// TGameShell: the frame shared by the game screens of kelvo: a borderless 640 by 480 form with
// corner pictures, a skippable spoken intro, a queue of spoken wave files with the talking guide's
// mouth moving, hover hints, looping MIDI music, an end button and (for the picture games) six
// blinking choice buttons and a game clock.
//
// How a game builds on it:
//
//   static TShellUnitState unitState;          // the game unit's copy of the frame state
//   Tform_rozdily::Tform_rozdily(QWidget* owner)
//       : TGameShell(owner, TShellConfig::differences(), &unitState)
//   {
//       ... create the game's own controls (children of this), reset the game's state ...
//       FormCreate();                           // the frame's creation steps, stacking, hooks
//   }
//
// FormCreate() must be the last call of the game's constructor: it calls the virtual hooks, so it
// cannot run in the shell's constructor. The frame components exist from the shell's constructor
// on (positions and properties from the form table), hidden as the form resource has them.
//
// Stacking after FormCreate(): corners, oddeleni line, BTN_Konec, label4, then the game's graphic
// controls in creation order, then stit, divadlo and btn_obraz1..6 above them; windowed controls
// (players, zkouseni_mirta, panels a game marks with TForm::setWindowed) above all graphic ones.
//
// All handlers are public or protected virtuals named as in the frame; a game that needs more
// overrides one and calls the shell's version where the frame's steps fall.
#pragma once
#include "platform/Form.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>

class QLabel;
class QWidget;
class TAVI_torq1;
namespace PicBtn {
class TPictureButton;
}
namespace platform {
class TMediaPlayer;
class TTimer;
}  // namespace platform

// The frame's state, one copy per game unit (a static of the game's .cpp): it outlives the form,
// so what FormCreate does not reset carries over to the next opening of the same game.
struct TShellUnitState {
    bool ClosingRequested = false;  // the form is to close; the queue stops, speech waits end
    int LastKey = 0;                // 27 after Esc or a click on the shield (or a skipping stage)
    bool SkipWait = false;          // set with LastKey; ends the sound queue's device waits
    bool QueueBusy = false;         // a sound-queue tick is under way
    bool SilentMouth = false;       // the queue entry now playing was marked with "&"
    int HoverIndex = 0;             // 0 none, 1..6 choice button, 8 end button (others: game's own)
    int LastHoverIndex = 0;         // hover index whose hint played last (kept for the whole run)
    int DelayLimit = 0;             // tick limit of delay_qz
};

// Per-form configuration: the differences between the game forms.
struct TShellConfig {
    enum class Intro {
        Stage,     // differences / missing piece: shield 420 high, end button shown, stage picture
        DiceDuel,  // dice duel: full shield, intro animation hooks, end button after the intro
        None       // no intro starter (games that run their own)
    };

    QString formName;      // object name of the form, also the artwork folder ":/art/kelvo/<formName>/"
    QString caption;       // window caption
    QString musicFile;     // relative to DataPath, e.g. "\hudba\rozdily.mid"; empty = no music
    QString stagePicture;  // relative; loaded into divadlo (by FormCreate for DiceDuel, else by starter)
    QString introSpeech;   // relative; spoken by the starter
    Intro intro = Intro::Stage;
    bool extraIntroPumps = false;   // missing piece: one more message pump after Close and after Play
    QRect stage;                    // position and size of divadlo
    bool stageClickSkips = true;    // a click on divadlo skips like the shield
    bool hasGuide = true;           // zkouseni_mirta exists (loaded from "\animace\mir_mluv.avi")
    QPoint guidePos{87, 131};
    bool hasSoundQueue = true;      // playlist_tracker and WavPlayer speech queue in use
    bool choiceButtons = true;      // btn_obraz1..6 exist (with glyphs from the artwork)
    bool blinkEnabledAtCreate = false;  // uvodni_blikajici_ikony enabled in the resource
    bool clock = true;              // pocitac_casu exists (enabled from creation)
    std::array<QString, 9> hoverFiles;     // relative hint per hover index 0..8 (empty = none)
    int hoverTicks = 5;             // a hint plays when wav_spoustec's Tag is greater than this
    QPoint playlistPos{87, 473};    // (kept for the layout only: the list is never shown)
    QPoint endButtonPos{555, 418};
    QSize endButtonSize{64, 60};
    int shieldHeight = 479;         // stit height (the Stage intro lowers it to 420 meanwhile)
    int cornerHideMask = 0x0C;      // corners hidden on a screen narrower than 641 (bit 0 LH .. 3 PD)
    QPoint bottomRightCorner{-1, -1};  // roh_PD's place; (-1, -1): in the corner by its picture's size

    static TShellConfig diceDuel();      // form_fidla, "Zaduvove"
    static TShellConfig differences();   // form_rozdily, "Najdi rozdíly"
    static TShellConfig missingPiece();  // form_jen_jeden, "Nájdi chýbajúci kús"
};

class TGameShell : public platform::TForm {
    Q_OBJECT
public:
    // unit: the game unit's state; null gives the form a private copy (tests, stand-ins).
    TGameShell(QWidget* owner, const TShellConfig& config, TShellUnitState* unit = nullptr);
    ~TGameShell() override;  // FormDestroy

    const TShellConfig& config() const { return config_; }

    // ---- frame components (null when the config leaves them out) ----
    platform::TImage *roh_LH = nullptr, *roh_PH = nullptr, *roh_LD = nullptr, *roh_PD = nullptr;
    QWidget* oddeleni = nullptr;                     // separator line (-8,411) 650x2, hidden
    PicBtn::TPictureButton* BTN_Konec = nullptr;     // end button, hidden until the intro ends
    QLabel* label4 = nullptr;                        // hidden; mode name of WavPlayer
    QStringList playlist;                            // the sound queue: full paths, "&" = no mouth
    platform::TMediaPlayer* MIDIPlayer = nullptr;    // background music
    platform::TMediaPlayer* WavPlayer = nullptr;     // speech: queue entries and direct speeches
    platform::TImage* stit = nullptr;                // shield: no picture, takes clicks (skip)
    platform::TImage* divadlo = nullptr;             // stage picture of the intro, hidden
    TAVI_torq1* zkouseni_mirta = nullptr;            // the talking guide, hidden, Repetitions 1
    platform::TTimer* delay_qz = nullptr;            // 100 ms, disabled: Delay()
    platform::TTimer* Midi_spoustec = nullptr;       // 2000 ms, disabled: music loop
    platform::TTimer* wav_spoustec = nullptr;        // 100 ms, enabled: mouth, closing, hover hints
    platform::TTimer* starter = nullptr;             // 500 ms once: the intro
    platform::TTimer* playlist_tracker = nullptr;    // 200 ms, disabled: the sound queue
    platform::TTimer* uvodni_blikajici_ikony = nullptr;  // 500 ms: choice buttons blinking
    platform::TTimer* pocitac_casu = nullptr;        // 1000 ms, enabled: the game clock
    PicBtn::TPictureButton *btn_obraz1 = nullptr, *btn_obraz2 = nullptr, *btn_obraz3 = nullptr,
                           *btn_obraz4 = nullptr, *btn_obraz5 = nullptr, *btn_obraz6 = nullptr;
    PicBtn::TPictureButton* choiceButton(int tag) const;  // btn_obraz<tag>, tag 1..6, else null

    // ---- frame state (references into the unit's state) ----
    bool& ClosingRequested;
    int& LastKey;
    bool& SkipWait;
    bool& QueueBusy;
    bool& SilentMouth;
    int& HoverIndex;
    int& LastHoverIndex;
    int& DelayLimit;
    int Seconds = 0;  // the game clock's count (0 at creation)

    // Media player mode names, mode 0..6.
    static const char* const ModeNames[7];
    // "mm:ss" with at least two digits each (00:07, 12:34, 100:00).
    static QString ClockText(int seconds);
    // Registers the program's cursor slots (sipka1 as crArrow and 5, sipka2 6, ruka1 7,
    // hodiny1 crHourGlass, pastelka 9); failures are ignored.
    static void RegisterCursorSlots();

    // ---- operations the games use ----
    // Adds DataPath + relPath to the queue ("&" in front when effect) and enables playlist_tracker.
    void QueueSound(const QString& relPath, bool effect = false);
    // Adds a ready entry (full path, optionally "&"-prefixed) and enables playlist_tracker.
    void QueueEntry(const QString& entry);
    // Empties the queue and closes WavPlayer (message box when the close fails).
    void StopSpeech();
    // Plays DataPath + relPath on WavPlayer and pumps messages until it ends, Esc/a shield click
    // (LastKey 27) or ClosingRequested; a failure shows message. The caller clears LastKey first.
    void PlaySpeechAndWait(const QString& relPath, const QString& message);
    // Sets DelayLimit, enables delay_qz and pumps messages until it switched itself off (limit + 1
    // ticks) or LastKey is 27.
    void Delay(int limit);
    // Sets ClosingRequested: wav_spoustec stops a playing speech, then closes the form.
    void RequestClose();
    // Common first steps of a choice-button click: blinking off, stage hidden, all six buttons
    // glyph-only with NumGlyphs 5. The game marks the chosen button afterwards.
    void MarkChoiceButtons();
    // Shows the six choice buttons glyph-only (used when blinking stops).
    void ShowAllChoiceGlyphs();

    // ---- handlers of the frame (virtual: a game may extend one and call the shell's) ----
    virtual void startertimerTimer();
    virtual void playlist_trackerTimer();
    virtual void wav_spoustecTimer();
    virtual void Midi_spoustecTimer();
    virtual void delay_qzTimer();
    virtual void uvodni_blikajici_ikonyTimer();
    virtual void pocitac_casuTimer();
    virtual void BTN_KonecClick();
    virtual void BTN_KonecMouseEnter();
    virtual void stitClick();  // also bound to divadlo (when stageClickSkips) and to game pictures
    virtual void btn_obrazMouseEnter(int tag);  // btn_obraz1MouseEnter..btn_obraz6MouseEnter
    virtual void btn_obraz1MouseExit();
    void FormKeyPress(QChar& key) override;       // Esc: SkipWait, LastKey 27
    void FormCloseQuery(bool& canClose) override;  // silences everything; always allows closing
    void FormClose() override {}

protected:
    // Runs the frame's creation steps in order (double buffering, random seed, corners, queue,
    // ClosingRequested, shield, guide animation, GameCreate(), cursor slots, music, screen cursor),
    // then stacks the controls. Call once, at the end of the game's constructor.
    void FormCreate();

    // ---- hooks for the games ----
    // The game's own creation steps that must fall after the guide animation was loaded (dice duel:
    // its animation, lives, pictures, first task). Default: nothing.
    virtual void GameCreate() {}
    // Dice duel intro, once the shield is up: set up and start the intro animation (failures
    // are ignored).
    virtual void IntroAnimationStart() {}
    // Dice duel intro end: stop and hide the intro animation.
    virtual void IntroAnimationStop() {}
    // Called when the intro ended without a close request: show the game's controls, enable its
    // timers (the frame has already done its own end-of-intro steps). Default: nothing.
    virtual void IntroFinished() {}
    // A click on the choice buttons (all six; sender's tag 1..6). Default: MarkChoiceButtons().
    virtual void btn_obraz1Click(PicBtn::TPictureButton* sender);
    // A click on the talking guide. Default: nothing.
    virtual void zkouseni_mirtaClick() {}
    // Hover hint of a hover index, relative to DataPath; empty = none. Default: config hoverFiles.
    virtual QString HoverSoundFile(int index) const;
    // Whether the clock counts at this tick (differences: while pictures remain). Default: true.
    virtual bool ClockRunning() const { return true; }
    // Shows the clock text (differences: lbl_budik and lbl_cas2; missing piece: lbl_budik).
    virtual void ShowClock(const QString& /*text*/) {}

    // Pieces of wav_spoustecTimer for games that replace it.
    void UpdateGuideMouth();   // Active of the guide := speech playing and not SilentMouth
    bool ClosingTick();        // ClosingRequested: stop a speech or close; returns true when set
    void HoverHintTick();      // Tag counting and the hint itself (after the speech check)
    // Loads DataPath + musicFile into MIDIPlayer (Close, Open); message on failure.
    void OpenMusic();

private:
    void buildComponents();
    void buildChoiceButtons();
    void introStage();
    void introDiceDuel();
    void waitDevice();
    bool QueueStillHolds(const QString& taken) const;  // taken is still entry 0 and the tick's
    QString queueTaken_;                                // the entry the last queue tick took
    TShellUnitState ownState_;
    TShellConfig config_;
    bool created_ = false;
    bool introPumps_ = false;  // missing piece: extra pumps around the intro speech
};
