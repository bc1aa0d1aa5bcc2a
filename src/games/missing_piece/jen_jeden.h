// jen_jeden: Tform_jen_jeden, the find-the-missing-piece game on the shared game frame.
#pragma once
#include "games/shell/GameShell.h"

#include <array>
#include <cstdint>

class QLabel;
class QWidget;

namespace jen_jeden {

// Game state of the unit: it keeps its values from one opening of the form to the next
// (only WarningTurn and the clock are cleared when the form is created).
extern std::uint8_t SetNumber;                 // chosen set 1..6, 0 before the first choice
extern std::uint8_t TaskIndex;                 // 0 after a choice, 1..5 the task on screen, 6 finished
extern std::array<std::uint8_t, 6> TaskOrder;  // [1..5]: picture index of each task
extern std::array<std::uint8_t, 11> PieceAt;   // [1..10]: piece number shown at each position
extern std::array<bool, 11> WrongOnce;         // [1..10]: that position was clicked wrongly once
extern std::uint8_t WarningTurn;               // 1 or 2 (warning A or B), 0 after creation

// The frame state of this unit (kept for the whole run, see TShellUnitState).
TShellUnitState& ShellState();

// Constant tables.
extern const char* const PictureLetters[6];        // [1..5]: "a".."e"
extern const std::uint8_t TaskOrders[6][6];        // [row 1..5][task 1..5]
extern const std::uint8_t RightPieces[7][6];       // [set 1..6][picture 1..5]
extern const char* const LeadInSuffixes[6];        // [task 1..5]: "", "a", "b", "c", "d"

}  // namespace jen_jeden

class Tform_jen_jeden : public TGameShell {
    Q_OBJECT
public:
    explicit Tform_jen_jeden(QWidget* owner = nullptr);
    ~Tform_jen_jeden() override;

    // Components of the game.
    platform::TImage* vzor = nullptr;                   // the pattern with a piece missing
    std::array<platform::TImage*, 11> dilek{};          // [1..10]: the piece positions (dilek_1..dilek_10)
    platform::TImage* hvezdicky = nullptr;              // stars picture
    platform::TImage* img_budik = nullptr;              // alarm clock picture
    QLabel* lbl_budik = nullptr;                        // clock text
    platform::TImage* final_divadlo = nullptr;          // final picture of a set
    QWidget* oddeleni2 = nullptr;                       // vertical separator
    QWidget* oddeleni3 = nullptr;                       // horizontal separator
    platform::TTimer* spoustec_zadani = nullptr;        // next-task trigger, 100 ms, one-shot

    // Handlers of the game.
    void btn_obraz1Click(PicBtn::TPictureButton* sender) override;
    void spoustec_zadaniTimer();
    void dilek_1Click(int position);  // the ten pieces; position = the image's Tag
    void img_budikClick();
    void zkouseni_mirtaClick() override;

    // Inner operations.
    void SetUpTask();
    void ShowStars(int k);

    // A feedback wait (after a right answer or at the end of a set) is under way.
    bool feedbackWaiting() const { return feedbackDepth_ > 0; }

protected:
    void ShowClock(const QString& text) override;

private:
    void FeedbackWait();
    // Plays DataPath + relPath directly on WavPlayer without waiting; true when it started.
    bool PlayDirect(const QString& relPath);
    QString picturePath(const QString& name) const;
    void loadInto(platform::TImage* img, const QString& relPath);
    int feedbackDepth_ = 0;
    int setChoices_ = 0;  // counts set choices, so a wait can tell that a new set began under it
};
