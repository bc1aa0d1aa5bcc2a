// vq_main: the rhymes form: introduction, picture choice, rhyme, shuffled board, drag, hint.
#pragma once
#include "platform/Form.h"

#include <QString>
#include <cstdint>

class QFrame;
class TAVI_torq1;
class TAviPlayer;

namespace PicBtn {
class TPictureButton;
}

namespace platform {
class TMediaPlayer;
class TTimer;
}

// Titles of the program and of its form.
extern const char* const RhymesAppTitle;   // "Básničky s tatinkom - QZ4"
extern const char* const RhymesFormTitle;  // "Básničky s tatinkom - QZ 4"

// The drop bands of the board: column (1..4) of a drag image's left, row (1..4) of its top;
// 0 when the value lies in no band.
int DropColumn(int left);
int DropRow(int top);

class Tform_tata : public platform::TForm {
    Q_OBJECT
public:
    explicit Tform_tata(QWidget* parent = nullptr);
    ~Tform_tata() override;

    // ---- Components, in the order of the form's table ----
    platform::TImage* podklad = nullptr;
    platform::TImage *roh_LH = nullptr, *roh_PH = nullptr, *roh_LD = nullptr, *roh_PD = nullptr;
    QFrame* oddeleni = nullptr;
    PicBtn::TPictureButton* btn_obraz[7] = {};  // 1..6 (btn_obraz1 ... btn_obraz6)
    PicBtn::TPictureButton* BTN_Konec = nullptr;
    PicBtn::TPictureButton* btn_showokpuzzle = nullptr;
    PicBtn::TPictureButton* btn_text = nullptr;
    PicBtn::TPictureButton *na_obrazek = nullptr, *na_text = nullptr, *na_rty = nullptr, *na_puzzle = nullptr;
    platform::TImage* puzz[5][5] = {};  // [column 1..4][row 1..4]: puzz_11 ... puzz_44
    platform::TImage* puzz_swap = nullptr;
    platform::TImage* puzz_swap2 = nullptr;
    platform::TImage* stit = nullptr;
    platform::TMediaPlayer* MIDIPlayer = nullptr;
    platform::TMediaPlayer* WavPlayer = nullptr;
    TAVI_torq1* mluvici_mys = nullptr;
    TAVI_torq1* hlavni_hrdinka = nullptr;
    TAviPlayer* animace_1 = nullptr;
    TAviPlayer* animace_2 = nullptr;

    platform::TTimer* delay_qz = nullptr;
    platform::TTimer* Midi_spoustec = nullptr;
    platform::TTimer* wav_spoustec = nullptr;
    platform::TTimer* starter = nullptr;
    platform::TTimer* uvodni_blikajici_ikony = nullptr;
    platform::TTimer* zhases_napovedy = nullptr;
    platform::TTimer* pozadavek = nullptr;

    // ---- State of the form ----
    bool ClosingRequested = false;
    bool SkipWait = false;
    std::uint8_t LastKey = 1;
    int HoverIndex = 0;  // 0 none, 1..6 picture buttons, 8 end button
    int DelayLimit = 0;
    bool LoadBusy = false;
    bool RequestPending = false;
    std::uint8_t RequestedPicture = 0;
    std::uint8_t CurrentPicture = 0;
    bool PuzzleActive = false;
    bool PuzzleSolved = false;
    bool PictureMode = true;
    bool SavedPictureMode = true;
    QString PieceTable[5][5];  // [column][row]: identity "<home row><home column>" of the piece shown

    // Drag state.
    int DragTag = 0;
    bool Dragging = false;
    bool Dropping = false;
    bool PressCancelled = false;  // a box took the mouse from the pressed piece
    bool ClickSounding = false;   // the press's click sound is being started (a box may open)
    int GrabX = 0, GrabY = 0;
    int DragStartLeft = 0, DragStartTop = 0;

    // ---- Handlers ----
    void FormCreate();
    void FormCloseQuery(bool& canClose) override;
    void FormDestroy();
    void FormKeyPress(QChar& key) override;
    void FormShow() override;  // the introduction's count starts here
    void startertimerTimer();
    void Midi_spoustecTimer();
    void wav_spoustecTimer();
    void uvodni_blikajici_ikonyTimer();
    void btn_obrazMouseEnter(int n);  // btn_obraz1MouseEnter ... btn_obraz6MouseEnter
    void btn_obraz1MouseExit();
    void BTN_KonecClick();
    void BTN_KonecMouseEnter();
    void stitClick();
    void animace_1Start();
    void animace_1Stop();
    void animace_2Start();
    void animace_2Stop();

    void btn_obraz1Click(PicBtn::TPictureButton* sender);
    void pozadavekTimer();
    void delay_qzTimer();

    void puzz_11MouseDown(platform::TImage* sender, Qt::MouseButton button, int x, int y);
    void puzz_11MouseMove(platform::TImage* sender, int x, int y);
    void puzz_11MouseUp(platform::TImage* sender, Qt::MouseButton button, int x, int y);
    void puzz_11CancelMode();  // a modal box took the mouse from a pressed piece
    void btn_showokpuzzleClick();
    void btn_showokpuzzleMouseExit();
    void zhases_napovedyTimer();
    void btn_textClick();

    // ---- Operations ----
    void LoadRhymePicture(std::uint8_t n);
    void SwapCells(int c1, int r1, int c2, int r2);
    bool BoardSolved() const;
    // The piece image of a cell (nullptr outside 1..4) and the Tag of a piece image (10 c + r).
    platform::TImage* Piece(int c, int r) const;
    static int PieceTag(const platform::TImage* piece);

protected:
    // The short effects of the form (clicks, drops, praise, replay and hover sounds).
    virtual void PlayEffect(const QString& path, int flags);

private:
    enum class Speech { Intro, Rhyme, Prompt, Final };
    void buildComponents();
    // Opens and plays a speech on WavPlayer (failureMessage when it cannot be opened) and sets
    // the guide talking; then waits as the kind of speech asks.
    void PlaySpeechAndWait(Speech kind, const QString& path, const QString& failureMessage);
    bool SpeechPlaying() const;
    bool SpeechStopped() const;
    void SetPiecesVisible(bool on);
    void StopAnimations();
    void SetHintGlyph(PicBtn::TPictureButton* from);
    void SetTextGlyph();
    void EndHint();
    void Ending();
    QString PicturePath(bool textPage) const;
};

extern Tform_tata* form_tata;
